#include "fuzz/rig.h"

#include <sstream>

namespace {

constexpr int wear_limit = 2000;

std::vector<std::string> choices_of(const KOVA_param& parameter)
{
    switch (parameter.datatype) {
    case KOVA_TYPE_INTEGER:
        return {std::to_string(std::clamp(1, parameter.minval, parameter.maxval))};
    case KOVA_TYPE_IP_ADDRESS:
        return {disk_address};
    case KOVA_TYPE_SUBNET_MASK:
        return {"255.255.255.0"};
    case KOVA_TYPE_LIST: {
        std::vector<std::string> choices;
        std::istringstream list(parameter.list);
        for (std::string choice; std::getline(list, choice, ',');)
            choices.push_back(choice);
        return choices;
    }
    default: {
        const std::string_view name = parameter.param_name;
        if (name.ends_with("IPAddress"))
            return {disk_address};
        if (name.ends_with("MACAddress"))
            return {"02-00-00-00-00-42"};
        return {name == "TargetName" ? disk_name : "/tmp/some-name"};
    }
    }
}

// A command is run with each choice of its longest list, and only with the parameters that it needs.
void add_runs(std::vector<Operation>& operations, node_tag_t group, const std::string& path)
{
    node_tag_t command = 0;
    KOVA_get_node_tag(group, path.substr(path.rfind('/') + 1).c_str(), &command, KOVA_NODE_ACTION);
    KOVA_param_info declared{};
    KOVA_get_param_info(command, &declared);

    for (size_t round = 0, rounds = 1; round < rounds; ++round) {
        Parameters parameters;
        for (const KOVA_param& parameter : std::span(declared.params, declared.param_count)) {
            const std::vector<std::string> choices = choices_of(parameter);
            if (!parameter.mandatory || choices.empty())
                continue;
            rounds = std::max(rounds, choices.size());
            parameters.emplace_back(parameter.param_name, choices[round % choices.size()]);
        }
        operations.push_back({.kind = Operation::Kind::run, .path = path, .parameters = parameters});
    }
}

} // namespace

// Only the Corvel edition of Orvale has NIC regions in its flash.
sim::Board small_board(ChipKind chip)
{
    const sim::Board plain = board(chip).with_ports(1);
    return chip == ChipKind::orvale ? plain.with_subsystem(pci_subsystems_corvel.back()) : plain;
}

Rig::Rig(const sim::Board& plan) : host(plan)
{
    firmware.set_recording(false);
    serve_target(host);
    EXPECT_TRUE(library.run(logical_hba + "/Discovery/AddSendTargetPortal",
                            {{"IPAddress", disk_address}, {"PortNumber", "3260"}}));
    EXPECT_TRUE(library.set(logical_hba + "/InitiatorLoginOptions/ImmediateData", "No"));
    EXPECT_TRUE(library.has(target0) || add_target(library));
    EXPECT_TRUE(library.run(target0 + "/Login"));
}

Rig& rig(const sim::Board& plan, Wear wear)
{
    static int worn = 0;
    // Not static: the last one must go before the thread's own records in the kernel do.
    thread_local std::unique_ptr<Rig> current = std::make_unique<Rig>(plan);

    if (worn >= wear_limit) {
        current.reset();
        current = std::make_unique<Rig>(plan);
        worn = 0;
    }
    worn += static_cast<int>(wear);
    current->host.kernel().log().clear();
    return *current;
}

void Operation::perform(const Library& library) const
{
    if (!library.has(path))
        return;
    switch (kind) {
    case Kind::refresh:
        // A refresh that the firmware's answers fail answers so, as a read does.
        KOVA_refresh_group(library.tag(path));
        break;
    case Kind::read:
        library.read(path);
        break;
    case Kind::set:
        library.set(path, value);
        break;
    case Kind::run:
        library.run(path, parameters);
        break;
    }
}

std::vector<Operation> operations_below(const Library& library, const std::string& group)
{
    library.refresh(group);
    std::vector<Operation> operations{{Operation::Kind::refresh, group}};
    const std::string prefix = group + "/";
    for (const std::string& name : library.children(group, KOVA_SELECT_PROPERTIES))
        operations.push_back({Operation::Kind::read, prefix + name});
    for (const std::string& name : library.children(group, KOVA_SELECT_WRITABLE))
        operations.push_back({Operation::Kind::set, prefix + name, library.read(prefix + name).value});
    for (const std::string& name : library.children(group, KOVA_SELECT_ACTIONS))
        add_runs(operations, library.tag(group), prefix + name);
    for (const std::string& name : library.children(group))
        std::ranges::move(operations_below(library, prefix + name), std::back_inserter(operations));
    return operations;
}

const std::vector<Operation>& every_operation(ChipKind chip)
{
    static const std::vector<Operation> operations = operations_below(rig(small_board(chip)).library, "Tidewell0");
    return operations;
}

/*
 * Prepares a simulated host in two stages. The firmware, the files and the network are set up
 * before the library starts, and then the library's own commands add addresses, a route, a portal
 * and a login. The path queries walk the resulting tree from the root and fold numbered instances
 * into one kind. The free functions at the end turn node descriptions into plain containers and
 * report a failed lookup as a test failure.
 */
#include "tests/system/populated_host.h"

#include "kova/model.h"
#include "sim/firmware/base_t.h"
#include "sim/firmware/dcbx.h"
#include "sim/firmware/event_log.h"
#include "sim/firmware/lan.h"
#include "sim/firmware/profiles.h"

#include <set>
#include <sstream>

namespace {

// Used for both the board and the max_vfs parameter, so the two cannot drift apart.
constexpr uint16_t virtual_functions = 2;
constexpr DCBX_APP_SETTINGS iscsi_entry{3260, 1, dcbx_on, 0x1b21, {0, 0, 0, 0, 1}};

sim::Board equipped_board(ChipKind chip)
{
    return board(chip).with_vfs(virtual_functions);
}

// What the library finds when it starts.
Host& with_surroundings(Host& host)
{
    sim::Firmware& firmware = host.firmware();
    firmware.set_recording(false);
    serve_target(host);
    host.files.write("/sbin/ip", "#!/bin/sh\n", 0755);

    sim::Lan& lan = firmware.topic<sim::Lan>();
    lan.add_host(neighbour_address);
    lan.dhcp_server.emplace();
    lan.advertisement.emplace();

    sim::DcbxPeer peer;
    peer.config.appl_state = dcbx_feature_enabled | dcbx_feature_advertise;
    peer.config.app_settings[0] = iscsi_entry;
    firmware.topic<sim::Dcbx>().announce(0, peer);
    // The adapter's own admin settings get the same entry in the same slot as the peer's.
    firmware.topic<sim::Dcbx>().at(0).admin.app_settings[0] = peer.config.app_settings[0];

    // Index 1 is the second port, so tests of BaseT10G have to use that port's path.
    firmware.topic<sim::BaseT>().fit(1);
    firmware.topic<sim::EventLog>().add_text("Started.", severity_informational);
    return host;
}

void add_groups(const Library& library, const std::string& group, std::vector<std::string>& groups)
{
    // A group goes in before its children. Reversing the list therefore puts every group after all
    // that lies below it.
    groups.push_back(group);
    for (const std::string& name : library.children(group))
        add_groups(library, child_path(group, name), groups);
}

// "a,b" gives two values and "a,,b" gives three, the middle one empty. An empty text gives none,
// and a trailing comma adds none. Spaces are kept.
std::vector<std::string> split_at_commas(const std::string& text)
{
    std::vector<std::string> values;
    std::istringstream list(text);
    for (std::string value; std::getline(list, value, ',');)
        values.push_back(value);
    return values;
}

} // namespace

// The host member is declared before the library, so it is complete when with_surroundings fills
// it, and the library is built only after that. Swapping the two members would break this.
PopulatedHost::PopulatedHost(ChipKind chip)
    : host(equipped_board(chip), {.parameters = {"max_vfs=" + std::to_string(virtual_functions)}}),
      library(with_surroundings(host))
{
    const std::string tcpip = iscsi_function + "/Network/TCPIPConfiguration/";
    // The order matters: DiscoverTargets works on the portal that the command before it adds, and
    // Login needs the target that discovery finds.
    const std::pair<std::string, Parameters> commands[] = {
        {tcpip + "ConfigureIPAddress", {{"IPAddress", own_address}, {"SubnetMask", subnet_mask}}},
        {tcpip + "RouteTable/AddRouteTableEntry",
         {{"Destination", "198.51.100.0"}, {"SubnetMask", subnet_mask}, {"Gateway", neighbour_address}}},
        {tcpip + "ARPTable/AddARPTableEntry", {{"IPAddress", "192.0.2.7"}, {"MACAddress", "02-00-00-00-00-07"}}},
        {iscsi_function + "/iSNS/ConfigureiSNSServer", {{"IPAddress", "192.0.2.8"}}},
        {logical_hba + "/Discovery/AddSendTargetPortal", {{"IPAddress", disk_address}, {"PortNumber", "3260"}}},
        {logical_hba + "/Discovery/SendTargetPortal0/DiscoverTargets", {}},
        {target0 + "/Login", {}},
    };
    // A command that fails is reported with its path, and the rest still run. The fatal ASSERT
    // macros cannot be used in a constructor.
    for (const auto& [command, parameters] : commands) {
        const Result result = library.run(command, parameters);
        EXPECT_TRUE(result) << command << ": " << result;
    }
}

std::vector<std::string> PopulatedHost::groups() const
{
    std::vector<std::string> all;
    add_groups(library, "", all);
    return all;
}

std::vector<std::string> PopulatedHost::one_group_of_each_kind() const
{
    // The set remembers kinds while the vector keeps the walking order, so Target0 is kept and a
    // later Target1 is dropped.
    std::set<std::string> seen;
    std::vector<std::string> firsts;
    for (const std::string& group : groups())
        if (seen.insert(kind_of(group)).second)
            firsts.push_back(group);
    return firsts;
}

// Works from the last path component up, calling itself for the parent until it reaches the root's
// empty path.
std::string PopulatedHost::kind_of(const std::string& group) const
{
    if (group.empty())
        return group;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the name is then the whole
    // path.
    const size_t slash = group.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : group.substr(0, slash);
    const std::string name = group.substr(slash + 1);

    // The name of a fixed group may end in a digit too.
    const std::string stem = name.substr(0, name.find_last_not_of("0123456789") + 1);
    // Target0 has the stem "Target". If the parent has instances of that name, the result ends in
    // "Target<n>", otherwise in the unchanged name. The lookup needs the real parent path, while
    // the result is built on the parent's kind.
    return child_path(kind_of(parent), library.instances(parent, stem).empty() ? name : stem + "<n>");
}

node_tag_t member_tag(const Library& library, const std::string& group, const std::string& name, KOVA_node_type type)
{
    node_tag_t tag = KOVA_ROOT_TAG;
    EXPECT_EQ(KOVA_get_node_tag(library.tag(group), name.c_str(), &tag, type), KOVA_STATUS_SUCCESS) << name;
    return tag;
}

KOVA_node_info description_of(node_tag_t tag)
{
    // Zeroed first, so that a failed call that writes nothing leaves defined values.
    KOVA_node_info info{};
    EXPECT_EQ(KOVA_get_node_description(tag, &info), KOVA_STATUS_SUCCESS);
    return info;
}

std::vector<KOVA_param> parameters_of(node_tag_t command)
{
    KOVA_param_info info{};
    EXPECT_EQ(KOVA_get_param_info(command, &info), KOVA_STATUS_SUCCESS);
    return {info.params, info.params + info.param_count};
}

std::vector<std::string> listed_values(const KOVA_param& parameter)
{
    return split_at_commas(parameter.list);
}

std::vector<std::string> listed_values(node_tag_t property)
{
    // Reads the rule from the library's internal node, so the tag must be that of a property.
    return split_at_commas(resolve_tag(property, KOVA_NODE_PROPERTY)->u.prop->rule.list);
}

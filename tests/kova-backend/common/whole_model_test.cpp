// What holds for every command of the real model, whichever handler is behind it.
#include "kova-backend/backend/common/handler.h"
#include "tests/support/iscsi.h"

#include <map>
#include <set>
#include <tuple>

#include <gmock/gmock.h>

namespace {

// The walk goes below children of any type, appending each action before what lies under it; the
// group passed in is not itself tested. Results are added to whatever the vector already holds.
void collect_commands(node* group, std::vector<const node*>& found)
{
    for (node* child : children(group)) {
        if (child->node_type == KOVA_NODE_ACTION)
            found.push_back(child);
        collect_commands(child, found);
    }
}

// Builds the least value that a rule lets through: an integer rule with minval 1 gives "1", and a
// rule that reaches the default case with minval 4 gives "aaaa". A list rule takes an entry of its
// comma-separated list, so that list must not be empty.
std::string valid_value(const ValueRule& rule)
{
    switch (rule.datatype) {
    case KOVA_TYPE_INTEGER:
        return std::to_string(rule.bounds.minval);
    case KOVA_TYPE_IP_ADDRESS:
        return disk_address;
    case KOVA_TYPE_SUBNET_MASK:
        return "255.255.255.0";
    case KOVA_TYPE_LIST:
        return std::string(*split(rule.list, ','));
    default:
        return std::string(rule.bounds.minval, 'a');
    }
}

// Slots follow the order of params, so a slot's number is also its parameter's index. The test
// below relies on this to blank out exactly one parameter.
Slots valid_slots(const node* command)
{
    Slots slots;
    size_t slot = 0;
    for (const Parameter& parameter : command->u.act->params)
        slots.set(slot++, valid_value(parameter.rule));
    return slots;
}

TEST(WholeModel, AMissingParameterIsNamedAndReachesNoFirmware)
{
    Host host{board(ChipKind::orvale).with_ports(1)};
    const Library library{host};
    std::vector<const node*> commands;
    collect_commands(&ROOT, commands);
    ASSERT_FALSE(commands.empty());
    // Drops what has been recorded so far, so that the check for an empty log at the end speaks
    // for the commands of the loop alone.
    host.firmware().forget_received();

    for (const node* command : commands) {
        SCOPED_TRACE(command->node_name);
        for (size_t slot = 0; slot < command->u.act->params.size(); ++slot) {
            const Parameter& parameter = command->u.act->params[slot];
            if (!parameter.mandatory)
                continue;
            // A fresh, otherwise valid set for each mandatory parameter leaves one possible
            // culprit, so the name in the message has to be that parameter's.
            Slots slots = valid_slots(command);
            slots.set(slot, std::string(1, KOVA_PARAM_ABSENT));
            EXPECT_EQ(KOVA_do_action(command->parent->node_tag, command->node_tag, slots, nullptr),
                      KOVA_STATUS_FAILURE);
            EXPECT_EQ(kova_last_status_code, KOVA_STATUS_MISSING_MANDATORY_PARAM);
            EXPECT_EQ(kova_last_status_string, std::string(parameter.param_name) + ": Parameter missing.");
        }
    }
    // Checked once after the loop, outside the trace, so a failure here shows what was sent but
    // not which command's node name was being tried.
    EXPECT_THAT(host.firmware().received(), testing::IsEmpty());
}

// Unlike collect_commands, this goes down through groups only. The nodes are a snapshot of the
// tree, so instances must exist before it runs.
void collect_settable(node* group, std::vector<node*>& found)
{
    for (node* child : children(group)) {
        if (child->node_type == KOVA_NODE_PROPERTY && (child->u.prop->flag & KOVA_FLAG_SETTABLE) != 0)
            found.push_back(child);
        if (child->node_type == KOVA_NODE_GROUP)
            collect_settable(child, found);
    }
}

// The status of the read is ignored. The buffer starts zeroed, so a read that writes nothing gives
// an empty string, which does not count as "N/A".
std::string read_value(const node* property)
{
    char value[KOVA_VALUE_SIZE] = {};
    KOVA_get_property_val(property->parent->node_tag, property->node_tag, value, sizeof value);
    return value;
}

// Those that read N/A on some chips but still take a change there: the firmware holds it, and cannot report it back.
bool takes_what_it_cannot_report(const node* property)
{
    // Three parents up from ConfiguredProfile/Port1/Function2/Protocol is ConfiguredProfile, so
    // properties at that depth are exempt. ConfiguredProfile/ProfileId lies higher and is still
    // tested. The chain has no null check, so a property needs that many ancestors.
    return std::string_view(property->node_name) == "PG15PriorityMemberShip" ||
           std::string_view(property->parent->parent->parent->node_name) == "ConfiguredProfile";
}

SUITE_ON_EVERY_CHIP(EverySettableProperty);

// A property that does not apply on the chip reads N/A; a change of it is refused with a reason, and changes nothing.
TEST_P(EverySettableProperty, ThatReadsNotApplicableRefusesAChange)
{
    Host host{board(GetParam())};
    const Library library{host};
    // The target is added before the properties are collected, so that whatever it brings into the
    // tree is covered too.
    serve_target(host);
    ASSERT_TRUE(add_target(library));
    std::vector<node*> settable;
    collect_settable(&ROOT, settable);
    ASSERT_FALSE(settable.empty());

    std::set<std::string> refused;
    for (node* property : settable) {
        if (read_value(property) != "N/A" || takes_what_it_cannot_report(property))
            continue;
        const std::string path = library.path_of(property->node_tag);
        char value[KOVA_VALUE_SIZE] = {};
        // std::string::copy writes no terminator; stopping one short of the zeroed buffer's end
        // keeps one there for strlen.
        valid_value(property->u.prop->rule).copy(value, sizeof value - 1);
        // Reset first, so that a reason seen afterwards comes from this call and not from an
        // earlier property.
        kova_last_status_code = KOVA_STATUS_SUCCESS;
        EXPECT_EQ(KOVA_set_property_val(property->parent->node_tag, property->node_tag, value,
                                        static_cast<int>(strlen(value))),
                  KOVA_STATUS_FAILURE)
            << path;
        EXPECT_NE(kova_last_status_code, KOVA_STATUS_SUCCESS) << path;
        EXPECT_EQ(read_value(property), "N/A") << path;
        refused.insert(property->node_name);
    }

    // Those that once answered a change as done, where they do not apply.
    const std::map<ChipKind, std::set<std::string>> named{
        {ChipKind::tidewell2, {"ProfileId", "DefaultIPv6Gateway", "TxFlowControl", "RxFlowControl"}},
        {ChipKind::tidewell3, {"ProfileId", "DefaultIPv6Gateway"}},
        {ChipKind::korrin, {"ProfileId", "TxFlowControl", "RxFlowControl"}},
        {ChipKind::orvale, {"TXThrottle"}},
    };
    // Guards against a loop above that skipped what it should have tried. A chip without an entry
    // in the map makes at() throw, so a new chip in the suite needs one, even if it is an empty
    // set.
    for (const std::string& name : named.at(GetParam()))
        EXPECT_TRUE(refused.contains(name)) << name;
}

// Where they apply, the same changes are taken.
TEST(SettablePropertiesThatApply, TakeAChange)
{
    // Counterparts of the refusals above: TXThrottle is refused on orvale but taken on korrin, and
    // TxFlowControl the other way round. Each case gets its own host, so no change carries over.
    for (const auto& [chip, path, setting] : std::initializer_list<std::tuple<ChipKind, std::string, std::string>>{
             {ChipKind::korrin, "Tidewell0/PortDiscoveryAndConfiguration0/TXThrottle", "1"},
             {ChipKind::orvale, "Tidewell0/ProfileManagement/ConfiguredProfile/ProfileId", "21"},
             {ChipKind::orvale, "Tidewell0/PortDiscoveryAndConfiguration0/TxFlowControl", "Disabled"},
             {ChipKind::korrin,
              "Tidewell0/iSCSIPhysicalHBA0/Network/TCPIPConfiguration/IPv6Configuration/"
              "DefaultIPv6Gateway",
              "fe80::1"},
         }) {
        SCOPED_TRACE(path);
        Host host{board(chip)};
        const Library library{host};
        EXPECT_EQ(library.set(path, setting), ok());
    }
}

} // namespace

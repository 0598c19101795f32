// What holds for every command of the real model, whichever handler is behind it.
#include "kova-backend/backend/common/handler.h"
#include "tests/support/iscsi.h"

#include <gmock/gmock.h>

namespace {

void collect_commands(node* group, std::vector<const node*>& found)
{
    for (node* child : children(group)) {
        if (child->node_type == KOVA_NODE_ACTION)
            found.push_back(child);
        collect_commands(child, found);
    }
}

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
    host.firmware().forget_received();

    for (const node* command : commands) {
        SCOPED_TRACE(command->node_name);
        for (size_t slot = 0; slot < command->u.act->params.size(); ++slot) {
            const Parameter& parameter = command->u.act->params[slot];
            if (!parameter.mandatory)
                continue;
            Slots slots = valid_slots(command);
            slots.set(slot, std::string(1, KOVA_PARAM_ABSENT));
            EXPECT_EQ(KOVA_do_action(command->parent->node_tag, command->node_tag, slots, nullptr),
                      KOVA_STATUS_FAILURE);
            EXPECT_EQ(kova_last_status_code, KOVA_STATUS_MISSING_MANDATORY_PARAM);
            EXPECT_EQ(kova_last_status_string, std::string(parameter.param_name) + ": Parameter missing.");
        }
    }
    EXPECT_THAT(host.firmware().received(), testing::IsEmpty());
}

} // namespace

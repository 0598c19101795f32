// The public calls that run handlers: reading and writing properties, commands and refreshes.
#include "kova/hierarchy.h"
#include "kova/last_status.h"
#include "kova/log.h"
#include "kova/public_call.h"
#include "kova/validate.h"

namespace {

// The array of the client whose command is running, or null.
node_tag_t* kova_internal_new_tags;
int new_tag_index;

// Collects, for as long as it lives, the tags of the instances that are built.
class NewTags {
public:
    explicit NewTags(node_tag_t* tags)
    {
        kova_internal_new_tags = tags;
        new_tag_index = 0;
        if (tags)
            tags[0] = 0;
    }
    NewTags(const NewTags&) = delete;
    ~NewTags() { kova_internal_new_tags = nullptr; }
};

// Null unless the second tag names a property, or a link to one, in the group that the first names.
node* property_in_group(node_tag_t group_tag, node_tag_t property_tag)
{
    const node* child = get_node(property_tag);
    if (!child || child->parent != resolve_tag(group_tag, KOVA_NODE_GROUP))
        return nullptr;
    return resolve_tag(property_tag, KOVA_NODE_PROPERTY);
}

// Also clears the slots of the optional parameters that were left out.
KOVA_status_t check_parameters(const action& command, Params params)
{
    for (const Parameter& parameter : command.params) {
        char* slot = *params++;
        if (slot[0] != KOVA_PARAM_ABSENT) {
            if (check_value(slot, parameter.rule, parameter.param_name) != KOVA_STATUS_SUCCESS)
                return KOVA_STATUS_FAILURE;
        } else if (parameter.mandatory) {
            return fail(KOVA_STATUS_MISSING_MANDATORY_PARAM, "%s: Parameter missing.", parameter.param_name);
        } else {
            memset(slot, 0, KOVA_VALUE_SIZE);
        }
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

bool report_new_tag(node_tag_t tag)
{
    if (!kova_internal_new_tags)
        return true;
    if (new_tag_index == KOVA_MAX_NEW_TAGS)
        return false;
    kova_internal_new_tags[new_tag_index++] = tag;
    return true;
}

KOVA_status_t KOVA_get_property_val(node_tag_t group_tag, node_tag_t property_tag, char* value, int length)
{
    const PublicCall call;
    LOG_ENTERING();
    reset_last_status();
    node* property = property_in_group(group_tag, property_tag);
    if (!property || !value || length > KOVA_VALUE_SIZE)
        return KOVA_STATUS_FAILURE;
    return call.answer(call_property_handler(property, value, op_get));
}

KOVA_status_t KOVA_set_property_val(node_tag_t group_tag, node_tag_t property_tag, char* value, int length)
{
    const PublicCall call;
    LOG_ENTERING();
    reset_last_status();
    node* property = property_in_group(group_tag, property_tag);
    if (!property || !value)
        return KOVA_STATUS_FAILURE;
    if (property->u.prop->flag & KOVA_FLAG_READ_ONLY)
        return fail(KOVA_STATUS_READONLY, "Read only property");
    if (length > KOVA_VALUE_SIZE)
        return fail(KOVA_STATUS_INVALID_SIZE, "A value buffer of %d bytes is longer than %d.", length, KOVA_VALUE_SIZE);
    if (check_value(value, property->u.prop->rule) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!property->u.prop->func)
        LOG_LEAVING();
    return call.answer(call_property_handler(property, value, op_set));
}

KOVA_status_t KOVA_do_action(node_tag_t context_tag, node_tag_t action_tag, Params params, node_tag_t* new_tags)
{
    const PublicCall call;
    LOG_ENTERING();
    reset_last_status();
    node* context = resolve_tag(context_tag, KOVA_NODE_GROUP);
    node* command = resolve_tag(action_tag, KOVA_NODE_ACTION);
    if (!context || !command || !params)
        return KOVA_STATUS_FAILURE;

    // It ends before the call does, so a rebuild writes nothing into the client's array.
    const NewTags collection(new_tags);
    if (check_parameters(*command->u.act, params) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!command->u.act->func) {
        LOG_CORE(log_error, "Not Implimented\n");
        return KOVA_STATUS_FAILURE;
    }
    const KOVA_status_t status = command->u.act->func(context, command, params);
    LOG_LEAVING();
    return call.answer(status);
}

KOVA_status_t KOVA_refresh_group(node_tag_t tag)
{
    const PublicCall call;
    reset_last_status();
    node* group = get_node(tag);
    if (!group || group->node_type != KOVA_NODE_GROUP || !group->u.grp->group_handler)
        return call.answer(KOVA_STATUS_SUCCESS);
    // A refresh that gives up for a reason, as when its record file cannot be read, leaves the group as it stood,
    // which the caller must not take for what is there now. Other handlers leave out what they cannot read.
    const KOVA_status_t status = group->u.grp->group_handler(group);
    return call.answer(status != KOVA_STATUS_SUCCESS && kova_last_status_code != KOVA_STATUS_SUCCESS
                           ? KOVA_STATUS_FAILURE
                           : KOVA_STATUS_SUCCESS);
}

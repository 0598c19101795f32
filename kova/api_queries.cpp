// The public calls that describe the model. None of them runs a handler.
#include "kova/creation_record.h"
#include "kova/last_status.h"
#include "kova/log.h"

namespace {

constexpr int type_limit = 8;

// Node types and child selectors share this range.
bool in_type_range(int type)
{
    return type >= 0 && type < type_limit;
}

bool is_selected(node* child, int selector)
{
    const node* target = follow_links(child);
    const auto is_property_with = [target](int mask, int bits) {
        return target->node_type == KOVA_NODE_PROPERTY && (target->u.prop->flag & mask) == bits;
    };
    switch (selector) {
    case KOVA_SELECT_READ_ONLY:
        return is_property_with(KOVA_FLAG_READ_ONLY, KOVA_FLAG_READ_ONLY);
    case KOVA_SELECT_WRITABLE:
        return is_property_with(KOVA_FLAG_READ_ONLY, 0);
    case KOVA_SELECT_WRITABLE_LISTED:
        return is_property_with(KOVA_FLAG_READ_ONLY | KOVA_FLAG_UNLISTED, 0);
    default:
        return target->node_type == selector;
    }
}

// Fills a client's array of tags, whose count brings its capacity.
class TagList {
public:
    TagList(node_tag_t* tags, int* count) : tags_(tags), count_(count) {}

    void add(const node* n)
    {
        if (found_ < *count_)
            tags_[found_] = n->node_tag;
        ++found_;
    }

    KOVA_status_t finish() const
    {
        if (found_ > *count_)
            return KOVA_STATUS_SMALL_ARRAY;
        *count_ = found_;
        return KOVA_STATUS_SUCCESS;
    }

private:
    node_tag_t* tags_;
    int* count_;
    int found_ = 0;
};

void describe(const Parameter& parameter, KOVA_param& out)
{
    out.mandatory = parameter.mandatory;
    copy_text(out.param_name, parameter.param_name);
    copy_text(out.param_desc, parameter.param_desc);
    out.datatype = static_cast<char>(parameter.rule.datatype);
    copy_text(out.list, parameter.rule.list);
    out.minval = parameter.rule.bounds.minval;
    out.maxval = parameter.rule.bounds.maxval;
}

} // namespace

KOVA_status_t KOVA_get_node_tag(node_tag_t parent, const char* name, node_tag_t* tag, int type)
{
    reset_last_status();
    node* group = get_node(parent);
    if (!group || group->node_type != KOVA_NODE_GROUP || !name || !tag || !in_type_range(type))
        return KOVA_STATUS_FAILURE;
    const node* found = internal_get_node(group, name, type);
    if (!found)
        return KOVA_STATUS_FAILURE;
    *tag = found->node_tag;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_node_name(node_tag_t tag, char* name, int type)
{
    node* n = get_node(tag);
    if (!n || !name || !in_type_range(type))
        return KOVA_STATUS_FAILURE;
    reset_last_status();
    if (follow_links(n)->node_type != type)
        return KOVA_STATUS_FAILURE;
    copy_text({name, KOVA_NAME_SIZE}, display_name(n));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_parent_tag(node_tag_t tag, node_tag_t* parent)
{
    reset_last_status();
    const node* n = get_node(tag);
    if (!n || !parent)
        return KOVA_STATUS_FAILURE;
    *parent = n->parent->node_tag;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_child_tags(node_tag_t tag, node_tag_t* tags, int* count, int selector)
{
    reset_last_status();
    node* group = resolve_tag(tag, KOVA_NODE_GROUP);
    if (!group || !tags || !count || !in_type_range(selector))
        return KOVA_STATUS_FAILURE;

    TagList list(tags, count);
    for (node* child : children(group))
        if (is_selected(child, selector))
            list.add(child);
    if (selector == KOVA_SELECT_ACTIONS && group != &ROOT)
        for (const node* child : children(&ROOT))
            if (is_global_command(child))
                list.add(child);
    return list.finish();
}

KOVA_status_t KOVA_get_valid_instances(node_tag_t parent, const char* class_name, int* numbers, int* count)
{
    reset_last_status();
    node* group = resolve_tag(parent, KOVA_NODE_GROUP);
    if (!group || !class_name || !numbers || !count)
        return KOVA_STATUS_FAILURE;
    *count = 0;
    for (const node* instance : instances(group, class_name))
        if (*count < KOVA_MAX_INSTANCES)
            numbers[(*count)++] = instance_number(instance);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_node_description(node_tag_t tag, KOVA_node_info* info)
{
    reset_last_status();
    const node* n = follow_links(get_node(tag));
    if (!n || !info)
        return KOVA_STATUS_FAILURE;
    info->node_type = static_cast<char>(n->node_type);
    copy_text(info->node_desc, n->node_desc);
    if (n->node_type == KOVA_NODE_PROPERTY) {
        const ValueRule& rule = n->u.prop->rule;
        info->data_type = static_cast<char>(rule.datatype);
        info->minval = rule.bounds.minval;
        info->maxval = rule.bounds.maxval;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_param_info(node_tag_t action_tag, KOVA_param_info* info)
{
    reset_last_status();
    const node* command = resolve_tag(action_tag, KOVA_NODE_ACTION);
    if (!command || !info)
        return KOVA_STATUS_FAILURE;
    memset(info, 0, sizeof *info);
    for (const Parameter& parameter : command->u.act->params)
        describe(parameter, info->params[info->param_count++]);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_persistent_nodes(node_tag_t* tags, int* count)
{
    reset_last_status();
    node* root = get_node(KOVA_ROOT_TAG);
    if (!root || !tags || !count)
        return KOVA_STATUS_FAILURE;
    const auto nodes = persistent_nodes(root);
    if (!nodes)
        return KOVA_STATUS_FAILURE;
    TagList list(tags, count);
    for (const node* n : *nodes)
        list.add(n);
    return list.finish();
}

KOVA_status_t KOVA_get_persistence_info(node_tag_t tag, KOVA_persistency_info* info)
{
    reset_last_status();
    const std::optional<Origin> origin = origin_of(get_node(tag));
    if (!origin || !info)
        return KOVA_STATUS_FAILURE;
    info->action = origin->action->node_tag;
    info->context = origin->context->node_tag;
    memcpy(info->params, origin->params, sizeof info->params);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_last_status(KOVA_status_t* code, char* message)
{
    kova_get_last_status(code, message);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_set_last_status(const char* caller, KOVA_status_t code, const char* message)
{
    if (!caller || !message)
        return KOVA_STATUS_FAILURE;
    LOG_AS(caller, log_error, "%s", message);
    return fail(code, "%s", message);
}

#include "kova-backend/backend/common/groups.h"

#include "kova-backend/backend/common/values.h"

node* get_selected_group_node(node* context, std::string_view class_name, std::string_view number)
{
    Value name = class_name;
    name.append(number);
    return internal_get_node(context, name, KOVA_NODE_GROUP);
}

node* get_matchnode_by_propvalue(node* parent, std::string_view class_name, std::string_view path,
                                 std::string_view value)
{
    for (node* instance : instances(parent, class_name)) {
        const std::optional<Value> own = read_property(instance, path);
        if (!own)
            break;
        if (equal_caseless(*own, value))
            return instance;
    }
    return nullptr;
}

KOVA_status_t purge_nodes_within(node* parent, std::string_view class_name)
{
    for (node* instance : instances(parent, class_name))
        if (const KOVA_status_t status = delete_node(instance); status != KOVA_STATUS_SUCCESS)
            return status;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t backend_make_persistent(node* group, const Origin& origin)
{
    const bool recorded = group && group->node_type == KOVA_NODE_GROUP && record_origin(group, origin);
    return recorded ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// Finding nodes by name, downwards and upwards.
#include "kova/model.h"

namespace {

// Forms the display name of an instance only when the start of the name fits.
bool is_displayed_as(const node* n, std::string_view name)
{
    if (!is_instance(n))
        return has_name(n, name);
    return starts_with_caseless(name, n->node_name) && equal_caseless(display_name(n), name);
}

// Null above the root.
node* step_up(node* n)
{
    return n->parent == n ? nullptr : n->parent;
}

} // namespace

NodeName display_name(const node* n)
{
    NodeName name(n->node_name);
    if (is_instance(n))
        name.append_format("%d", instance_number(n));
    return name;
}

node* follow_links(node* n)
{
    while (n && n->node_type == KOVA_NODE_LINK)
        n = n->u.symlink->link_node;
    return n;
}

node* resolve_tag(node_tag_t tag, KOVA_node_type type)
{
    node* n = follow_links(get_node(tag));
    return n && n->node_type == type ? n : nullptr;
}

node* first_child(node* parent)
{
    if (!parent || parent->node_type != KOVA_NODE_GROUP || parent->u.grp->next_child == parent)
        return nullptr;
    return parent->u.grp->next_child;
}

node* next_child(node* child)
{
    return child && child->next_sibling != child->parent ? child->next_sibling : nullptr;
}

bool is_global_command(const node* n)
{
    return n->node_type == KOVA_NODE_ACTION && n->u.act->scope == Scope::global;
}

node* internal_get_node(node* parent, std::string_view name, int type)
{
    for (node* child : children(follow_links(parent)))
        if ((type == KOVA_NODE_ANY || follow_links(child)->node_type == type) && is_displayed_as(child, name))
            return child;

    if (parent && type == KOVA_NODE_ACTION)
        for (node* child : children(&ROOT))
            if (is_global_command(child) && has_name(child, name))
                return child;
    return nullptr;
}

node* internal_get_node_below(node* parent, std::string_view path, int type)
{
    for (size_t slash; (slash = path.find('/')) != std::string_view::npos; path.remove_prefix(slash + 1))
        parent = internal_get_node(parent, slice(path, 0, slash), KOVA_NODE_GROUP);
    return internal_get_node(parent, path, type);
}

node* find_group(node* parent, std::string_view path)
{
    return follow_links(internal_get_node_below(parent, path, KOVA_NODE_GROUP));
}

node* find_property(node* parent, std::string_view path)
{
    return follow_links(internal_get_node_below(parent, path, KOVA_NODE_PROPERTY));
}

node* find_command(node* parent, std::string_view path)
{
    return follow_links(internal_get_node_below(parent, path, KOVA_NODE_ACTION));
}

node* find_ancestor(node* n, std::string_view name)
{
    while (n && !(n->node_type == KOVA_NODE_GROUP && has_name(n, name)))
        n = step_up(n);
    return n;
}

node* get_dynamic_ancester(node* n)
{
    while (n && !is_instance(n))
        n = step_up(n);
    return n;
}

const Parameter* kova_internal_get_param(const node* command, std::string_view name)
{
    for (const Parameter& parameter : command->u.act->params)
        if (equal_caseless(parameter.param_name, name))
            return &parameter;
    return nullptr;
}

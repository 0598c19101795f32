// Adding nodes to the tree and deleting them, with what they own.
#include "kova/dictionary.h"
#include "kova/instances.h"
#include "kova/memory.h"

namespace {

// A node and the record of its type share one allocation, which is freed through the node.
template <typename Record>
struct NodeWith {
    node base;
    Record record;
};

void describe(node& n, KOVA_node_type type, node* parent, Label label)
{
    n.node_type = type;
    n.parent = parent;
    n.node_name = label.name;
    n.node_desc = label.help;
}

// The links that leave a place in a list of children. A group closes its own list at both ends.
node*& link_after(node* place, node* parent)
{
    return place == parent ? parent->u.grp->next_child : place->next_sibling;
}

node*& link_before(node* place, node* parent)
{
    return place == parent ? parent->u.grp->prev_child : place->prev_sibling;
}

void insert_after(node* place, node* n)
{
    n->prev_sibling = place;
    n->next_sibling = link_after(place, n->parent);
    link_before(n->next_sibling, n->parent) = n;
    link_after(place, n->parent) = n;
}

void take_out_of_parent(node* n)
{
    link_after(n->prev_sibling, n->parent) = n->next_sibling;
    link_before(n->next_sibling, n->parent) = n->prev_sibling;
}

// Tags a described node and links it under its parent, as an instance when `max_instance` is given. False, with the
// tree unchanged, when that cannot be done.
bool add_node(node* n, std::optional<uint16_t> max_instance = std::nullopt)
{
    hierarchy* h = hm_find_hierarchy_by_node(n->parent);
    if (!h || n->parent->node_type != KOVA_NODE_GROUP || !assign_tag(h, n))
        return false;
    node* place = max_instance ? join_class(n, *max_instance) : n->parent->u.grp->prev_child;
    if (!place) {
        release_tag(h, n);
        return false;
    }
    insert_after(place, n);
    return true;
}

node* add_any_group(node* parent, Label label, group_function* handler, std::optional<uint16_t> max_instance)
{
    auto made = Owned<NodeWith<group>>::make();
    if (!made)
        return nullptr;
    describe(made->base, KOVA_NODE_GROUP, parent, label);
    made->record = {.next_child = &made->base, .prev_child = &made->base, .group_handler = handler};
    made->base.u.grp = &made->record;
    return add_node(&made->base, max_instance) ? &made.release()->base : nullptr;
}

bool link_exists(node* parent, std::string_view name, const node* destination)
{
    for (const node* child : children(parent))
        if (child->node_type == KOVA_NODE_LINK && child->u.symlink->link_node == destination && has_name(child, name))
            return true;
    return false;
}

void forget_link(hierarchy* h, node* link)
{
    node** place = &h->links;
    while (*place != link)
        place = &(*place)->u.symlink->next_link;
    *place = link->u.symlink->next_link;
    --link->u.symlink->link_node->ref_count;
}

node* first_link_to(const hierarchy* h, const node* destination)
{
    node* link = h->links;
    while (link->u.symlink->link_node != destination)
        link = link->u.symlink->next_link;
    return link;
}

void destroy(hierarchy* h, node* n)
{
    while (n->ref_count > 0)
        destroy(h, first_link_to(h, n));

    // Deleting one child may delete links among the others, so no later child is held on to.
    while (node* child = first_child(n))
        destroy(h, child);

    if (n->node_type == KOVA_NODE_LINK)
        forget_link(h, n);
    if (n->node_type == KOVA_NODE_GROUP)
        lend_handle(n, nullptr);
    if (is_instance(n))
        leave_class(n);
    if (persistency* record = creation_record(n))
        kova_dfree(std::exchange(*record, {}).params);
    release_tag(h, n);

    // The root is a static object and nobody's child.
    if (n != h->root) {
        take_out_of_parent(n);
        kova_dfree(n);
    }
}

} // namespace

node* add_group(node* parent, Label label, group_function* handler)
{
    return add_any_group(parent, label, handler, std::nullopt);
}

node* add_instance(node* parent, Label label, group_function* handler, uint16_t max_instance)
{
    return add_any_group(parent, label, handler, max_instance);
}

node* add_property(node* parent, Label label, const property& initial)
{
    auto made = Owned<NodeWith<property>>::make();
    if (!made)
        return nullptr;
    describe(made->base, KOVA_NODE_PROPERTY, parent, label);
    made->record = initial;
    made->base.u.prop = &made->record;
    return add_node(&made->base) ? &made.release()->base : nullptr;
}

node* add_command(node* parent, Label label, const action& command)
{
    auto made = Owned<node>::make();
    if (!made)
        return nullptr;
    describe(*made, KOVA_NODE_ACTION, parent, label);
    made->u.act = &command;
    return add_node(made.get()) ? made.release() : nullptr;
}

node* create_link(node* parent, std::string_view name, node* destination, const Origin& origin)
{
    hierarchy* h = hm_find_hierarchy_by_node(parent);
    auto made = Owned<NodeWith<ln>>::make();
    if (!made || !h || h != hm_find_hierarchy_by_node(destination))
        return nullptr;
    copy_text(made->record.name, name);
    describe(made->base, KOVA_NODE_LINK, parent, {made->record.name, destination->node_desc});
    made->record.link_node = destination;
    made->base.u.symlink = &made->record;
    if (link_exists(parent, made->record.name, destination) || !add_node(&made->base))
        return nullptr;

    node* link = &made.release()->base;
    link->u.symlink->next_link = std::exchange(h->links, link);
    ++destination->ref_count;
    if (record_origin(link, origin))
        return link;
    destroy(h, link);
    return nullptr;
}

void _delete_node(node* n)
{
    if (hierarchy* h = hm_find_hierarchy_by_node(n))
        destroy(h, n);
}

KOVA_status_t delete_node(node* n)
{
    if (n && n->ref_count != 0)
        return KOVA_STATUS_IN_USE;
    _delete_node(n);
    return KOVA_STATUS_SUCCESS;
}

void lend_handle(node* group, node_handle* handle)
{
    node_handle* previous = std::exchange(group->u.grp->handle, handle);
    if (std::exchange(group->u.grp->owns_handle, false) && previous != handle)
        kova_dfree(previous);
}

void give_handle(node* group, node_handle* handle)
{
    lend_handle(group, handle);
    group->u.grp->owns_handle = true;
}

// The registered hierarchies, their set-up and their tear-down.
#include "kova/hierarchy.h"

#include "kova/backend_hooks.h"
#include "kova/dictionary.h"
#include "kova/public_call.h"

namespace {

// Keeps a table of up to five registered hierarchies and resolves names, nodes and tags against
// it. Set-up has the root given its tag before the hierarchy enters the table, and lookups by name
// or node scan the entries in order of registration. Tag lookups go through the hierarchy that
// kova_current_hierarchy names, and NodeRef builds on them. Tear-down empties the table from its
// end.
constexpr int max_hierarchies = 5;
constexpr int model_node_limit = 239'343'096;

hierarchy* hierarchy_table[max_hierarchies];
int h_count;

// With no children, both ends of the list point back at the owning node, not at null.
constinit group root_record{.next_child = &ROOT, .prev_child = &ROOT};

std::span<hierarchy*> hierarchies()
{
    return {hierarchy_table, static_cast<size_t>(h_count)};
}

} // namespace

constinit node ROOT{.node_tag = KOVA_ROOT_TAG,
                    .node_type = KOVA_NODE_GROUP,
                    .node_name = "ROOT",
                    .node_desc = " ",
                    .parent = &ROOT,
                    .next_sibling = &ROOT,
                    .prev_sibling = &ROOT,
                    .u = {.grp = &root_record}};

constinit hierarchy hierarchy_name_{.root = &ROOT, .name = "", .max_node_limit = model_node_limit};
char kova_current_hierarchy[20];
uint32_t persistency_priority;

KOVA_status_t hm_setup_hierarchy(hierarchy* h)
{
    // A full table or a name already registered is refused before any tag is assigned.
    if (h_count == max_hierarchies || hm_find_hierarchy(h->name) || !assign_tag(h, h->root))
        return KOVA_STATUS_FAILURE;
    persistency_priority = 1;
    hierarchy_table[h_count++] = h;
    return KOVA_STATUS_SUCCESS;
}

void hm_release_hierarchies()
{
    // The count drops only after the body, so a lookup made while nodes are being deleted still
    // finds their hierarchy.
    for (; h_count > 0; --h_count) {
        hierarchy* h = hierarchy_table[h_count - 1];
        _delete_node(h->root);
        free_dictionary(h);
    }
    cancel_rebuild();
}

KOVA_status_t init_hm()
{
    return init_hm_data();
}

void exit_hm()
{
    exit_hm_data();
    hm_release_hierarchies();
}

hierarchy* hm_find_hierarchy(std::string_view name)
{
    for (hierarchy* h : hierarchies())
        if (h->name == name)
            return h;
    return nullptr;
}

hierarchy* hm_find_hierarchy_by_node(const node* n)
{
    // Roots share tag 0, so a tag alone does not settle it: the slot must hold this very node.
    for (hierarchy* h : hierarchies())
        if (n && node_of_tag(h, n->node_tag) == n)
            return h;
    return nullptr;
}

node* hm_get_root(std::string_view name)
{
    const hierarchy* h = hm_find_hierarchy(name);
    return h ? h->root : nullptr;
}

node* get_node(node_tag_t tag)
{
    return node_of_tag(hm_find_hierarchy(kova_current_hierarchy), tag);
}

NodeRef::NodeRef(const node* target) : tag_(target ? target->node_tag : -1), serial_(target ? target->serial : 0) {}

node* NodeRef::get() const
{
    node* found = get_node(tag_);
    // If tag 7 was freed and given to another node, the lookup succeeds, but a differing serial
    // turns the old reference into null.
    return found && found->serial == serial_ ? found : nullptr;
}

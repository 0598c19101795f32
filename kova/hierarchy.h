// Making and unmaking the model: the hierarchy with its dictionary of tags, and the calls that add nodes to it.
// Handlers do not need this; they build whole instances from the class tables.
#pragma once

#include "kova/model.h"

struct DictionaryPage;

struct hierarchy {
    node* root;
    const char* name;
    int max_node_limit;
    int max_nodes;              // the number of slots
    DictionaryPage** node_dict; // in pages, so that growing moves no slot
    node_tag_t search_start;    // no lower tag is free
    node* links;

    // Published, not enforced.
    int kova_max_desc_size = KOVA_DESC_SIZE;
    int kova_max_name_size = KOVA_NAME_SIZE;
    int kova_max_params = KOVA_MAX_PARAMS;
    int kova_max_children = KOVA_MAX_CHILDREN;
    int kova_max_instances = KOVA_MAX_INSTANCES;
};

// The library's one hierarchy. Its name is empty and its root is ROOT.
extern hierarchy hierarchy_name_;

// The name of the hierarchy in which tags are looked up.
extern char kova_current_hierarchy[20];

// The next creation number.
extern uint32_t persistency_priority;

// Registers the hierarchy and adds its root, with tag 0 and no children. A failure leaves nothing behind.
KOVA_status_t hm_setup_hierarchy(hierarchy* h);

// Deletes every node of every hierarchy and forgets the hierarchies, without telling the backend.
void hm_release_hierarchies();

// Build and tear down the model together with the backend.
KOVA_status_t init_hm();
void exit_hm();

hierarchy* hm_find_hierarchy(std::string_view name);
hierarchy* hm_find_hierarchy_by_node(const node* n);
node* hm_get_root(std::string_view name);

// A name and a help text that outlive the node, which points at them.
struct Label {
    const char* name;
    const char* help;
};

// Each adds a node with the lowest free tag after the parent's other children, or returns null and changes nothing.
node* add_group(node* parent, Label label, group_function* handler);
node* add_property(node* parent, Label label, const property& initial);
node* add_command(node* parent, Label label, const action& command);

// Takes the lowest free number below `max_instance`. The instances of a class stand together, in ascending order.
node* add_instance(node* parent, Label label, group_function* handler, uint16_t max_instance);

// The name is copied. A second link of the same name to the same destination is refused.
node* create_link(node* parent, std::string_view name, node* destination, const Origin& origin = {});

// Reports a new instance to the client whose command is running, if it asked. False when its array is full.
[[nodiscard]] bool report_new_tag(node_tag_t tag);

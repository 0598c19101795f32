// The model as handlers see it: its nodes, the ways to find and walk them, and the cached values of properties.
//
// The engine owns every node. Lookups accept a null node and find nothing there, so that they can be chained.
#pragma once

#include "kova/text.h"
#include "kova_api.h"

#include <cstdint>
#include <span>
#include <string_view>

struct node;
struct node_handle;
struct multi_instance;

// The six slots of a command, in its declared order. An optional parameter that was left out is an empty text.
using Params = char (*)[KOVA_VALUE_SIZE];
using ConstParams = const char (*)[KOVA_VALUE_SIZE];

enum PropertyOperation { op_get, op_set };

// These are function types, so `property_function handle_PortState;` declares a handler.
using property_function = KOVA_status_t(node* property, char* value, int operation);
using action_function = KOVA_status_t(node* context, node* command, Params params);
using group_function = KOVA_status_t(node* group);

// Lengths for a string and values for an integer. For the other datatypes they are only reported.
struct Bounds {
    int32_t minval = 0;
    int32_t maxval = 0;
};

// What a value must be. `list` holds the allowed values of a list, separated by commas.
struct ValueRule {
    KOVA_datatype datatype = KOVA_TYPE_STRING;
    Bounds bounds;
    const char* list = "";
};

struct Parameter {
    const char* param_name;
    const char* param_desc;
    bool mandatory;
    ValueRule rule;
};

// A global command of ROOT is found from every group.
enum class Scope : char { local, global };

// A command. It is constant, and shared by all instances of its class.
struct action {
    action_function* func = nullptr;
    std::span<const Parameter> params;
    Scope scope = Scope::local;
};

struct property {
    char val[KOVA_VALUE_SIZE];
    property_function* func;
    int flag;
    ValueRule rule;
};

// A reference that may outlive its node. A tag alone would not do, because tags are reused.
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(const node* target);

    // Null once the node has been deleted.
    node* get() const;

private:
    node_tag_t tag_ = -1;
    uint64_t serial_ = 0;
};

// The command that causes a node to be built. Start-up and refreshes pass an empty one.
struct Origin {
    node* context = nullptr;
    node* action = nullptr;
    ConstParams params = nullptr;
};

// The creation record of a group or a link.
struct persistency {
    NodeRef context;
    NodeRef action;
    Params params;     // null when none were given
    uint32_t priority; // the creation number; 0 when no command created the node
};

struct group {
    node* next_child; // the first and the last child; the group itself while it has none
    node* prev_child;
    group_function* group_handler;
    struct multi_instance* multi_instance; // shared with its sister instances; null for a fixed group
    int instance;
    struct multi_instance* classes; // the classes that have instances in this group
    persistency persistency_info;
    node_handle* handle; // the backend's; see give_handle and lend_handle
    bool owns_handle;
};

struct ln {
    node* link_node;
    persistency persistency_info;
    node* next_link; // in the list of all links
    char name[KOVA_NAME_SIZE];
};

struct node {
    node_tag_t node_tag;
    KOVA_node_type node_type;
    uint64_t serial;       // never reused
    const char* node_name; // of an instance: the name of its class
    const char* node_desc;
    node* parent;       // ROOT is its own parent
    node* next_sibling; // the list is closed by the parent at both ends
    node* prev_sibling;
    int ref_count; // the number of links to this node
    union {
        group* grp;
        property* prop;
        const action* act;
        ln* symlink;
    } u;
};

extern node ROOT;

using NodeName = Text<KOVA_NAME_SIZE>;

// Null for a tag that is not in use.
node* get_node(node_tag_t tag);

inline bool is_instance(const node* n)
{
    return n && n->node_type == KOVA_NODE_GROUP && n->u.grp->multi_instance;
}

// -1 for a node that is no instance.
inline int instance_number(const node* n)
{
    return is_instance(n) ? n->u.grp->instance : -1;
}

// Compares the name, or the class of an instance, without regard to case.
inline bool has_name(const node* n, std::string_view name)
{
    return n && equal_caseless(n->node_name, name);
}

// The name that clients see, which for an instance ends in its number.
NodeName display_name(const node* n);

// The node itself, unless it is a link.
node* follow_links(node* n);

// The node that a tag leads to through any links, or null when that is not of this type.
node* resolve_tag(node_tag_t tag, KOVA_node_type type);

// The first child with this display name, in any case, and of this type. A link counts as what it points to.
node* internal_get_node(node* parent, std::string_view name, int type);

// The same along a path of display names, such as "Network/TCPIPConfiguration".
node* internal_get_node_below(node* parent, std::string_view path, int type);

// These take such a path too, and give the destination in place of a link.
node* find_group(node* parent, std::string_view path);
node* find_property(node* parent, std::string_view path);
node* find_command(node* parent, std::string_view path);

bool is_global_command(const node* n);

// A command's parameter by its name, in any case, or null.
const Parameter* kova_internal_get_param(const node* command, std::string_view name);

// The nearest group of this name or class on the way to ROOT, the node itself included.
node* find_ancestor(node* n, std::string_view name);

// The nearest instance on the way to ROOT, the node itself included.
node* get_dynamic_ancester(node* n);

// The name of a class is matched exactly. Each gives null when there is no such instance.
node* get_first_instance(node* parent, std::string_view class_name);
node* get_instance(node* parent, std::string_view class_name, int number);
node* next_instance(node* instance);
int instance_count(node* parent, std::string_view class_name);

node* first_child(node* parent);
node* next_child(node* child);

// A run of nodes for a range-for. The body of the loop may delete the node that it was given, but no later one.
template <node* (*step)(node*)>
class NodeRange {
public:
    explicit NodeRange(node* first) : current_(first), next_(first ? step(first) : nullptr) {}

    NodeRange begin() const { return *this; }
    std::nullptr_t end() const { return nullptr; }
    bool operator!=(std::nullptr_t) const { return current_ != nullptr; }
    node* operator*() const { return current_; }
    void operator++() { *this = NodeRange(next_); }

private:
    node* current_;
    node* next_;
};

// In the order in which clients list them.
inline NodeRange<next_child> children(node* parent)
{
    return NodeRange<next_child>(first_child(parent));
}

// In ascending order of their numbers.
inline NodeRange<next_instance> instances(node* parent, std::string_view class_name)
{
    return NodeRange<next_instance>(get_first_instance(parent, class_name));
}

// Deletes a node with all below it, and the links that point there. Refuses with KOVA_STATUS_IN_USE while a link
// points to the node itself, which _delete_node does not.
KOVA_status_t delete_node(node* n);
void _delete_node(node* n);

// A handle that is given comes from kova_dmalloc and is freed with the group. One that is lent stays its owner's.
void give_handle(node* group, node_handle* handle);
void lend_handle(node* group, node_handle* handle);

// Makes `origin` the creation record of a group or link, which gets the next creation number if it has none and the
// origin names a command. False, with nothing changed, when memory is short.
[[nodiscard]] bool record_origin(node* n, const Origin& origin);

// Null for a node that is neither group nor link.
persistency* creation_record(node* n);

// The cached value, without asking the handler. Empty when there is no such property.
const char* cached_value(const node* property);
const char* cached_value(node* group, std::string_view path);

// Formats into the cached value, and returns the length stored. An argument may be the cached value itself.
[[gnu::format(printf, 2, 3)]] int SET_CACHE_PROP_VAL(node* property, const char* format, ...);

// The same for a group's property. Fails when there is no such property.
[[gnu::format(printf, 3, 4)]] KOVA_status_t set_prop_val(node* group, std::string_view path, const char* format, ...);

// Runs a property's handler, without validation. With no handler, a get copies the cached value and a set gives
// KOVA_STATUS_NOT_IMPLIMENTED.
KOVA_status_t call_property_handler(node* property, char* value, PropertyOperation operation);

// The same for a group's property. They fail when there is no such property. `value` holds KOVA_VALUE_SIZE bytes.
KOVA_status_t internal_get_property(node* group, std::string_view path, char* value);
KOVA_status_t internal_set_property(node* group, std::string_view path, std::string_view value);

// Choosing among the instances of a class, and deleting them.
#pragma once

#include "kova/model.h"

#include <utility>

// The instance whose number a client gave as text, or null.
node* get_selected_group_node(node* context, std::string_view class_name, std::string_view number);

// The first instance whose property, read through its handler, equals the value in any case. A failed read ends the
// search.
node* get_matchnode_by_propvalue(node* parent, std::string_view class_name, std::string_view path,
                                 std::string_view value);

// Deletes every instance, lowest first, and stops at the first that cannot be deleted.
KOVA_status_t purge_nodes_within(node* parent, std::string_view class_name);

// Records the command that created a group.
KOVA_status_t backend_make_persistent(node* group, const Origin& origin);

// An instance that is still being filled. It is deleted again unless it is kept, so a failure can simply return.
class PendingInstance {
public:
    explicit PendingInstance(node* instance) : instance_(instance) {}
    PendingInstance(const PendingInstance&) = delete;
    ~PendingInstance()
    {
        if (instance_)
            _delete_node(instance_);
    }

    operator node*() const { return instance_; }
    node* keep() { return std::exchange(instance_, nullptr); }

private:
    node* instance_;
};

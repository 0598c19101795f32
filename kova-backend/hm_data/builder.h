// The one routine that turns a class table into nodes.
#pragma once

#include "kova-backend/hm_data/schema.h"

// Builds one instance under `parent`, with the lowest free number and all of its fixed children, and records `origin`
// as its creation record. The result is complete, or null with nothing left behind.
node* build_instance(const schema::Class& of, node* parent, const Origin& origin);

// Adds a table's rows to a group. After a failure the caller deletes the group.
[[nodiscard]] bool build_children(node* parent, schema::Rows rows);

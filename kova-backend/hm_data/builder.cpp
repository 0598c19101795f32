// Walks the class tables and adds their rows to the model.
#include "kova-backend/hm_data/builder.h"

#include <cstdio>

namespace {

using schema::Child;

bool build_property(node* parent, const Child& row)
{
    property initial{.func = row.property_handler, .flag = row.access, .rule = row.rule};
    copy_value(initial.val, row.initial);
    return add_property(parent, row.label, initial) != nullptr;
}

bool build_row(node* parent, const Child& row)
{
    switch (row.kind) {
    case Child::Kind::rows:
        return build_children(parent, row.rows);
    case Child::Kind::property:
        return build_property(parent, row);
    case Child::Kind::command:
        return add_command(parent, row.label, row.command) != nullptr;
    case Child::Kind::group:
        node* added = add_group(parent, row.label, row.group_handler);
        return added && build_children(added, row.rows);
    }
    return false;
}

bool announce(const node* instance)
{
    if (report_new_tag(instance->node_tag))
        return true;
    puts("Too many groups added in this action");
    return false;
}

} // namespace

bool build_children(node* parent, schema::Rows rows)
{
    for (const Child& row : std::span(rows.first, rows.count))
        if (!build_row(parent, row))
            return false;
    return true;
}

node* build_instance(const schema::Class& of, node* parent, const Origin& origin)
{
    node* instance = add_instance(parent, {of.name, of.help}, of.group_handler, of.max_instance);
    if (instance && build_children(instance, of.children) && record_origin(instance, origin) && announce(instance))
        return instance;
    _delete_node(instance);
    return nullptr;
}

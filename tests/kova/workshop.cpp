/*
 * Constant tables describe a workshop and a tool, and build_instance turns them into nodes below
 * ROOT. The commands and the group's refresh lead back into static members of Workshop, through
 * which a test sees what arrived and decides what happens. The fixture builds Workshop0 before
 * each test, and start_afresh builds it again after a restart of the library.
 */
#include "tests/kova/workshop.h"

#include "kova-backend/hm_data/handlers/internal.h"

using namespace schema;

namespace {

KOVA_status_t do_AddTool(node* context, node* command, Params params)
{
    // Only as many slots are copied as the command declares, so surplus arguments never show up
    // here.
    Workshop::received.assign(params, params + command->u.act->params.size());
    node* tool = build_instance(tool_class, context, {context, command, params});
    // The name passes through "%s" because it is a caller's text and may itself contain percent
    // signs.
    return set_prop_val(tool, "Name", "%s", params[0]);
}

KOVA_status_t do_Run(node* context, node*, Params)
{
    // Calling an empty std::function throws std::bad_function_call, so a test sets on_run before
    // it runs this command.
    return Workshop::on_run(context);
}

KOVA_status_t group_Workshop(node* group)
{
    return Workshop::on_run(group);
}

constexpr Child tool_rows[] = {
    string("Name", read_only, {1, 8}, "", handle_internal_property, "The tool's name."),
    string("Note", settable, {0, 255}, "new", handle_internal_property, "A note."),
};

constexpr Child site_rows[] = {
    ip_address("Address", settable, {7, 39}, "", handle_internal_property, "Its address."),
    only_if(false, string("Absent", settable, {0, 1}, "", nullptr, "Never built.")),
};

constexpr Parameter add_tool_params[] = {
    string_param("Name", required, {1, 8}, "The tool's name."),
    integer_param("Weight", optional, {1, 99}, "Its weight."),
    list_param("Grip", optional, {4, 5}, "Left,Right", "Its grip."),
};

constexpr Child command_rows[] = {
    command("AddTool", do_AddTool, add_tool_params, "Adds a tool."),
    command("Run", do_Run, "Runs what the test wants."),
    command("Idle", nullptr, "Has no handler."),
};

// The rows without a handler, and the command without one, let tests reach those cases.
constexpr Child workshop_rows[] = {
    string("Owner", read_only, {1, 8}, "nobody", nullptr, "The owner."),
    integer("Benches", settable, {0, 255}, "1", handle_internal_property, "The number of benches."),
    string("Motto", settable, {2, 4}, "", nullptr, "Has no handler."),
    fixed_group("Site", site_rows, "Where it is."),
    including(command_rows),
};

} // namespace

// A constexpr object has internal linkage by default; the extern declarations in the header are
// what make these two visible to the tests.
constexpr Class workshop_class{"Workshop", 16, workshop_rows, "A workshop.", group_Workshop};
constexpr Class tool_class{"Tool", max_tools, tool_rows, "A tool."};

Workshop::Workshop()
{
    // The vector is static and would otherwise still hold what the test before had received.
    received.clear();
    build_instance(workshop_class, &ROOT, {});
}

void Workshop::start_afresh()
{
    library.restart();
    build_instance(workshop_class, &ROOT, {});
}

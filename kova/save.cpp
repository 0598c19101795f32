// Writing the save text. Reading a property runs its handler, which may delete groups, so the walks hold references.
#include "kova/creation_record.h"
#include "kova/public_call.h"
#include "kova/save_text.h"
#include "kova_persist.h"

namespace {

Value path_of(const node* n)
{
    if (n->parent == n)
        return n->node_name;
    Value path = path_of(n->parent);
    path.append_format("/%s", display_name(n).c_str());
    return path;
}

// One line, which is written only when a replay would read the same fields from it.
class Line {
public:
    explicit Line(const char* keyword) : text_(keyword) {}

    Line& field(std::string_view value)
    {
        sound_ &= value.find(save_separator) == std::string_view::npos && !contains(value, "\n");
        text_.append_format("%c", save_separator);
        text_.append(value);
        return *this;
    }

    void write(FILE* stream) const
    {
        if (sound_)
            fprintf(stream, "%s\n", text_.c_str());
    }

private:
    // The keyword, three paths and the parameters.
    Text<(1 + 3 + KOVA_MAX_PARAMS) * KOVA_VALUE_SIZE> text_;
    bool sound_ = true;
};

// The slots past a command's own keep the client's mark for an absent parameter.
bool is_filled(const char* slot)
{
    return slot[0] != '\0' && slot[0] != KOVA_PARAM_ABSENT;
}

// Stops early when the child in hand is deleted and so was the one after it.
template <typename Visit>
void for_each_child(node* parent, Visit visit)
{
    for (node* child = first_child(parent); child;) {
        const NodeRef current(child);
        const NodeRef next(next_child(child));
        visit(child);
        child = current.get() ? next_child(child) : next.get();
    }
}

} // namespace

KOVA_status_t get_full_path(const node* n, char* path)
{
    if (!n || !path)
        return KOVA_STATUS_FAILURE;
    copy_value(path, path_of(n));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t enumerate_nodes(node** nodes, size_t capacity, node* start)
{
    const auto found = persistent_nodes(start);
    if (!found || !nodes)
        return KOVA_STATUS_FAILURE;
    for (node* n : *found)
        if (const uint32_t priority = creation_record(n)->priority; priority <= capacity)
            nodes[priority - 1] = n;
    return KOVA_STATUS_SUCCESS;
}

void dump_group(node* group, FILE* stream)
{
    const std::optional<Origin> origin = origin_of(group);
    if (!origin)
        return;
    Line line(group_keyword);
    line.field(path_of(group)).field(path_of(origin->context)).field(path_of(origin->action));
    for (int slot = 0; slot < KOVA_MAX_PARAMS && is_filled(origin->params[slot]); ++slot)
        line.field(origin->params[slot]);
    line.write(stream);
}

void dump_properties(node* group, FILE* stream, int flags)
{
    const PublicCall call;
    for_each_child(group, [&](node* child) {
        if (child->node_type != KOVA_NODE_PROPERTY || !(child->u.prop->flag & flags))
            return;
        const Value path = path_of(child);
        Value value;
        if (KOVA_get_property_val(group->node_tag, child->node_tag, value.data(), KOVA_VALUE_SIZE) ==
            KOVA_STATUS_SUCCESS)
            Line(property_keyword).field(path).field(value).write(stream);
    });
}

void dump_node(node* n, FILE* stream, int flags)
{
    const PublicCall call;
    if (n && n->node_type == KOVA_NODE_LINK) {
        Line line(link_keyword);
        line.field(n->node_name).field(path_of(n->parent)).field(path_of(n->u.symlink->link_node)).write(stream);
    } else if (is_instance(n)) {
        // An instance has properties only once its command has run.
        dump_group(n, stream);
        dump_properties(n, stream, flags);
    } else {
        const NodeRef group(n);
        dump_properties(n, stream, flags);
        dump_group(group.get(), stream);
    }
}

void dump_static_groups(node* group, FILE* stream, int flags)
{
    const PublicCall call;
    const NodeRef start(group);
    if (const persistency* record = creation_record(group); record && record->priority == 0)
        dump_properties(group, stream, flags);
    for_each_child(start.get(), [&](node* child) {
        if (child->node_type == KOVA_NODE_GROUP && !origin_of(child))
            dump_static_groups(child, stream, flags);
    });
}

KOVA_status_t save_node(node* start, FILE* stream, int flags)
{
    const PublicCall call;
    const auto nodes = persistent_nodes(&ROOT);
    if (!start || !stream || !nodes)
        return KOVA_STATUS_FAILURE;
    Array<NodeRef> created;
    for (const node* n : *nodes)
        if (!created.push_back(n))
            return KOVA_STATUS_FAILURE;

    const NodeRef static_start(start);
    for (const NodeRef& n : created)
        dump_node(n.get(), stream, flags);
    dump_static_groups(static_start.get(), stream, flags);
    return call.answer(fflush(stream) == 0 && !ferror(stream) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE);
}

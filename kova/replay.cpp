// Reading a save text and carrying it out.
#include "kova/hierarchy.h"
#include "kova/memory.h"
#include "kova/public_call.h"
#include "kova/save_text.h"
#include "kova_persist.h"

#include <algorithm>

namespace {

constexpr size_t first_line_buffer_size = 250;

// The positions of the fields in each kind of line. The keyword is at 0.
enum GroupField { group_context = 2, group_command, group_first_param };
enum PropertyField { property_path = 1, property_value };
enum LinkField { link_name = 1, link_parent, link_destination };

using Fields = std::span<const std::string_view>;

node* node_at(std::string_view path, int type)
{
    node* found = get_node(KOVA_ROOT_TAG);
    const size_t first_slash = path.find('/');
    if (first_slash == std::string_view::npos)
        return path == ROOT.node_name ? found : nullptr;
    return internal_get_node_below(found, slice(path, first_slash + 1), type);
}

void replay_group(Fields fields)
{
    node* context = follow_links(node_at(fields[group_context], KOVA_NODE_GROUP));
    node* command = follow_links(node_at(fields[group_command], KOVA_NODE_ACTION));
    if (!context || !command || command->node_type != KOVA_NODE_ACTION || !command->u.act->func)
        return;
    char params[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {};
    for (size_t i = group_first_param; i < fields.size(); ++i)
        copy_value(params[i - group_first_param], fields[i]);
    command->u.act->func(context, command, params);
}

void replay_property(Fields fields)
{
    node* property = follow_links(node_at(fields[property_path], KOVA_NODE_PROPERTY));
    call_property_handler(property, Value(fields[property_value]).data(), op_set);
}

void replay_link(Fields fields)
{
    create_link(follow_links(node_at(fields[link_parent], KOVA_NODE_GROUP)), fields[link_name],
                node_at(fields[link_destination], KOVA_NODE_GROUP));
}

void replay_line(std::string_view line)
{
    std::string_view storage[group_first_param + static_cast<size_t>(KOVA_MAX_PARAMS)];
    const Fields fields(storage, std::min(split_into(line, save_separator, storage), std::size(storage)));
    if (fields[0] == group_keyword && fields.size() > group_command)
        replay_group(fields);
    else if (fields[0] == property_keyword && fields.size() > property_value)
        replay_property(fields);
    else if (fields[0] == link_keyword && fields.size() > link_destination)
        replay_link(fields);
}

} // namespace

node* internal_get_node_path(const char* path, int type)
{
    return path ? node_at(path, type) : nullptr;
}

int kova_get_line(FILE* stream, char* buffer, size_t size)
{
    const off_t start = ftello(stream);
    for (size_t length = 0; length + 1 < size; ++length) {
        const int c = fgetc(stream);
        if (c == EOF)
            return KOVA_LINE_END_OF_FILE;
        buffer[length] = c == '\n' ? '\0' : static_cast<char>(c);
        if (c == '\n')
            return KOVA_LINE_READ;
    }

    // In a stream that cannot be set back, the rest of the line would be taken for a line of its own.
    return fseeko(stream, start, SEEK_SET) == 0 ? KOVA_LINE_TOO_LONG : KOVA_LINE_END_OF_FILE;
}

int kova_split(char* text, char separator)
{
    if (!text)
        return 0;
    int fields = 1;
    for (; *text != '\0'; ++text) {
        if (*text == separator) {
            *text = '\0';
            ++fields;
        }
    }
    return fields;
}

KOVA_status_t restore_hm(FILE* stream)
{
    const PublicCall call;
    if (!stream)
        return KOVA_STATUS_FAILURE;
    for (Buffer line(first_line_buffer_size); line;) {
        const int result = kova_get_line(stream, line.chars(), line.size());
        if (result == KOVA_LINE_END_OF_FILE)
            return call.answer(feof(stream) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE);
        if (result == KOVA_LINE_TOO_LONG)
            line = Buffer(2 * line.size());
        else
            replay_line(line.chars());
    }
    return KOVA_STATUS_FAILURE;
}

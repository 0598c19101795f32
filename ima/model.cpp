// The steps of a walk. Apart from starting, stopping and the last status, all calls into the library are made here.
#include "ima/model.h"

#include "ima/codeset.h"
#include "ima/trace.h"

#include <algorithm>
#include <cstring>

namespace ima {
namespace {

// Turns the steps of a walk into guarded library calls: while the walk is ok, a step calls the
// library and notes the result, so the first failure sticks and later steps fall through. Nodes
// are found from a parent and a name, and a command copies its parameters into a block of its own
// before it runs. Nodes hold a pointer to their walk, so the walk must outlive them.
constexpr int result_not_found = -1;

// The library and its handlers write into the block, so each command gets a new one.
struct ParameterBlock {
    // Slots beyond KOVA_MAX_PARAMS are dropped, and a longer text is cut to KOVA_VALUE_SIZE - 1
    // characters. The zero-filled array supplies the terminator, since strncpy writes none when it
    // cuts.
    explicit ParameterBlock(Slots given)
    {
        for (size_t i = 0; i < std::min(given.size(), std::size(slots)); ++i)
            strncpy(slots[i], given.begin()[i].text, KOVA_VALUE_SIZE - 1);
    }

    char slots[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {};
};

} // namespace

IMA_STATUS ErrorCheck(int result)
{
    if (result == result_not_found)
        return IMA_ERROR_OBJECT_NOT_FOUND;
    if (result != KOVA_STATUS_FAILURE)
        return static_cast<IMA_STATUS>(result);
    ppdebug("in Error check and failed in KOVA\n");
    return IMA_ERROR_INVALID_PARAMETER;
}

Node Node::parent() const
{
    Node found = *this;
    if (ok())
        note(KOVA_get_parent_tag(tag_, &found.tag_));
    return found;
}

Node Node::child(const char* name, KOVA_node_type type) const
{
    Node found = *this;
    if (ok())
        note(KOVA_get_node_tag(tag_, name, &found.tag_, type));
    return found;
}

Command Node::command(const char* name) const
{
    // A failed lookup is noted in the walk that the group shares, so a later attempt stops at its
    // ok() check and never uses this tag.
    return {*this, child(name, KOVA_NODE_ACTION).tag()};
}

Text Node::name() const
{
    Text text;
    if (ok())
        note(KOVA_get_node_name(tag_, text.buffer().data(), KOVA_NODE_GROUP));
    return text;
}

int Node::instance_number(std::string_view class_name) const
{
    // A name of another class, or one without its number, must not pass for instance 0.
    const Text own_name = name();
    // The view points into own_name, so that must stay a named local. For class "Session",
    // "Session12" leaves "12"; "Session" leaves nothing and "Session1a" a letter, so both note a
    // failure.
    std::string_view digits = own_name;
    if (!digits.starts_with(class_name))
        digits = {};
    else
        digits.remove_prefix(class_name.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        note(KOVA_STATUS_FAILURE);
    return static_cast<int>(Text(digits).number());
}

void Node::refresh() const
{
    if (ok())
        note(KOVA_refresh_group(tag_));
}

KOVA_status_t Command::attempt(Slots slots) const
{
    if (!group_.ok())
        return group_.walk().result();
    ParameterBlock block(slots);
    return KOVA_do_action(group_.tag(), tag_, block.slots, nullptr);
}

Instances::Instances(Node parent, const char* class_name, Failure failure) : walk_(parent.walk())
{
    if (!parent.ok())
        return;

    int numbers[KOVA_MAX_INSTANCES];
    int count = 0;
    KOVA_status_t result = KOVA_get_valid_instances(parent.tag(), class_name, numbers, &count);
    // After a failed listing the span is empty, so count is not relied on and result still holds
    // the failure for the check below.
    for (const int number : std::span(numbers, result == KOVA_STATUS_SUCCESS ? count : 0)) {
        const Text name = formatted("%s%d", class_name, number);
        result = KOVA_get_node_tag(parent.tag(), name.c_str(), &tags_[count_], KOVA_NODE_GROUP);
        if (result == KOVA_STATUS_SUCCESS)
            ++count_;
    }
    if (failure == Failure::ends_the_walk)
        walk_.note(result);
}

Text GetKovaPropertyVal(Node group, const char* property)
{
    const Node found = group.child(property, KOVA_NODE_PROPERTY);
    Text value;
    if (found.ok())
        found.note(KOVA_get_property_val(group.tag(), found.tag(), value.buffer().data(), Text::size));
    // A failed read may have left something in the buffer, so the text is handed back only while
    // the walk is ok.
    return found.ok() ? value : Text{};
}

Text GetKovaVal(Node parent, const char* group, const char* property)
{
    return GetKovaPropertyVal(parent.group(group), property);
}

void SetKovaPropertyVal(Node parent, const char* group, const char* property, Text value)
{
    const Node holder = parent.group(group);
    const Node found = holder.child(property, KOVA_NODE_PROPERTY);
    // The text was passed by value, so the library gets a writable buffer that is not the
    // caller's.
    if (found.ok())
        found.note(KOVA_set_property_val(holder.tag(), found.tag(), value.buffer().data(), Text::size));
}

Text narrow(Node node, const IMA_WCHAR* wide)
{
    Text text;
    if (node.ok())
        node.note(Sample_Iscsi_ToUtf8(text.buffer(), wide));
    return text;
}

void widen(Node node, const Text& text, std::span<IMA_WCHAR> wide)
{
    if (node.ok())
        node.note(Sample_Iscsi_ToWide(wide, text.c_str()));
}

void read_wide(Node group, const char* property, std::span<IMA_WCHAR> wide)
{
    // After a failed read, widen finds the walk ended and leaves the wide buffer untouched.
    widen(group, GetKovaPropertyVal(group, property), wide);
}

} // namespace ima

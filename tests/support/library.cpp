/*
 * Resolves slash-separated paths to the library's numeric tags, passes them to the KOVA interface
 * and packs what comes back into a Result. The lookups at the top walk the model down from the
 * root, and the public methods build on them. A path that names no node throws, while a read,
 * write or command that the library refuses is handed back in its Result for the test to judge.
 * Opening and closing are paired through one flag, which also covers an open that fails.
 */
#include "tests/support/library.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// The KOVA call is written as the argument, so it has finished before the body runs, and the last
// status is fetched with no other call in between.
Result result_of(KOVA_status_t status)
{
    Result result{.status = status};
    char message[KOVA_MESSAGE_SIZE] = {};
    KOVA_get_last_status(&result.last_status, message);
    result.message = message;
    return result;
}

std::optional<node_tag_t> find(const std::string& path)
{
    // An empty path gives no names, so the loop is skipped and the root itself is found.
    node_tag_t tag = KOVA_ROOT_TAG;
    std::istringstream names(path);
    // Each pass uses the tag as the parent and then overwrites it with the child: "Tidewell0/OEM"
    // finds Tidewell0 below the root, then OEM below Tidewell0.
    for (std::string name; std::getline(names, name, '/');)
        if (KOVA_get_node_tag(tag, name.c_str(), &tag, KOVA_NODE_ANY) != KOVA_STATUS_SUCCESS)
            return std::nullopt;
    return tag;
}

node_tag_t found(std::optional<node_tag_t> tag, const std::string& path)
{
    if (!tag)
        throw std::invalid_argument("the model has no " + path);
    return *tag;
}

// A property or a command with its group. A command may share its name with a property or a group beside it.
struct Member {
    node_tag_t group;
    node_tag_t tag;
};

// Unlike `find`, looks up the last name by the wanted type, which tells a command from a property
// of the same name.
Member member(const std::string& path, KOVA_node_type type)
{
    // "Tidewell0/OEM/OEMSerialNumber" splits into "Tidewell0/OEM" and "OEMSerialNumber". Without a
    // slash the position is npos, which wraps to 0 when 1 is added, so the whole path is the name
    // and the group is the root.
    const size_t slash = path.rfind('/');
    const std::string group_path = slash == std::string::npos ? "" : path.substr(0, slash);
    Member result{.group = found(find(group_path), group_path)};
    if (KOVA_get_node_tag(result.group, path.substr(slash + 1).c_str(), &result.tag, type) != KOVA_STATUS_SUCCESS)
        found(std::nullopt, path);
    return result;
}

// The tag does not say what kind of node it belongs to, so the kinds are tried until the library
// accepts one.
std::string name_of(node_tag_t tag)
{
    char name[KOVA_NAME_SIZE] = {};
    for (const KOVA_node_type type : {KOVA_NODE_GROUP, KOVA_NODE_PROPERTY, KOVA_NODE_ACTION, KOVA_NODE_LINK})
        if (KOVA_get_node_name(tag, name, type) == KOVA_STATUS_SUCCESS)
            return name;
    throw std::invalid_argument("no node has the tag " + std::to_string(tag));
}

// Clearing the slot first and leaving its last byte alone keeps the text zero-terminated. Longer
// text is cut without notice.
void fill_slot(char (&slot)[KOVA_VALUE_SIZE], const std::string& text)
{
    std::memset(slot, 0, sizeof slot);
    text.copy(slot, sizeof slot - 1);
}

} // namespace

std::ostream& operator<<(std::ostream& stream, const Result& result)
{
    stream << "status " << result.status << ", last status " << result.last_status;
    return result.message.empty() ? stream : stream << " (" << result.message << ")";
}

Library::Library(Host& /*host*/)
{
    open();
}

Library::~Library()
{
    close();
}

void Library::open()
{
    const Result result = result_of(KOVA_init());
    is_open_ = static_cast<bool>(result);
    // When this throws from the constructor the destructor does not run, and after a failed
    // restart the flag is false, so a failed init is not followed by an exit.
    if (!is_open_)
        throw std::runtime_error("the library did not open: " + testing::PrintToString(result));
}

void Library::close()
{
    if (std::exchange(is_open_, false)) {
        EXPECT_EQ(KOVA_exit(), KOVA_STATUS_SUCCESS);
    }
}

void Library::restart()
{
    close();
    open();
}

Result Library::read(const std::string& property) const
{
    const auto [group, tag] = member(property, KOVA_NODE_PROPERTY);
    char value[KOVA_VALUE_SIZE] = {};
    Result result = result_of(KOVA_get_property_val(group, tag, value, sizeof value));
    result.value = value;
    return result;
}

std::string Library::get(const std::string& property) const
{
    const Result result = read(property);
    return result ? result.value : "<" + testing::PrintToString(result) + ">";
}

Result Library::set(const std::string& property, const std::string& value) const
{
    const auto [group, tag] = member(property, KOVA_NODE_PROPERTY);
    char buffer[KOVA_VALUE_SIZE];
    fill_slot(buffer, value);
    return result_of(KOVA_set_property_val(group, tag, buffer, sizeof buffer));
}

Result Library::run(const std::string& command, const Parameters& parameters) const
{
    const auto [group, tag] = member(command, KOVA_NODE_ACTION);
    const auto declared = std::make_unique<KOVA_param_info>();
    KOVA_get_param_info(tag, declared.get());

    char slots[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE];
    // Marks every slot absent first, so that only the named parameters differ below.
    for (auto& slot : slots)
        fill_slot(slot, {KOVA_PARAM_ABSENT});
    for (const auto& [name, value] : parameters) {
        // The library takes values by position, so a name is turned into its index among the
        // declared parameters. A name given twice keeps its later value.
        int slot = 0;
        while (slot < declared->param_count && name != declared->params[slot].param_name)
            ++slot;
        if (slot == declared->param_count)
            throw std::invalid_argument(command + " has no parameter " + name);
        fill_slot(slots[slot], value);
    }

    std::vector<node_tag_t> new_tags(KOVA_MAX_NEW_TAGS);
    Result result = result_of(KOVA_do_action(group, tag, slots, new_tags.data()));
    // The vector starts as zeros, so the first zero ends the new tags. If there is none, all of
    // them are kept.
    result.new_tags.assign(new_tags.begin(), std::ranges::find(new_tags, 0));
    return result;
}

void Library::refresh(const std::string& group) const
{
    EXPECT_EQ(KOVA_refresh_group(tag(group)), KOVA_STATUS_SUCCESS);
}

bool Library::has(const std::string& path) const
{
    return find(path).has_value();
}

node_tag_t Library::tag(const std::string& path) const
{
    return found(find(path), path);
}

std::string Library::path_of(node_tag_t tag) const
{
    if (tag == KOVA_ROOT_TAG)
        return "";
    const std::string name = name_of(tag);
    // Starting at the root means that a lookup that writes no parent ends the climb with the bare
    // name.
    node_tag_t parent = KOVA_ROOT_TAG;
    KOVA_get_parent_tag(tag, &parent);
    return parent == KOVA_ROOT_TAG ? name : path_of(parent) + "/" + name;
}

std::vector<std::string> Library::children(const std::string& group, KOVA_child_selector selector) const
{
    std::vector<node_tag_t> tags(KOVA_MAX_CHILDREN);
    // Goes in as the room in `tags` and comes back as the number of children.
    int count = KOVA_MAX_CHILDREN;
    EXPECT_EQ(KOVA_get_child_tags(tag(group), tags.data(), &count, selector), KOVA_STATUS_SUCCESS) << group;

    std::vector<std::string> names(count);
    std::transform(tags.begin(), tags.begin() + count, names.begin(), name_of);
    return names;
}

std::vector<std::string> Library::instances(const std::string& group, const std::string& class_name) const
{
    std::vector<int> numbers(KOVA_MAX_INSTANCES);
    int count = 0;
    if (KOVA_get_valid_instances(tag(group), class_name.c_str(), numbers.data(), &count) != KOVA_STATUS_SUCCESS)
        return {};

    // At the root no slash is put in front, since `find` would take it for an empty first name.
    // Numbers 0 and 2 of class "Tidewell" give "Tidewell0" and "Tidewell2".
    const std::string prefix = group.empty() ? class_name : group + "/" + class_name;
    std::vector<std::string> paths(count);
    std::transform(numbers.begin(), numbers.begin() + count, paths.begin(),
                   [&](int number) { return prefix + std::to_string(number); });
    return paths;
}

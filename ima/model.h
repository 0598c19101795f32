// Walking the KOVA model: finding nodes, reading and writing properties, and running commands.
//
// Every node belongs to a walk, which remembers its first failure. From then on no step of that walk reaches the
// library: lookups find nothing, reads give the empty text, loops over instances end, and nothing is written or run.
// So an entry point is written as its plain sequence of steps, and returns the walk's status. Steps that may fail
// without ending the call are taken in a walk of their own.
#pragma once

#include "ima/text.h"

#include <initializer_list>

namespace ima {

// The IMA status for a result of the library. IMA statuses pass unchanged.
IMA_STATUS ErrorCheck(int result);

class Node;
class Command;

class Walk {
public:
    Walk() = default;
    Walk(const Walk&) = delete;

    Node at(node_tag_t tag);

    // Takes a result of the library or an IMA status. Success, and any failure but the first, change nothing.
    void note(int result) { result_ = result_ != KOVA_STATUS_SUCCESS ? result_ : result; }

    bool ok() const { return result_ == KOVA_STATUS_SUCCESS; }
    int result() const { return result_; }
    IMA_STATUS status() const { return ErrorCheck(result_); }

private:
    int result_ = KOVA_STATUS_SUCCESS;
};

class Node {
public:
    Node(Walk& walk, node_tag_t tag) : walk_(&walk), tag_(tag) {}

    node_tag_t tag() const { return tag_; }
    Walk& walk() const { return *walk_; }

    // Whether every step of the walk has succeeded so far.
    bool ok() const { return walk_->ok(); }
    void note(int result) const { walk_->note(result); }

    Node parent() const;
    Node child(const char* name, KOVA_node_type type) const;
    Node group(const char* name) const { return child(name, KOVA_NODE_GROUP); }
    Command command(const char* name) const;

    // These three are for groups.
    Text name() const;
    int instance_number(std::string_view class_name) const;
    void refresh() const;

private:
    Walk* walk_;
    node_tag_t tag_;
};

inline Node Walk::at(node_tag_t tag)
{
    return {*this, tag};
}

// One parameter of a command: a text, or `absent`.
struct Slot {
    constexpr Slot(const char* given) : text(given) {}
    Slot(const Text& given) : text(given.c_str()) {}

    const char* text;
};

inline constexpr char absent[] = {KOVA_PARAM_ABSENT, '\0'};

// In the command's declared order. The slots after the last one read as empty texts.
using Slots = std::initializer_list<Slot>;

class Command {
public:
    Command(Node group, node_tag_t tag) : group_(group), tag_(tag) {}

    void run(Slots slots = {}) const { group_.note(attempt(slots)); }

    // Gives the command's result in place of noting it, and leaves the library's last status to be read.
    KOVA_status_t attempt(Slots slots = {}) const;

private:
    Node group_;
    node_tag_t tag_;
};

// The instances of one class under one parent, as they were when they were gathered.
class Instances {
public:
    struct Iterator {
        const Instances& all;
        size_t index;

        Node operator*() const { return all[index]; }
        void operator++() { ++index; }
        bool operator!=(const Iterator& end) const { return index != end.index && all.walk_.ok(); }
    };

    enum class Failure { ends_the_walk, gives_none };

    Instances(Node parent, const char* class_name, Failure failure);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Node operator[](size_t index) const { return walk_.at(tags_[index]); }
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, count_}; }

private:
    Walk& walk_;
    size_t count_ = 0;
    node_tag_t tags_[KOVA_MAX_INSTANCES];
};

inline Instances Kova_Get_Child_Tags(Node parent, const char* class_name)
{
    return {parent, class_name, Instances::Failure::ends_the_walk};
}

inline Instances instances_if_any(Node parent, const char* class_name)
{
    return {parent, class_name, Instances::Failure::gives_none};
}

// The target of a portal, a session or a LUN.
inline Node Get_Target_tag(Node member)
{
    return member.parent();
}

Text GetKovaPropertyVal(Node group, const char* property);
Text GetKovaVal(Node parent, const char* group, const char* property);
void SetKovaPropertyVal(Node parent, const char* group, const char* property, Text value);

// The conversions between wide strings and texts, as steps of a node's walk.
Text narrow(Node node, const IMA_WCHAR* wide);
void widen(Node node, const Text& text, std::span<IMA_WCHAR> wide);
void read_wide(Node group, const char* property, std::span<IMA_WCHAR> wide);

} // namespace ima

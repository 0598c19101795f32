// An adapter with so much configured on it that every class of the model that its chip knows has an instance.
#pragma once

#include "tests/support/iscsi.h"

// The function's own address, and that of a neighbour which answers.
inline constexpr char own_address[] = "192.0.2.5";
inline constexpr char neighbour_address[] = "192.0.2.1";
inline constexpr char subnet_mask[] = "255.255.255.0";

struct PopulatedHost {
    explicit PopulatedHost(ChipKind chip);

    // The paths of all groups, each before those below it. ROOT's is empty.
    std::vector<std::string> groups() const;

    // The same, with only the first instance of each class.
    std::vector<std::string> one_group_of_each_kind() const;

    // A group's path with "<n>" in place of each instance's number.
    std::string kind_of(const std::string& group) const;

    Host host;
    Library library;
};

inline std::string child_path(const std::string& group, const std::string& name)
{
    return group.empty() ? name : group + "/" + name;
}

// What the library says of a property or a command. A command may share its name with another child of its group.
node_tag_t member_tag(const Library& library, const std::string& group, const std::string& name, KOVA_node_type type);
KOVA_node_info description_of(node_tag_t tag);
std::vector<KOVA_param> parameters_of(node_tag_t command);

// The values of a list. Those of a property are the one thing that no public call tells.
std::vector<std::string> listed_values(const KOVA_param& parameter);
std::vector<std::string> listed_values(node_tag_t property);

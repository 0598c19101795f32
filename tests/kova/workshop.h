// A small model of the tests' own, built below ROOT on a host without adapters: workshops that hold tools.
#pragma once

#include "kova-backend/hm_data/builder.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <functional>

#include <gmock/gmock.h>

using Names = std::vector<std::string>;

extern const schema::Class workshop_class;
extern const schema::Class tool_class;

inline constexpr int max_tools = 4;

// Starts with Workshop0. Its command AddTool builds a Tool, and Run and the group's refresh call `on_run`.
class Workshop : public testing::Test {
public:
    static inline std::function<KOVA_status_t(node* context)> on_run;

    // The declared slots that the last AddTool received.
    static inline Names received;

protected:
    Workshop();

    node* at(const std::string& path) const { return get_node(library.tag(path)); }
    node* add_tool() const { return build_instance(tool_class, at("Workshop0"), {}); }
    void start_afresh();

    Host host{std::vector<sim::Board>{}};
    Library library{host};
};

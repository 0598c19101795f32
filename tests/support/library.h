// A client of the KOVA library that names nodes by their paths below ROOT, such as "Tidewell0/OEM/OEMSerialNumber".
// It uses only the public interface.
#pragma once

#include "kova_api.h"

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

class Host;

// What a call returned, and the last status that it left.
struct Result {
    KOVA_status_t status = KOVA_STATUS_SUCCESS;
    KOVA_status_t last_status = KOVA_STATUS_SUCCESS;
    std::string message;              // of the last status
    std::string value;                // of a read
    std::vector<node_tag_t> new_tags; // of a command

    // Compares the two statuses: `EXPECT_EQ(library.set(...), failure(KOVA_STATUS_NOT_SUPPORTED))`.
    bool operator==(const Result& other) const { return status == other.status && last_status == other.last_status; }

    // Whether the call returned 0, whatever the last status: `ASSERT_TRUE(library.run(...))`.
    explicit operator bool() const { return status == KOVA_STATUS_SUCCESS; }
};

std::ostream& operator<<(std::ostream& stream, const Result& result);

inline Result ok(KOVA_status_t last_status = KOVA_STATUS_SUCCESS)
{
    return {KOVA_STATUS_SUCCESS, last_status};
}

inline Result failure(KOVA_status_t last_status = KOVA_STATUS_SUCCESS)
{
    return {KOVA_STATUS_FAILURE, last_status};
}

// A command's parameters by name. Those that are not named are absent.
using Parameters = std::vector<std::pair<std::string, std::string>>;

// Keeps the library open for as long as it lives. A path that names no node throws, which fails the test.
class Library {
public:
    explicit Library(Host& host);
    Library(const Library&) = delete;
    ~Library();

    // Closes the library and opens it again, as a new process would find it.
    void restart();

    Result read(const std::string& property) const;
    Result set(const std::string& property, const std::string& value) const;
    Result run(const std::string& command, const Parameters& parameters = {}) const;
    void refresh(const std::string& group) const;

    // The value of a property, or a description of the failure in angle brackets.
    std::string get(const std::string& property) const;

    bool has(const std::string& path) const;
    node_tag_t tag(const std::string& path) const;
    std::string path_of(node_tag_t tag) const;

    // The names of a group's children, in the model's order.
    std::vector<std::string> children(const std::string& group,
                                      KOVA_child_selector selector = KOVA_SELECT_GROUPS) const;

    // The paths of a class's instances below a group.
    std::vector<std::string> instances(const std::string& group, const std::string& class_name) const;

private:
    void open();
    void close();

    bool is_open_ = false;
};

// For the tests of the commands that save something to a file.
#pragma once

#include "tests/support/host.h"
#include "tests/support/library.h"

// Large contents are compared with EXPECT_TRUE, so that a failure does not print them.
inline std::string as_text(std::span<const uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What a dump has left in its file's folder under names that start with the file's.
inline std::vector<std::string> left_beside(const Host& host, const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1) + ".";
    std::vector<std::string> left;
    for (const std::string& found : host.files.list(path.substr(0, slash)))
        if (found.starts_with(name))
            left.push_back(found);
    return left;
}

// A full disk shows in a write, or only when the file is closed.
inline constexpr uint32_t full_disk_calls[] = {user::file_write, user::file_close};

inline void fill_disk(uint32_t calls, const std::string& path)
{
    Host::user().clear_faults();
    Host::user().inject({.calls = calls, .subject = path, .times = user::Fault::always, .error = ENOSPC});
}

// Makes the firmware's next answer to a command claim `word` at an offset of its payload.
inline void falsify_answer(Host& host, Opcode opcode, size_t offset, uint32_t word, int skip = 0)
{
    host.firmware().inject({.opcode = opcode, .skip = skip, .tamper = [=](sim::Command& command) {
                                std::memcpy(&command.payload[offset], &word, sizeof word);
                            }});
}

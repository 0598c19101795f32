// The captured kernel log.
#pragma once

#include "platform/kernel/clock.h"
#include "vmk/log.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

struct LogLine {
    Duration time;
    vmk_LogUrgency urgency;
    std::string text; // as written, line end included
};

class Log {
public:
    // Only the latest lines are kept.
    static constexpr size_t capacity = 100'000;

    std::vector<LogLine> lines() const;
    std::string text() const;
    // The number of lines that hold the text.
    size_t count(std::string_view part) const;
    bool contains(std::string_view part) const { return count(part) != 0; }
    void clear();

    // Shows messages up to this level, whatever their component's own.
    void show_up_to(int level) { shown_level_ = level; }
    int shown_level() const { return shown_level_; }
    // Copies every line to standard error. The environment variable NRV_KERNEL_LOG turns this on from the start.
    void echo(bool on) { echo_ = on; }

    void add(LogLine line);

private:
    mutable std::mutex mutex_;
    std::deque<LogLine> lines_;
    std::atomic<int> shown_level_ = 0;
    std::atomic<bool> echo_ = false;
};

} // namespace kernel

// The kernel log: its components, and the capture of its lines.
#include "platform/kernel/log.h"

#include "platform/kernel/machine.h"

#include <algorithm>
#include <cstdio>

using namespace kernel;

// Keeps the latest log lines in memory for the host to search, and implements the platform's log
// calls on top. A message with a level must pass the test in vmk_VLogLevel; record then formats
// it, and Log::add stores it and echoes it if asked. Components are ledger records that carry a
// name and a level. The Log's mutex guards the lines, while the levels and the echo switch are
// atomic and can change while threads log.
struct vmk_LogComponentRecord {
    static constexpr auto kind = Resource::log_component;
    std::string name;
    std::atomic<int32_t> level;
};

void Log::add(LogLine line)
{
    // Written before the mutex is taken, so slow output does not hold up other threads; echoed
    // lines may therefore come in another order than the stored ones. The added line end goes to
    // the echo only.
    if (echo_) {
        const std::chrono::duration<double> seconds = line.time;
        std::fprintf(stderr, "[%12.6f] %s%s", seconds.count(), line.text.c_str(),
                     line.text.ends_with('\n') ? "" : "\n");
    }
    const std::lock_guard guard{mutex_};
    if (lines_.size() == capacity)
        lines_.pop_front();
    lines_.push_back(std::move(line));
}

std::vector<LogLine> Log::lines() const
{
    const std::lock_guard guard{mutex_};
    return {lines_.begin(), lines_.end()};
}

std::string Log::text() const
{
    const std::lock_guard guard{mutex_};
    std::string text;
    // Nothing is put between lines: a message without a line end runs into the next.
    for (const LogLine& line : lines_)
        text += line.text;
    return text;
}

size_t Log::count(std::string_view part) const
{
    const std::lock_guard guard{mutex_};
    // A line that holds the part twice counts once, and an empty part matches every line.
    return std::ranges::count_if(lines_,
                                 [&](const LogLine& line) { return line.text.find(part) != std::string::npos; });
}

void Log::clear()
{
    const std::lock_guard guard{mutex_};
    lines_.clear();
}

namespace {

[[gnu::format(printf, 2, 0)]] void record(vmk_LogUrgency urgency, const char* format, va_list arguments)
{
    constexpr size_t longest_line = 4096;
    char text[longest_line];
    // Cuts a message after 4095 characters, leaving room for the terminator.
    std::vsnprintf(text, sizeof text, format, arguments);
    // Starts after the formatting, so the reads of the caller's arguments are still observed.
    const Unobserved unobserved;
    machine().log.add({machine().scheduler.now(), urgency, text});
}

} // namespace

vmk_Status vmk_LogRegister(const vmk_LogProperties* properties, vmk_LogComponent* component)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    *component = ledger().create<vmk_LogComponentRecord>(text_of(properties->name), properties->defaultLevel);
    return VMK_OK;
}

void vmk_LogUnregister(vmk_LogComponent component)
{
    ledger().destroy(component, __func__);
}

const char* vmk_LogGetName(vmk_LogComponent component)
{
    // The pointer leads into the record and is good only until the component is unregistered.
    return ledger().live(component, __func__).name.c_str();
}

int32_t vmk_LogGetCurrentLogLevel(vmk_LogComponent component)
{
    return ledger().live(component, __func__).level;
}

void vmk_LogSetCurrentLogLevel(vmk_LogComponent component, int32_t level)
{
    ledger().live(component, __func__).level = level;
}

void vmk_VLogLevel(vmk_LogUrgency urgency, vmk_LogComponent component, int32_t level, const char* format,
                   va_list arguments)
{
    // The more talkative level wins: with the component at 0 and show_up_to(3), a message of level
    // 2 is recorded and one of level 4 dropped.
    if (level <= std::max(vmk_LogGetCurrentLogLevel(component), machine().log.shown_level()))
        record(urgency, format, arguments);
}

void vmk_LogLevel(vmk_LogUrgency urgency, vmk_LogComponent component, int32_t level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vmk_VLogLevel(urgency, component, level, format, arguments);
    va_end(arguments);
}

void vmk_LogNoLevel(vmk_LogUrgency urgency, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    record(urgency, format, arguments);
    va_end(arguments);
}

void vmk_LogBacktraceMessage()
{
    // The address is that of this function's own caller, so it has to be taken here and not in a
    // helper. One frame is all that is logged.
    vmk_LogNoLevel(VMK_LOG_URGENCY_WARNING, "Backtrace: called from %p\n", __builtin_return_address(0));
}

void vmk_Panic(const char* message)
{
    stop("panic: %s", message);
}

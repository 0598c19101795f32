/*
 * Keeps a numbered list of firmware events and answers the commands that read and clear it.
 * Construction registers both handlers and records the first start; each later reboot adds an
 * entry, and other code can add its own through the two add methods. Clearing empties the list but
 * leaves the number counter running.
 */
#include "sim/firmware/event_log.h"

namespace sim {
namespace {

const TopicRegistration<EventLog> registration;

// The firmware has no clock, so its events lie a fixed time apart.
constexpr uint32_t ticks_between_events = 100;

} // namespace

EventLog::EventLog(Firmware& firmware)
{
    if (firmware.chip() == ChipKind::korrin) {
        firmware.refuse(op::iscsi_common::read_event_log);
        firmware.refuse(op::iscsi_common::clear_event_log);
        return;
    }
    EventLog::reboot();
    firmware.handle(op::iscsi_common::read_event_log, this, &EventLog::read);
    firmware.handle(op::iscsi_common::clear_event_log, [this](Command&) {
        entries.clear();
        return success;
    });
}

void EventLog::reboot()
{
    add(GEN_LOG_FIRMWARE_LOAD_SUCCESS, severity_informational);
}

EVENT_LOG& EventLog::add(uint16_t code, uint16_t severity, EVENTLOG_ENTRY numbers)
{
    // Numbers begin at 1 and are not reused after a clear, so the first entry is stamped 100 and
    // the fifth 500.
    const uint32_t number = next_number_++;
    return entries.emplace_back(EVENT_LOG{.error_code = code,
                                          .time_stamp = number * ticks_between_events,
                                          .seq_number = number,
                                          .severity_level = severity,
                                          .event = {numbers}});
}

EVENT_LOG& EventLog::add_text(std::string_view text, uint16_t severity)
{
    EVENT_LOG& entry = add(EVT_LOG_CUSTOM_FMT_STRING, severity);
    set_text(entry.event.err_str, text);
    return entry;
}

// The count is that of the whole log, also when the answer is cut.
Status EventLog::read(Command& command) const
{
    // The first value is the last number given out, the second the entries still held: after three
    // events, a clear and one more event they are 4 and 1.
    const READ_EVENT_LOG_PARAMS head{.response = {next_number_ - 1, uint32_t(entries.size())}};
    Bytes answer;
    append_head(answer, head, offsetof(READ_EVENT_LOG_PARAMS, response.event_entries));
    for (const EVENT_LOG& entry : entries)
        append(answer, entry);
    return command.reply_list<READ_EVENT_LOG_PARAMS>(std::move(answer));
}

} // namespace sim

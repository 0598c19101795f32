#include "kova-backend/backend/maintenance/event_log.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/event_texts.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/handlers/event_log.h"
#include "kova-backend/ioctlinterface/logs.h"
#include "wire/events.h"

namespace {

// As many entries as one envelope can carry.
constexpr size_t entries_offset = offsetof(READ_EVENT_LOG_PARAMS, response.event_entries);
constexpr size_t max_entries = (max_payload_size - entries_offset) / sizeof(EVENT_LOG);

constexpr CodeName event_severity_to_str[] = {{severity_informational, "Informational"},
                                              {severity_warning, "Warning"},
                                              {severity_error, "Error"},
                                              {severity_fatal, "Fatal"}};

KOVA_status_t Fill_EventLog_Entries(const Payload<READ_EVENT_LOG_PARAMS>& log, node* group)
{
    for (const EVENT_LOG entry : CountedList<EVENT_LOG>(log.bytes(), entries_offset, log->response.event_entry_count)) {
        node* const instance = initialize_EventLogEntry(group);
        if (!instance)
            return KOVA_STATUS_FAILURE;
        const char* const severity = name_for(event_severity_to_str, entry.severity_level, nullptr);
        set_cached(instance, {{"ErrorCode", decimal(entry.error_code)},
                              {"SequenceNumber", decimal(static_cast<int32_t>(entry.seq_number))},
                              {"TimeStamp", decimal(static_cast<int32_t>(entry.time_stamp))},
                              {"Severity", severity ? severity : "INVALID SEVERITY LEVEL!"},
                              {"Description", severity ? event_description(entry) : "INVALID Description!!"}});
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_eventlog_entries(const Address& to, node* adapter)
{
    node* const group = find_group(adapter, "EventLog");
    if (!group)
        return KOVA_STATUS_FAILURE;
    if (const KOVA_status_t status = purge_nodes_within(group, "EventLogEntry"))
        return status;

    Payload<READ_EVENT_LOG_PARAMS> log(entries_offset + max_entries * sizeof(EVENT_LOG));
    if (!log)
        return fail(out_of_memory);

    // Of a longer log, the entries that fit are shown.
    const KOVA_status_t status = ioctl_get_eventlog_entries(to, log);
    if (status != KOVA_STATUS_SUCCESS && status != KOVA_STATUS_INSUFFICIENT_BUFFER)
        return fail(KOVA_STATUS_GET_EVENTLOG_FAILED, "Failed to retrieve event log entries. Application internal error "
                                                     "occurred. Please check kova2d.log file for more information.");
    return Fill_EventLog_Entries(log, group);
}

// Where the two commands go. Korrin keeps no event log.
std::optional<Address> event_log_address(node* group)
{
    const ChipType chip = adapter_of(group) ? get_tw_type(group) : chip_undetermined;
    if (chip == chip_korrin)
        fail(unsupported_on_korrin);
    return chip == chip_undetermined || chip == chip_korrin ? std::nullopt : adapter_address(group);
}

} // namespace

KOVA_status_t KOVA_get_all_eventlog(node* adapter)
{
    const ChipType chip = adapter ? get_tw_type(adapter) : chip_undetermined;
    if (chip == chip_korrin)
        return KOVA_STATUS_SUCCESS;
    const std::optional<Address> to = adapter_address(adapter);
    if (chip == chip_undetermined || !to)
        return KOVA_STATUS_FAILURE;

    if (get_eventlog_entries(*to, adapter) != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_critical, "Eventlog failure\n");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_RefreshEventLog(node* group, node*, Params)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    const std::optional<Address> to = event_log_address(group);
    return to ? get_eventlog_entries(*to, adapter_of(group)) : KOVA_STATUS_FAILURE;
}

KOVA_status_t do_ClearEventLog(node* group, node*, Params)
{
    const std::optional<Address> to = event_log_address(group);
    if (!to)
        return KOVA_STATUS_FAILURE;
    if (const KOVA_status_t status = ioctl_clear_event_log(*to))
        return with_reason(status, {KOVA_STATUS_CLEAR_EVENTLOG_FAILED,
                                    "Failed to clear event log entries. Application internal error occurred. Please "
                                    "check kova2d.log file for more information."});
    return get_eventlog_entries(*to, adapter_of(group));
}

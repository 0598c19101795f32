// Asks the firmware about its sessions: which are active, and the record of each.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

namespace {

constexpr Reason cannot_list_sessions{KOVA_STATUS_SESSION_ID_FAILURE,
                                      "Failed to get the active session IDs. Application internal error occurred. "
                                      "Please check kova2d.log file for more information."};

constexpr GET_ALL_SESSION_ID_PARAMS list_request{.request = {.session_flags = session_list_active}};

// Room for any list, so that it can be read without a probe.
constexpr size_t longest_list_size = 64000;

// Listings of the sessions that one read of them may take, when sessions end while they are read.
constexpr int most_listings = 3;

enum class Listing { whole, unread, failed };

// Those of the refresh under way, if any.
SessionReadings* readings = nullptr;

// The records of the listed sessions, of one target when `target_name` is given. A record that does not read leaves
// the last status as it was when `keep_status`.
Listing read_listed(const Address& to, const ActiveSessions& active, std::string_view target_name,
                    Array<MGMT_SESSION_INFO>& sessions, bool keep_status)
{
    for (const uint32_t handle : active.handles()) {
        std::optional<MGMT_SESSION_INFO> record;
        {
            std::optional<KeepLastStatus> not_yet_the_reason;
            if (keep_status)
                not_yet_the_reason.emplace();
            record = KOVA_get_session_params(to, handle);
        }
        if (!record) {
            LOG_ERROR("Failed to get the record of session %u.", handle);
            return Listing::unread;
        }
        if (!target_name.empty() && !equal_caseless(fixed_text(record->target_name), target_name))
            continue;
        if (!sessions.push_back(*record)) {
            fail(out_of_memory);
            return Listing::failed;
        }
    }
    return Listing::whole;
}

} // namespace

CountedList<uint32_t> ActiveSessions::handles() const
{
    return {answer.bytes(), offsetof(GET_ALL_SESSION_ID_PARAMS, response.session_id_list),
            answer ? answer->response.session_id_count : 0};
}

ActiveSessions read_active_sessions(const Address& to)
{
    GET_ALL_SESSION_ID_PARAMS probe = list_request;
    uint32_t needed = 0;
    const KOVA_status_t status = ioctl_get_activesessionidbuffersize(to, probe, needed);
    const auto size = static_cast<uint16_t>(needed);
    if (status != KOVA_STATUS_SUCCESS || size == 0) {
        LOG_PLAIN(log_warning, "session_buffer_size = 0\n");
        fail(insufficient_buffer);
        return {status};
    }

    Payload<GET_ALL_SESSION_ID_PARAMS> answer(size);
    if (!answer)
        return {fail(out_of_memory)};
    *answer = list_request;
    KOVA_status_t fetched = ioctl_get_activesessionid(to, answer);

    // Another process may log in between the probe and the fetch, and the list outgrow its buffer. The second fetch
    // has room for any list.
    if (fetched == KOVA_STATUS_INSUFFICIENT_BUFFER) {
        answer = Payload<GET_ALL_SESSION_ID_PARAMS>(longest_list_size);
        if (!answer)
            return {fail(out_of_memory)};
        *answer = list_request;
        fetched = ioctl_get_activesessionid(to, answer);
    }
    if (fetched != KOVA_STATUS_SUCCESS)
        return {fail(cannot_list_sessions)};
    return {KOVA_STATUS_SUCCESS, std::move(answer)};
}

std::optional<Array<MGMT_SESSION_INFO>> list_sessions(const Address& to, std::string_view target_name)
{
    // A session can end between the list and the read of its record: another process's logout of a session that is
    // not persistent takes no lock. The list is then read again, a few times, before it counts as unreadable; only
    // the last try's failure is the reason.
    for (int listing = 1;; ++listing) {
        const ActiveSessions active = read_active_sessions(to);
        if (!active.answer) {
            if (active.status == KOVA_STATUS_SUCCESS)
                fail(insufficient_buffer);
            return std::nullopt;
        }
        Array<MGMT_SESSION_INFO> sessions;
        const bool last = listing == most_listings;
        switch (read_listed(to, active, target_name, sessions, !last)) {
        case Listing::whole:
            return sessions;
        case Listing::failed:
            return std::nullopt;
        case Listing::unread:
            if (last)
                return std::nullopt;
            LOG_INFO("The sessions are listed again, since one of them did not read.");
        }
    }
}

bool has_vanished(node* session)
{
    const KeepLastStatus keep;
    const node_handle* const own = handle_of(session);
    if (!own || session_record(session))
        return false;

    const ActiveSessions active = read_active_sessions(iscsi_address(session));
    for (const uint32_t handle : active.handles())
        if (handle == own->session_handle)
            return false;
    return active.status == KOVA_STATUS_SUCCESS;
}

SessionReadings::SessionReadings() : outer_(std::exchange(readings, this)) {}

SessionReadings::~SessionReadings()
{
    readings = outer_;
}

const MGMT_SESSION_INFO* SessionReadings::find(const Address& to, uint32_t session_handle) const
{
    for (const Reading& reading : readings_)
        if (reading.session_handle == session_handle && reading.to.tw_port_number == to.tw_port_number &&
            reading.to.domain == to.domain && reading.to.phba_port == to.phba_port && reading.to.driver == to.driver)
            return &reading.record;
    return nullptr;
}

void SessionReadings::keep(const Address& to, uint32_t session_handle, const MGMT_SESSION_INFO& record)
{
    // Without room it is read again when it is asked for.
    static_cast<void>(readings_.push_back({to, session_handle, record}));
}

std::optional<MGMT_SESSION_INFO> KOVA_get_session_params(const Address& to, uint32_t session_handle)
{
    if (const MGMT_SESSION_INFO* const read = readings ? readings->find(to, session_handle) : nullptr)
        return *read;
    GET_A_SESSION_PARAMS session{.response = {.session_info = {.session_handle = session_handle}}};
    if (const KOVA_status_t status = ioctl_get_a_session(to, session); status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("ioctl_get_a_session failed with status = %d", status);
        fail(cannot_get_session);
        return std::nullopt;
    }
    if (readings)
        readings->keep(to, session_handle, session.response.session_info);
    return session.response.session_info;
}

std::optional<MGMT_SESSION_INFO> session_record(node* session)
{
    const node_handle* const handle = handle_of(session);
    if (!handle) {
        LOG_ERROR("Invalid session handle.");
        return std::nullopt;
    }
    return KOVA_get_session_params(iscsi_address(session), handle->session_handle);
}

KOVA_status_t KOVA_get_tgt_persistent_val(node* n, std::string_view target_name, Value& persistent)
{
    const Address to = iscsi_address(n);
    ActiveSessions active{.answer = Payload<GET_ALL_SESSION_ID_PARAMS>(longest_list_size)};
    if (!active.answer) {
        LOG_ERROR("INSUFFICIENT_MEMORY.");
        return fail(out_of_memory);
    }
    *active.answer = list_request;
    if (const KOVA_status_t status = ioctl_get_activesessionid(to, active.answer); status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("ioctl_get_activesessionid failed with status = %d", status);
        return KOVA_STATUS_FAILURE;
    }

    for (const uint32_t handle : active.handles()) {
        const std::optional<MGMT_SESSION_INFO> record = KOVA_get_session_params(to, handle);
        if (!record) {
            LOG_ERROR("Failed to get the record of session %u.", handle);
            return KOVA_STATUS_FAILURE;
        }
        if (equal_caseless(fixed_text(record->target_name), target_name)) {
            persistent = true_text(is_persistent(*record));
            break;
        }
    }
    return KOVA_STATUS_SUCCESS;
}

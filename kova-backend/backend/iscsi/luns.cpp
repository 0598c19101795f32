// Finds the logical units behind a target's sessions, and serves their properties and commands.
#include "kova-backend/backend/iscsi/luns.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/hm_data/handlers/iscsi_luns.h"
#include "kova-backend/hm_data/iscsi_classes.h"

namespace {

constexpr Reason no_session{KOVA_STATUS_SESSION_NOT_FOUND, "No session available to this target."};
constexpr Reason other_block_size{KOVA_STATUS_NOT_SUPPORTED, "Only a LUN with blocks of 512 bytes can be written."};

constexpr size_t first_level_size = 4;

constexpr uint64_t kilobyte = 1ULL << 10, megabyte = 1ULL << 20, gigabyte = 1ULL << 30, terabyte = 1ULL << 40;

struct [[gnu::packed]] StandardInquiry {
    uint8_t device_type : 5;
    uint8_t qualifier : 3;
    uint8_t capabilities[7];
    char vendor[8];
    char product[16];
};

struct [[gnu::packed]] SerialNumberPage {
    uint8_t head[3];
    uint8_t length;
    char serial_number[251];
};

struct Capacity {
    uint64_t last_block;
    uint32_t block_size;

    // Both forms of READ CAPACITY answer with the last block, in four or eight bytes, and then the block size.
    static Capacity of(ByteView data)
    {
        return {big_endian(data.first(data.size() - sizeof block_size)),
                static_cast<uint32_t>(big_endian(data.last(sizeof block_size)))};
    }

    uint64_t bytes() const { return (last_block + 1) * block_size; }
};

Value size_text(uint64_t bytes)
{
    if (bytes >= gigabyte)
        return formatted("%0.2f GB", static_cast<double>(static_cast<float>(bytes)) / gigabyte);
    if (bytes >= megabyte)
        return formatted("%0.2f MB", static_cast<double>(bytes) / megabyte);
    if (bytes >= kilobyte)
        return formatted("%0.2f KB", static_cast<double>(bytes) / kilobyte);
    return formatted("%d Bytes", static_cast<int>(bytes));
}

// A unit's first command after a reset may meet a unit attention, so everything gets a second try.
template <typename Attempt>
KOVA_status_t try_twice(Attempt attempt)
{
    const KOVA_status_t status = attempt();
    return status == KOVA_STATUS_SUCCESS ? status : attempt();
}

// Properties are read through the session that listed the unit.
std::optional<ScsiPath> path_as_listed(node* lun)
{
    node* const session = get_first_instance(lun->parent, "Session");
    if (!session || !handle_of(lun))
        return std::nullopt;
    return ScsiPath{iscsi_address(session), handle_of(lun)->lun_session_handle, lun_address(lun)};
}

// Commands go through the target's first session.
std::optional<ScsiPath> path_through_first_session(node* lun, const char* caller)
{
    node* const session = get_first_instance(lun->parent, "Session");
    if (!session)
        return std::nullopt;
    if (!handle_of(session)) {
        LOG_AS(caller, log_error, "pSessionInfo is NULL.");
        return std::nullopt;
    }
    return ScsiPath{iscsi_address(session), handle_of(session)->session_handle, lun_address(lun)};
}

KOVA_status_t get_read_capacity(node* lun)
{
    const std::optional<ScsiPath> path = path_as_listed(lun);
    if (!path)
        return KOVA_STATUS_FAILURE;

    ScsiAnswer answer = FetchReadCapacityData(*path, CapacityForm::ten_byte);
    const bool too_large = answer.status == KOVA_STATUS_SUCCESS && Capacity::of(answer.data()).last_block == UINT32_MAX;
    if (too_large)
        answer = FetchReadCapacityData(*path, CapacityForm::sixteen_byte);
    if (answer.status != KOVA_STATUS_SUCCESS)
        return answer.status;

    const Capacity capacity = Capacity::of(answer.data());
    set_cached_number(lun, "BlockSize", static_cast<int32_t>(capacity.block_size));
    if (!too_large)
        return set_cached(lun, "LUNSize", size_text(capacity.bytes()));
    if (capacity.bytes() < terabyte)
        return KOVA_STATUS_SUCCESS;
    return set_prop_val(lun, "LUNSize", "%0.2f TB",
                        static_cast<double>(static_cast<float>(capacity.bytes())) / terabyte);
}

KOVA_status_t get_std_inquiry_props(node* lun)
{
    const std::optional<ScsiPath> path = path_as_listed(lun);
    if (!path)
        return KOVA_STATUS_FAILURE;

    const ScsiAnswer standard = FetchScsiInquiryData(*path);
    const auto inquiry = read_at<StandardInquiry>(standard.data());
    if (!inquiry)
        return standard.status;
    set_cached(lun, {{"DeviceVendorName", fixed_text(inquiry->vendor)},
                     {"DeviceModelNumber", fixed_text(inquiry->product)},
                     {"LUNType", formatted("0x%x", inquiry->device_type)}});

    const ScsiAnswer serial = FetchLSNInquiryData(*path);
    const auto page = read_at<SerialNumberPage>(serial.data());
    if (!page)
        return serial.status;
    return set_cached(lun, "LUNSerialNumber", text_in(clip(raw_bytes(page->serial_number), 0, page->length)));
}

// A unit with larger blocks would get too little data for them. It may then write the part that came, and report
// success.
KOVA_status_t write_zeros(const ScsiPath& path, uint32_t first_block, uint16_t count)
{
    const ScsiAnswer capacity = FetchReadCapacityData(path, CapacityForm::ten_byte);
    if (capacity.status != KOVA_STATUS_SUCCESS)
        return capacity.status;
    if (Capacity::of(capacity.data()).block_size != write_block_size)
        return fail(other_block_size);
    return IssueSCSIReadWrite(path, first_block, count);
}

// Only the first group of a session's list records the command that caused the scan.
KOVA_status_t build_luns(node* target, uint32_t session_handle, const ScsiAnswer& list, Origin origin)
{
    for (const LunBytes& entry : reported_luns(list)) {
        PendingInstance lun(initialize_LUN(target, std::exchange(origin, {})));
        node_handle* const handle = attach_handle(lun, {.lun_session_handle = session_handle});
        if (!handle)
            return KOVA_STATUS_FAILURE;
        std::ranges::copy(entry, handle->lun);
        lun.keep();
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

LunBytes lun_address(const node* lun)
{
    LunBytes address{};
    if (const node_handle* const handle = handle_of(lun))
        std::copy_n(handle->lun, first_level_size, address.begin());
    return address;
}

LunBytes lun_number(const node* lun)
{
    LunBytes number = lun_address(lun);
    std::ranges::reverse(number);
    return number;
}

KOVA_status_t get_all_luns(node* target, const Origin& origin)
{
    if (const KOVA_status_t status = purge_nodes_within(target, "LUN"); status != KOVA_STATUS_SUCCESS)
        return status;
    if (!get_first_instance(target, "Session"))
        return KOVA_STATUS_SESSION_NOT_FOUND;

    KOVA_status_t result = KOVA_STATUS_SUCCESS;
    for (node* session : instances(target, "Session")) {
        const node_handle* const handle = handle_of(session);
        if (!handle)
            continue;
        // A session whose status does not read may be open, so its units are not known to be none. The others are
        // still scanned; the first such failure is the reason.
        const std::optional<Value> state = read_property(session, "SessionStatus");
        if (!state) {
            LOG_PLAIN(log_error, "Failed to read the status of Session%d.\n", instance_number(session));
            result = KOVA_STATUS_FAILURE;
            continue;
        }
        if (is_closed_or_failed(*state))
            continue;

        const ScsiAnswer list = FetchReportLUNData({iscsi_address(session), handle->session_handle});
        if (list.status == KOVA_STATUS_PASS_THRU_FAILED) {
            LOG_PLAIN(log_error, "Failed to scan LUNs for Session%d.\n", instance_number(session));
            if (result == KOVA_STATUS_SUCCESS)
                result = list.status;
        }
        if (build_luns(target, handle->session_handle, list, origin) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
    return result;
}

KOVA_status_t rescan_luns(node* target)
{
    const Slots none;
    return get_all_luns(target, {target, find_command(target, "ReScanLUNS"), none});
}

// A LUN is as alive as any session of its target.
KOVA_status_t group_LUN(node* lun)
{
    LOG_PLAIN(log_info, "Inside %s\n", __func__);
    for (node* session : instances(lun->parent, "Session")) {
        if (get_session_attribs(session) == KOVA_STATUS_SUCCESS) {
            LOG_PLAIN(log_info, "Leaving %s\n", __func__);
            return KOVA_STATUS_SUCCESS;
        }
    }
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_LUNNumber(node* property, char* value, int)
{
    return publish(property, value, hex_text(lun_number(property->parent)));
}

KOVA_status_t handle_lun_block_size(node* property, char* value, int)
{
    const KOVA_status_t status = try_twice([&] { return get_read_capacity(property->parent); });
    return status == KOVA_STATUS_SUCCESS ? publish_cached(property, value) : status;
}

KOVA_status_t handle_StdInquiry_properties(node* property, char* value, int)
{
    return publish_after(try_twice([&] { return get_std_inquiry_props(property->parent); }), property, value);
}

KOVA_status_t do_ReScanLUNS(node* target, node* command, Params params)
{
    const KOVA_status_t status = get_all_luns(target, {target, command, params});
    if (status == KOVA_STATUS_SESSION_NOT_FOUND)
        return succeed_with(no_session);
    return status == KOVA_STATUS_PASS_THRU_FAILED ? succeed_with(some_sessions_failed) : status;
}

KOVA_status_t do_StdInquiry(node* lun, node*, Params)
{
    const std::optional<ScsiPath> path = path_through_first_session(lun, __func__);
    if (!path)
        return KOVA_STATUS_FAILURE;
    return try_twice([&] { return FetchScsiInquiryData(*path).status; });
}

KOVA_status_t do_SCSIWrite(node* lun, node* command, Params params)
{
    enum { slot_first_block, slot_count };
    const Arguments arguments(command, params);
    const std::optional<int32_t> first_block = arguments.number(slot_first_block);
    const std::optional<int32_t> count = read_number(arguments.text(slot_count), {1, max_blocks_per_write});
    const std::optional<ScsiPath> path = path_through_first_session(lun, __func__);
    if (!first_block || !count || !path)
        return KOVA_STATUS_FAILURE;
    return try_twice([&] { return write_zeros(*path, *first_block, static_cast<uint16_t>(*count)); });
}

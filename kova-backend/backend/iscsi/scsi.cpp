// Builds the SCSI commands and sends them through the firmware.
#include "kova-backend/backend/iscsi/scsi.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

namespace {

constexpr Reason cannot_get_lun_info{KOVA_STATUS_PASS_THRU_FAILED,
                                     "Failed to get LUN info. Application internal error occurred. Please check "
                                     "kova2d.log file for more information."};

using Cdb = std::array<uint8_t, sizeof(SCSI_PASS_THRU_PARAMS::request.cdb)>;

enum : uint8_t {
    op_inquiry = 0x12,
    op_read_capacity_10 = 0x25,
    op_write_10 = 0x2A,
    op_service_action_in = 0x9E,
    op_report_luns = 0xA0,
};
constexpr uint8_t action_read_capacity_16 = 0x10;
constexpr uint8_t inquiry_vital_product_data = 0x01;
constexpr uint8_t page_unit_serial_number = 0x80;

// Where a number lies in a command descriptor block.
struct CdbField {
    size_t offset;
    size_t width;
};
constexpr CdbField report_luns_length{6, 4};
constexpr CdbField capacity_16_length{10, 4};
constexpr CdbField inquiry_length{3, 2};
constexpr CdbField write_first_block{2, 4};
constexpr CdbField write_block_count{7, 2};

constexpr size_t capacity_10_size = 8;
constexpr size_t capacity_16_size = 12;
constexpr size_t standard_inquiry_size = 36;
constexpr size_t serial_page_size = 255;

constexpr size_t data_offset = offsetof(SCSI_PASS_THRU_PARAMS, request.data_buffer);
constexpr size_t max_data_size = max_payload_size - data_offset;
static_assert(max_blocks_per_write == max_data_size / write_block_size);

// The list of LUNs has a header as long as an entry, which starts with the length of the entries.
constexpr size_t lun_list_header_size = sizeof(LunBytes);

constexpr size_t lun_list_size(size_t entries)
{
    return lun_list_header_size + entries * sizeof(LunBytes);
}

size_t listed_count(const ScsiAnswer& answer)
{
    return static_cast<size_t>(big_endian(clip(answer.data(), 0, sizeof(uint32_t))) / sizeof(LunBytes));
}

Cdb with(Cdb cdb, CdbField field, size_t number)
{
    for (size_t i = field.width; i-- > 0; number >>= 8)
        cdb[field.offset + i] = static_cast<uint8_t>(number);
    return cdb;
}

// Data that goes out is all zeros.
ScsiAnswer ConstructSCSIParams(const ScsiPath& path, uint8_t direction, const Cdb& cdb, size_t data_size)
{
    Payload<SCSI_PASS_THRU_PARAMS> payload(data_offset + data_size);
    if (!payload)
        return {KOVA_STATUS_FAILURE};

    auto& request = payload->request;
    request.session_handle = static_cast<uint16_t>(path.session_handle);
    if (path.lun) {
        std::ranges::copy(*path.lun, request.lun);
        for (size_t i = 0; i < sizeof request.lun; ++i)
            LOG_PLAIN(log_info, "pScsiParams->request.lun[%zu] = %02x\n", i, request.lun[i]);
    }
    request.data_direction_flag = direction;
    std::ranges::copy(cdb, request.cdb);
    request.data_transfer_size = static_cast<uint16_t>(data_size);

    if (ioctl_scsi_passthru(path.to, payload) != KOVA_STATUS_SUCCESS)
        return {KOVA_STATUS_PASS_THRU_FAILED};
    if (payload->response.scsi_status != 0) {
        LOG_PLAIN(log_error, "Check condition recieved from tgt\n");
        return {KOVA_STATUS_FAILURE};
    }
    return {KOVA_STATUS_SUCCESS, std::move(payload)};
}

ScsiAnswer send_to_unit(const ScsiPath& path, uint8_t direction, const Cdb& cdb, size_t data_size)
{
    ScsiAnswer answer = ConstructSCSIParams(path, direction, cdb, data_size);
    if (answer.status == KOVA_STATUS_PASS_THRU_FAILED)
        fail(cannot_get_lun_info);
    return answer;
}

ScsiAnswer report_luns(const ScsiPath& path, size_t entries)
{
    const size_t size = lun_list_size(entries);
    return ConstructSCSIParams(path, scsi_data_in, with({op_report_luns}, report_luns_length, size), size);
}

} // namespace

ScsiAnswer FetchReportLUNData(const ScsiPath& path)
{
    constexpr size_t longest_list = (max_data_size - lun_list_header_size) / sizeof(LunBytes);

    ScsiAnswer first = report_luns(path, 1);
    const size_t entries = listed_count(first);
    if (entries == 0)
        return first;
    return report_luns(path, entries <= longest_list ? entries : max_luns_per_session);
}

CountedList<LunBytes> reported_luns(const ScsiAnswer& answer)
{
    return {answer.data(), lun_list_header_size, std::min(listed_count(answer), max_luns_per_session)};
}

ScsiAnswer FetchReadCapacityData(const ScsiPath& path, CapacityForm form)
{
    if (form == CapacityForm::ten_byte)
        return send_to_unit(path, scsi_data_in, {op_read_capacity_10}, capacity_10_size);
    const Cdb cdb = with({op_service_action_in, action_read_capacity_16}, capacity_16_length, capacity_16_size);
    return send_to_unit(path, scsi_data_in, cdb, capacity_16_size);
}

ScsiAnswer FetchScsiInquiryData(const ScsiPath& path)
{
    return send_to_unit(path, scsi_data_in, with({op_inquiry}, inquiry_length, standard_inquiry_size),
                        standard_inquiry_size);
}

ScsiAnswer FetchLSNInquiryData(const ScsiPath& path)
{
    const Cdb cdb =
        with({op_inquiry, inquiry_vital_product_data, page_unit_serial_number}, inquiry_length, serial_page_size);
    return send_to_unit(path, scsi_data_in, cdb, serial_page_size + 1);
}

KOVA_status_t IssueSCSIReadWrite(const ScsiPath& path, uint32_t first_block, uint16_t block_count)
{
    const Cdb cdb = with(with({op_write_10}, write_first_block, first_block), write_block_count, block_count);
    return send_to_unit(path, scsi_data_out, cdb, block_count * write_block_size).status;
}

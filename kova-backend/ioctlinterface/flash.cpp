// The flash commands that do more than send a record.
#include "kova-backend/ioctlinterface/flash.h"

#include "kova/log.h"

#include <cstring>

namespace {

constexpr size_t component_report_size = sizeof(FLASHROM_PARAMS) + sizeof(uint32_t);

KOVA_status_t log_raw_status(const char* caller, const IOCTL_RESPONSE_HEADER& response)
{
    LOG_AS(caller, log_error, "Error in Writing ROM. status = %d and Addstatus = %d", response.status,
           response.additional_status);
    return response.status;
}

KOVA_status_t result_of_refused_chunk(const char* caller, const IOCTL_RESPONSE_HEADER& response, uint32_t op_type)
{
    if (response.status == FW_STATUS_FAILED && response.additional_status == FW_DETAIL_FLASH_CRC_MISMATCH &&
        op_type == ENUM_MGMT_FLASHROM_OPTYPE_UFI_DIRECTORY)
        return KOVA_STATUS_SUCCESS;
    if (response.status == FW_STATUS_IMAGE_REJECTED && response.additional_status == FW_DETAIL_SIGNATURE_MISSING)
        return KOVA_STATUS_DIGITAL_SIGNATURE_MISSING;
    if (response.status == FW_STATUS_IMAGE_REJECTED && response.additional_status == FW_DETAIL_SIGNATURE_INVALID)
        return KOVA_STATUS_INVALID_DIGITAL_SIGNATURE;
    return log_raw_status(caller, response);
}

} // namespace

KOVA_status_t ioctl_get_flash_component_details(const Address& to, FLASHROM_PARAMS& record)
{
    Envelope envelope(component_report_size);
    if (!envelope)
        return KOVA_STATUS_FAILURE;
    envelope.fill_from(&record, sizeof record);
    if (const KOVA_status_t status = envelope.send(to, op::common::read_flash); status != KOVA_STATUS_SUCCESS)
        return status;
    if (envelope.response().status != FW_STATUS_SUCCESS)
        return log_raw_status(__func__, envelope.response());

    envelope.copy_to(&record, sizeof record);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t ioctl_upgrade_flash(const Address& to, const FlashRegionImage& image, bool offset_supported)
{
    Envelope envelope(sizeof(FLASHROM_PARAMS) + flash_chunk_size);
    if (!envelope) {
        LOG_ERROR("ERROR: Unable to allocate memory for the FlashROM command.");
        return KOVA_STATUS_FAILURE;
    }

    for (size_t sent = 0; sent < image.data.size(); sent += flash_chunk_size) {
        const size_t remaining = image.data.size() - sent;
        const size_t chunk = std::min(remaining, flash_chunk_size);

        // Each answer overwrites the request, so all of it is written anew.
        const FLASHROM_PARAMS request{
            .op_code = chunk == remaining ? flash_op_commit : flash_op_save,
            .op_type = image.op_type,
            .data_buffer_size = static_cast<uint32_t>(chunk),
            .offset = static_cast<uint32_t>(image.offset + (offset_supported ? sent : 0)),
        };
        envelope.fill_from(&request, sizeof request);
        memcpy(envelope.payload() + offsetof(FLASHROM_PARAMS, data_buffer), image.data.data() + sent, chunk);
        if (offset_supported)
            LOG_DEBUG("offset = %x", request.offset);

        if (const KOVA_status_t status = envelope.send(to, op::common::write_flash); status != KOVA_STATUS_SUCCESS)
            return status;
        if (envelope.response().status != FW_STATUS_SUCCESS)
            return result_of_refused_chunk(__func__, envelope.response(), image.op_type);
    }
    return KOVA_STATUS_SUCCESS;
}

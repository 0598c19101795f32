// The personality queries, which are sent in their caller's own envelope.
#include "kova-backend/ioctlinterface/functions.h"

#include "kova-backend/ioctlinterface/status_mapping.h"
#include "kova-backend/linux/transport.h"
#include "kova/log.h"

namespace {

KOVA_status_t send_in_place(const char* caller, const Address& to, Opcode opcode, std::span<uint8_t> envelope)
{
    if (envelope.size() < sizeof(IOCTL_HEADER) || envelope.size() > max_envelope_size)
        return KOVA_STATUS_FAILURE;
    if (KOVA_IssueIOCTL(to, opcode, envelope) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const auto& response = *reinterpret_cast<const IOCTL_RESPONSE_HEADER*>(envelope.data());
    if (response.status != FW_STATUS_SUCCESS) {
        LOG_AS(caller, log_error, "IOCTL with opcode:0x%x subsystem:0x%x failed with status 0x%x", opcode.number,
               static_cast<unsigned>(opcode.subsystem), response.status);
        LOG_AS(caller, log_error, "Actual response length = %d", response.actual_response_length);
        LOG_AS(caller, log_error, "Additional status = 0x%x", response.additional_status);
    }
    return KovaStatusFromIOCTLResponse(response.status, response.additional_status, opcode.number);
}

} // namespace

KOVA_status_t ioctl_get_available_personalities(const Address& to,
                                                Payload<IOCTL_COMMON_GET_AVAILABLE_PERSONALITIES>& envelope)
{
    if (envelope.size() < available_personalities_size)
        return KOVA_STATUS_FAILURE;
    return send_in_place(__func__, to, op::common::get_available_personalities,
                         envelope.bytes().first(available_personalities_size));
}

KOVA_status_t ioctl_get_configured_personality(const Address& to,
                                               Payload<IOCTL_COMMON_GET_CONFIGURED_PERSONALITY>& envelope)
{
    return send_in_place(__func__, to, op::common::get_configured_personality, envelope.bytes());
}

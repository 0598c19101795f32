// Packs a payload into an envelope, sends it, and unpacks the answer.
#include "kova-backend/ioctlinterface/envelope.h"

#include "kova-backend/ioctlinterface/status_mapping.h"
#include "kova-backend/linux/ports.h"
#include "kova-backend/linux/transport.h"
#include "kova/log.h"

#include <cstring>

namespace {

bool can_be_carried(const Address& to, size_t payload_size)
{
    return (to.driver == Driver::iscsi || to.driver == Driver::nic) && is_port_number(to.tw_port_number) &&
           payload_size <= max_payload_size;
}

// A port without a cable fails command after command, which would flood the log.
bool is_worth_logging(const IOCTL_RESPONSE_HEADER& response)
{
    return response.status != FW_STATUS_SUCCESS && response.additional_status != FW_DETAIL_LINK_DOWN;
}

} // namespace

Driver get_the_protocol(int chip)
{
    const uint8_t protocols = is_adapter_number(chip) ? kova_glob.protocols_bitmap[chip] : 0;
    if (protocols & PROTOCOL_BIT_ISCSI)
        return Driver::iscsi;
    if (protocols & PROTOCOL_BIT_NIC)
        return Driver::nic;
    return protocols & PROTOCOL_BIT_THIRD ? Driver::third_protocol : Driver::none;
}

KOVA_status_t KOVA_prepare_mailbox_cmd(const Address& to, Opcode opcode, void* payload, size_t size)
{
    if (!can_be_carried(to, size))
        return KOVA_STATUS_FAILURE;
    LOG_INFO("oshandle is %d", os_handle_of(to));

    Envelope envelope(size);
    if (!envelope)
        return KOVA_STATUS_FAILURE;
    envelope.fill_from(payload, size);
    if (envelope.send(to, opcode) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    // A failed command may still bring a part of its answer, as the event log does.
    envelope.copy_to(payload, size);

    const IOCTL_RESPONSE_HEADER& response = envelope.response();
    if (is_worth_logging(response)) {
        LOG_ERROR("The IOCTL with opcode:0x%x subsystem:0x%x failed with status 0x%x", opcode.number,
                  static_cast<unsigned>(opcode.subsystem), response.status);
        LOG_ERROR("actual response length is %d", response.actual_response_length);
        LOG_ERROR("additional status is:0x%x", response.additional_status);
    }
    return KovaStatusFromIOCTLResponse(response.status, response.additional_status, opcode.number);
}

KOVA_status_t KOVA_get_mailbox_cmd_size(const Address& to, Opcode opcode, void* payload, size_t size, uint32_t& needed)
{
    if (!can_be_carried(to, size))
        return KOVA_STATUS_FAILURE;

    Envelope envelope(size);
    if (!envelope) {
        LOG_ERROR("Failed to Allocate memory");
        return KOVA_STATUS_FAILURE;
    }
    envelope.fill_from(payload, size);
    if (envelope.send(to, opcode) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const IOCTL_RESPONSE_HEADER& response = envelope.response();
    if (response.status == FW_STATUS_SUCCESS || response.status == FW_STATUS_INSUFFICIENT_BUFFER) {
        envelope.copy_to(payload, size);
        needed = response.actual_response_length;
        return KOVA_STATUS_SUCCESS;
    }
    if (is_worth_logging(response)) {
        LOG_ERROR(" The IOCTL with opcode: 0x%x subsystem: 0x%x failed with status 0x%x", opcode.number,
                  static_cast<unsigned>(opcode.subsystem), response.status);
        LOG_ERROR(" Additional status 0x%x", response.additional_status);
    }
    return KovaStatusFromIOCTLResponse(response.status, response.additional_status, opcode.number);
}

Envelope::Envelope(size_t payload_size)
{
    if (payload_size <= max_payload_size)
        buffer_ = Buffer(sizeof(IOCTL_HEADER) + payload_size);
}

void Envelope::fill_from(const void* record, size_t size)
{
    if (record)
        memcpy(payload(), record, size);
}

void Envelope::copy_to(void* record, size_t size) const
{
    if (record)
        memcpy(record, payload(), size);
}

KOVA_status_t Envelope::send(const Address& to, Opcode opcode)
{
    // The transport leaves the last header bytes as it finds them, and an earlier response has put a length there.
    memset(buffer_.data(), 0, sizeof(IOCTL_HEADER));
    return KOVA_IssueIOCTL(to, opcode, buffer_.bytes());
}

HeaderFlags::HeaderFlags(uint8_t version, int8_t pf_number)
{
    kova_glob.ioctl_version = version;
    kova_glob.pf_number = pf_number;
}

HeaderFlags::~HeaderFlags()
{
    kova_glob.ioctl_version = 0;
    kova_glob.pf_number = 0;
}

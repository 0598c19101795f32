// The envelope in which every firmware command travels: the header, followed by the payload.
#pragma once

#include "kova-backend/linux/address.h"
#include "kova/memory.h"
#include "kova_status.h"
#include "wire/opcodes.h"

#include <cstddef>
#include <cstdint>

// The drivers take an envelope's length as 16 bits.
inline constexpr size_t max_envelope_size = UINT16_MAX;
inline constexpr size_t max_payload_size = max_envelope_size - sizeof(IOCTL_HEADER);

// The driver that carries the chip-wide commands of an adapter instance. The iSCSI driver is preferred.
Driver get_the_protocol(int chip);

// Sends `size` bytes and copies the answer back over them, also when the firmware reports a failure. A null payload
// stands for zeros. Returns the mapped firmware status, or 1 with the payload untouched when nothing was delivered.
KOVA_status_t KOVA_prepare_mailbox_cmd(const Address& to, Opcode opcode, void* payload, size_t size);

// Asks how long the whole answer is. An answer that does not fit is no failure here, and the payload is copied back
// only on success.
KOVA_status_t KOVA_get_mailbox_cmd_size(const Address& to, Opcode opcode, void* payload, size_t size, uint32_t& needed);

// A cleared envelope; false when the payload is too long to be carried, or when there is no memory.
class Envelope {
public:
    explicit Envelope(size_t payload_size);

    explicit operator bool() const { return static_cast<bool>(buffer_); }
    uint8_t* payload() const { return buffer_.data() + sizeof(IOCTL_HEADER); }
    const IOCTL_RESPONSE_HEADER& response() const { return *reinterpret_cast<IOCTL_RESPONSE_HEADER*>(buffer_.data()); }

    // Each does nothing for a null record.
    void fill_from(const void* record, size_t size);
    void copy_to(void* record, size_t size) const;

    // Returns the transport's result. An envelope may be sent again.
    KOVA_status_t send(const Address& to, Opcode opcode);

private:
    Buffer buffer_;
};

// Gives the request headers of its scope a version and a function number.
class HeaderFlags {
public:
    explicit HeaderFlags(uint8_t version, int8_t pf_number = 0);
    HeaderFlags(const HeaderFlags&) = delete;
    ~HeaderFlags();
};

// The 16 bytes that start every firmware command. The response overwrites the request in place.
//
// All records in this folder are little-endian, as are the hosts that the adapters are sold for.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little);

enum class Subsystem : uint8_t {
    common = 1,
    iscsi_common = 2,
    nic = 3,
    iscsi_initiator = 6,
    low_level = 11,
    lldp = 15,
    dcbx = 16,
    phy_diagnostics = 18,
    vendor_data = 19,
    oem = 21,
};

struct [[gnu::packed]] IOCTL_REQUEST_HEADER {
    uint8_t opcode;
    Subsystem subsystem;
    uint8_t port_number;
    uint8_t domain; // 0 is the function itself, n its virtual function n - 1
    uint32_t timeout;
    uint32_t request_length; // bytes that follow the header
    uint32_t version : 8;
    uint32_t rsvd0 : 8;
    uint32_t pfnumber : 10; // 0 is the issuing function, k is function k - 1
    uint32_t vhnumber : 6;
};

struct [[gnu::packed]] IOCTL_RESPONSE_HEADER {
    uint8_t opcode;
    Subsystem subsystem;
    uint8_t rsvd0;
    uint8_t domain;
    uint8_t status;
    uint16_t additional_status;
    uint8_t rsvd1;
    uint32_t response_length;
    uint32_t actual_response_length; // what the whole answer needs, also when it did not fit
};

union IOCTL_HEADER {
    IOCTL_REQUEST_HEADER request;
    IOCTL_RESPONSE_HEADER response;
};
static_assert(sizeof(IOCTL_HEADER) == 16);

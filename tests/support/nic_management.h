// Calls into nrvnet's management interface as a host tool makes them, without the library.
#pragma once

#include "tests/support/host.h"
#include "wire/management.h"

// A firmware command that has been through the pass-through callback.
struct Exchange {
    vmk_Status result;
    sim::Bytes sent; // header and payload
    sim::Bytes returned;

    IOCTL_RESPONSE_HEADER header() const { return sim::record_at<IOCTL_RESPONSE_HEADER>(returned); }
    std::span<const uint8_t> payload() const { return std::span{returned}.subspan(sizeof(IOCTL_HEADER)); }
    bool untouched() const { return returned == sent; }

    template <typename Record>
    Record read() const
    {
        return sim::record_at<Record>(payload());
    }
};

// Addresses one NIC function. Each thread needs its own.
class NicManagement {
public:
    static const kernel::InterfaceName interface;

    explicit NicManagement(sim::Host& host, size_t nic = 0);

    template <typename Reply>
    vmk_Status call(NRVNET_MGMT_CB_TYPES callback, Reply& reply)
    {
        return management_.invoke(interface, callback, request, reply);
    }

    // For a call that is to succeed.
    template <typename Reply>
    Reply get(NRVNET_MGMT_CB_TYPES callback)
    {
        Reply reply{};
        EXPECT_EQ(call(callback, reply), VMK_OK) << "callback " << callback;
        return reply;
    }

    // The header states `length`, and the payload is padded with zeros or cut to match.
    Exchange pass_bytes(Opcode opcode, std::span<const uint8_t> payload, uint32_t length);

    template <typename Record>
    Exchange pass(Opcode opcode, const Record& payload, uint32_t length = sizeof(Record))
    {
        return pass_bytes(opcode, sim::bytes_of(payload), length);
    }

    nrvnet_mgmtReq request{};

private:
    kernel::Management& management_;
};

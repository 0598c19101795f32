/*
 * Builds raw firmware commands and passes them through the driver's management callback, with one
 * request record naming the device for every call.
 */
#include "tests/support/nic_management.h"

const kernel::InterfaceName NicManagement::interface {
    "nrvnetMgmtToKernel", "norvane", 0x01000000
};

NicManagement::NicManagement(sim::Host& host, size_t nic) : management_(host.kernel().management())
{
    sim::set_text(request.pciDeviceName, host.device(nic).name());
}

Exchange NicManagement::pass_bytes(Opcode opcode, std::span<const uint8_t> payload, uint32_t length)
{
    const auto buffer = std::make_unique<nrvnet_mgmtPassthrough>();
    const IOCTL_REQUEST_HEADER header{.opcode = opcode.number, .subsystem = opcode.subsystem, .request_length = length};
    std::ranges::copy(payload, std::ranges::copy(sim::bytes_of(header), buffer->buf).out);

    const std::span command{buffer->buf, std::min(sizeof header + length, sizeof *buffer)};
    // Copied before the call, because the reply comes back in the same buffer. The span stops at
    // the buffer's end even when the header states more.
    Exchange exchange{.sent = {command.begin(), command.end()}};
    exchange.result = call(NRVNET_CB_PASSTHROUGH, *buffer);
    exchange.returned.assign(command.begin(), command.end());
    return exchange;
}

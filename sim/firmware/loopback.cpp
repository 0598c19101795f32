#include "sim/firmware/loopback.h"

#include "sim/firmware/ports.h"

namespace sim {
namespace {

const TopicRegistration<Loopback> registration;

constexpr uint64_t bytes_per_tick = 3750;

Status echo_through_memory(Command& command)
{
    auto transfer = command.read<IOCTL_LOWLEVEL_HOST_DDR_DMA_PARAMS>();
    if (transfer.request.byte_count > sizeof transfer.request.send_buffer)
        return illegal_field;
    std::memcpy(transfer.response.recv_buffer, transfer.request.send_buffer, transfer.request.byte_count);
    transfer.response.send_error = 0;
    return command.reply(transfer);
}

} // namespace

Loopback::Loopback(Firmware& firmware) : firmware_(firmware), loops_(firmware.board().ports)
{
    firmware.handle(op::low_level::get_loopback_mode, this, &Loopback::get_mode);
    firmware.handle(op::low_level::set_loopback_mode, this, &Loopback::set_mode);
    firmware.handle(op::low_level::loopback_test, this, &Loopback::run_test);
    if (firmware.chip() != ChipKind::korrin)
        firmware.handle(op::low_level::host_ddr_dma, echo_through_memory);
}

void Loopback::reboot()
{
    for (PortLoop& loop : loops_)
        loop.mode = loopback_none;
}

Status Loopback::get_mode(Command& command)
{
    const uint8_t port = command.read<IOCTL_LOWLEVEL_GET_LOOPBACK_MODE_PARAMS>().request.port_num;
    if (port >= loops_.size())
        return illegal_field;
    const uint8_t mode = supported ? loops_[port].mode : uint8_t{loopback_unsupported};
    return command.reply(IOCTL_LOWLEVEL_GET_LOOPBACK_MODE_PARAMS{.response = {mode}});
}

Status Loopback::set_mode(Command& command)
{
    const auto request = command.read<IOCTL_LOWLEVEL_SET_LOOPBACK_MODE_PARAMS>().request;
    if (request.src_port >= loops_.size() || request.dest_port >= loops_.size())
        return illegal_field;
    PortLoop& source = loops_[request.src_port];
    PortLoop& destination = loops_[request.dest_port];

    if (!request.loopback_state) {
        if (source.mode == loopback_none || source.partner != request.dest_port)
            return failed(FW_DETAIL_LOOPBACK_NOT_SET);
        source.mode = destination.mode = loopback_none;
        return success;
    }

    if (!supported || request.loopback_mode > loopback_two_ports)
        return failed(FW_DETAIL_LOOPBACK_NOT_SUPPORTED);
    if (source.mode != loopback_none || destination.mode != loopback_none)
        return failed(FW_DETAIL_ALREADY_IN_LOOPBACK);
    source.mode = destination.mode = request.loopback_mode;
    source.partner = request.dest_port;
    destination.partner = request.src_port;
    return success;
}

Status Loopback::run_test(Command& command)
{
    const auto request = command.read<IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS>().request;
    if (request.src_port >= loops_.size())
        return illegal_field;
    const PortLoop& loop = loops_[request.src_port];
    if (loop.mode == loopback_none || loop.mode != request.loopback_type || loop.partner != request.dest_port)
        return failed(FW_DETAIL_LOOPBACK_NOT_SET);

    // The other two modes turn the packets round before they leave the board.
    if (loop.mode == loopback_one_port || loop.mode == loopback_two_ports) {
        for (const uint32_t end : {request.src_port, request.dest_port}) {
            const Port& port = firmware_.topic<Ports>().at(end);
            if (port.phy.takes_module() && port.transceiver_pages.empty())
                return failed(FW_DETAIL_NO_TRANSCEIVER);
            if (!port.is_up())
                return command.reply(IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS{.response = {.status = loopback_link_down}});
        }
    }

    const uint32_t packets = request.number_packets;
    const uint32_t sent = packets - std::min(packets, loop.packets_unsent);
    const auto ticks = uint32_t(uint64_t{packets} * request.packet_size / bytes_per_tick);
    return command.reply(
        IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS{.response = {.status = loopback_passed,
                                                         .number_transfered = sent,
                                                         .number_received = sent - std::min(sent, loop.packets_lost),
                                                         .num_ticks_completion = ticks}});
}

} // namespace sim

// The library on an adapter whose first iSCSI function is plugged into a network.
#pragma once

#include "sim/firmware/ip_stacks.h"
#include "sim/firmware/lan.h"
#include "tests/support/iscsi.h"

inline const std::string tcpip = iscsi_function + "/Network/TCPIPConfiguration/";

inline constexpr sim::Status firmware_error = sim::failed(FW_DETAIL_NONE);

struct NetworkedHost {
    explicit NetworkedHost(ChipKind chip = ChipKind::orvale) : host{board(chip).iscsi_only()} {}

    // The payload of the last such command, without its trailing zeros.
    sim::Bytes last_sent(Opcode opcode) const
    {
        const auto commands = firmware.received(opcode);
        return commands.empty() ? sim::Bytes{} : commands.back().payload;
    }

    Host host;
    sim::Firmware& firmware = host.firmware();
    sim::Lan& lan = firmware.topic<sim::Lan>();
    sim::IpStack& stack = firmware.topic<sim::IpStacks>().of(firmware.board().functions.front().number);
    Library library{host};
};

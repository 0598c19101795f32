// Two adapters and an open library, for tests that call the command catalogue directly.
#pragma once

#include "kova-backend/linux/ports.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

// Adapter 0 has NIC and iSCSI functions, adapter 1 only NIC functions.
class TwoAdapters : public testing::Test {
protected:
    static constexpr int converged = 0;
    static constexpr int nic_only = 1;

    TwoAdapters() { forget_commands(); }

    // The first function of an adapter that a driver serves.
    Address address_of(int adapter, Driver driver)
    {
        const sim::Board& plan = host.firmware(adapter).board();
        const sim::Protocol protocol = driver == Driver::nic ? sim::Protocol::nic : sim::Protocol::iscsi;
        const std::string name =
            plan.pci_name(*std::ranges::find(plan.functions, protocol, &sim::FunctionPlan::protocol));
        const auto& names = port_table(driver).pci_dev_name;
        const auto row = std::find(std::begin(names), std::end(names), name) - names;
        return {.tw_port_number = static_cast<int>(row) + 1, .driver = driver, .adapter = adapter};
    }

    // Answers every command with a status, in place of its handler.
    void answer_all_with(sim::Status status)
    {
        for (const int adapter : {converged, nic_only}) {
            host.firmware(adapter).clear_faults();
            host.firmware(adapter).inject({.times = sim::Fault::always, .status = status});
        }
    }

    // Answers the next command with a status and with bytes.
    void answer_next_with(sim::Status status, const sim::Bytes& answer)
    {
        firmware.inject({.status = status, .tamper = [=](sim::Command& command) { command.reply_bytes(answer); }});
    }

    // What both adapters have received since this was last asked.
    std::vector<sim::Received> take_commands()
    {
        std::vector<sim::Received> all = host.firmware(converged).received();
        std::ranges::copy(host.firmware(nic_only).received(), std::back_inserter(all));
        forget_commands();
        return all;
    }

    void forget_commands()
    {
        host.firmware(converged).forget_received();
        host.firmware(nic_only).forget_received();
    }

    static Driver carrier_of(const sim::Received& command)
    {
        return command.channel == sim::Channel::iscsi_driver ? Driver::iscsi : Driver::nic;
    }

    Host host{{board(ChipKind::orvale), board(ChipKind::orvale).nic_only()}};
    Library library{host};
    sim::Firmware& firmware = host.firmware(converged);
    const Address iscsi = address_of(converged, Driver::iscsi);
    const Address nic = address_of(converged, Driver::nic);
};

// What the blocks of one NIC function share.
#pragma once

#include "platform/kernel/clock.h"
#include "platform/kernel/pci_device.h"
#include "sim/firmware/queues.h"
#include "wire/wrb.h"

namespace sim {

// Faults of a function's hardware. Those of its commands are injected in the firmware. While a driver runs, change them
// only under the firmware's lock or while the host is idle.
struct FunctionFaults {
    // Each of these changes the next entry of its kind just before it is written, and is then forgotten.
    std::function<void(nrvnet_mccCompl&)> command_completion; // of the mailbox or of the command queue
    std::function<void(TxCompletion&)> transmit_completion;
    std::function<void(RxCompletionNative&)> receive_completion; // in either layout; `num_frags` buffers are used up

    bool off_the_bus = false;           // every register reads all ones, and writes are lost
    std::optional<uint32_t> post_stage; // where the POST stage register sticks
    bool no_flush_completion = false;
    bool no_interrupts = false;

    // Korrin's.
    bool port_never_ready = false;
    bool port_error_survives_reset = false;
    bool dump_never_ends = false;
};

template <typename Entry>
void strike_once(std::function<void(Entry&)>& fault, Entry& entry)
{
    if (fault)
        std::exchange(fault, nullptr)(entry);
}

// The firmware's lock guards all of it.
struct FunctionCore {
    kernel::PciDevice& pci;
    kernel::Clock& clock;
    Firmware& firmware;
    const FunctionPlan& plan;
    FunctionQueues& queues;
    FunctionFaults& faults;
    bool halted = false; // by an error: until the reset, the function takes no doorbell and makes no DMA

    bool is_korrin() const { return firmware.chip() == ChipKind::korrin; }

    // Ends the run, because the driver has done what real hardware would not survive.
    [[noreturn]] void misuse(const char* what, uint32_t value) const
    {
        kernel::stop("%s: %s (0x%x)", firmware.board().pci_name(plan).c_str(), what, value);
    }
};

} // namespace sim

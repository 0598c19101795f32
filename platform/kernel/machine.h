// All the state of the running kernel, as the platform's calls reach it.
#pragma once

#include "platform/kernel/context.h"
#include "platform/kernel/interrupts.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/ledger.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/packet_pool.h"
#include "platform/kernel/scheduler.h"

struct vmk_DriverRecord {
    static constexpr auto kind = kernel::Resource::driver;
    vmk_DriverProps properties;
};

namespace kernel {

inline constexpr unsigned max_slots = 1024;

struct Machine {
    explicit Machine(Time time);
    ~Machine();

    Scheduler scheduler;
    Participation creator{scheduler};
    Settings settings;
    Faults faults;
    Log log;
    Ledger ledger;
    Pages pages;
    PacketPool packets;
    Management management;
    Modules modules;
    std::vector<vmk_Driver> drivers;                    // in the order of their registration
    std::array<std::unique_ptr<Slot>, max_slots> slots; // filled from the front; other threads index it meanwhile
    std::vector<Device*> devices;
    std::atomic<uint32_t> last_world_id = 0;
    InterruptController interrupts{scheduler};
    Clock clock{scheduler};
};

Machine& machine();

inline Ledger& ledger()
{
    return machine().ledger;
}

// The status with which the calling function has been told to fail, or VMK_OK.
inline vmk_Status injected_failure(const char* call = __builtin_FUNCTION())
{
    return machine().faults.check(call, false);
}

// The same for a call that acquires something.
inline vmk_Status injected_shortage(const char* call = __builtin_FUNCTION())
{
    return machine().faults.check(call, true);
}

// The text in a name, which need not end within it.
inline std::string text_of(const vmk_Name& name)
{
    const std::string_view field{name.string, sizeof name.string};
    return std::string{field.substr(0, field.find('\0'))};
}

} // namespace kernel

// The firmware's way to the hardware of its NIC functions, for the commands and events that reach into the rings.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/wrb.h"

namespace sim {

// All of these are called with the firmware's lock held.
class FunctionHardware {
public:
    // Lost unless the function has a command queue that subscribes to the event's code.
    virtual void post_event(const nrvnet_mccCompl& event) = 0;

    // Tells the driver that the last frame of a destroyed receive queue has arrived.
    virtual void post_flush_completion(uint32_t cq_id) = 0;

    virtual void host_interrupt_changed() = 0;
    virtual void power_cycle() = 0;

protected:
    ~FunctionHardware() = default;
};

class Hardware : public Topic {
public:
    explicit Hardware(Firmware& firmware) : firmware_(firmware) {}

    void connect(uint8_t function, FunctionHardware& hardware) { functions_[function] = &hardware; }
    void disconnect(uint8_t function) { functions_.erase(function); }

    // Null for a function without rings, such as an iSCSI function.
    FunctionHardware* of(uint8_t function)
    {
        const auto found = functions_.find(function);
        return found == functions_.end() ? nullptr : found->second;
    }

    // `event` holds the data; its flags are made here.
    void post_event(uint8_t function, EventCode code, uint8_t type, nrvnet_mccCompl event)
    {
        const auto held = firmware_.lock();
        event.flags = event_flags(code, type);
        if (FunctionHardware* hardware = of(function))
            hardware->post_event(event);
    }

    void after_reboot() override
    {
        for (const auto& [number, hardware] : functions_)
            hardware->power_cycle();
    }

private:
    Firmware& firmware_;
    PerFunction<FunctionHardware*> functions_;
};

} // namespace sim

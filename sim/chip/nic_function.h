// One NIC function as the host sees it: configuration space, BARs and doorbells, and the blocks behind them.
#pragma once

#include "sim/chip/command_channel.h"
#include "sim/chip/receiver.h"
#include "sim/chip/transmitter.h"
#include "sim/firmware/hardware.h"

namespace sim {

class Chip;

class NicFunction final : public kernel::PciDevice, FunctionHardware {
public:
    NicFunction(Chip& chip, kernel::Clock& clock, Firmware& firmware, const FunctionPlan& plan, Wire& wire);
    ~NicFunction() override;

    const FunctionPlan& plan() const { return core_.plan; }

    FunctionFaults faults;

    // Frames still leave while their completions are held. Ending the hold posts those that have gathered.
    void hold_transmit_completions(bool hold);
    TxHeaderWrb last_transmit_header() const;

    // Korrin's kind of error, which halts this function alone until its port is reset.
    void raise_port_error(uint32_t error1 = 0x2, uint32_t error2 = 0x10, bool reset_needed = true);

    vmk_PCIDeviceAddr address() const override;
    uint32_t read_config(unsigned offset, unsigned width) override;
    void write_config(unsigned offset, unsigned width, uint32_t value) override;
    uint32_t bar_size(unsigned bar) const override;
    uint32_t read_bar(unsigned bar, uint32_t offset, unsigned width) override;
    void write_bar(unsigned bar, uint32_t offset, unsigned width, uint32_t value) override;
    unsigned msix_vectors() const override;
    unsigned enable_vfs(unsigned wanted) override;
    void disable_vfs() override;

private:
    friend class Chip;

    enum class Space { none, config, control, doorbell };

    struct PortError {
        uint32_t status = 0;
        uint32_t error1 = 0;
        uint32_t error2 = 0;
    };

    Space space_of(unsigned bar) const;
    bool has_window() const;
    void store_config(uint32_t offset, unsigned width, uint32_t value);
    uint32_t read_control(uint32_t offset) const;
    uint32_t read_doorbell(uint32_t offset) const;
    void write_doorbell(uint32_t offset, uint32_t value);
    void ring_queue_doorbell(uint32_t offset, uint32_t value);
    void reset_port();
    void start_dump();

    // The chip's part in a UE and in the soft reset that ends it.
    void show_ue(uint32_t low, uint32_t high);
    bool shows_ue() const;
    void soft_reset();

    void post_event(const nrvnet_mccCompl& event) override { commands_.post_event(event); }
    void post_flush_completion(uint32_t cq_id) override { receiver_.post_flush_completion(cq_id); }
    void host_interrupt_changed() override { signals_.host_interrupt_changed(); }
    void power_cycle() override;

    Chip& chip_;
    FunctionCore core_;
    ConfigSpace& config_;
    Signals signals_{core_};
    CommandChannel commands_{core_, signals_};
    Receiver receiver_{core_, signals_};
    Transmitter transmitter_;

    std::optional<uint32_t> window_address_; // while the next access to the window's register goes through it
    PortError port_error_;
    std::optional<kernel::Duration> dump_end_;
};

} // namespace sim

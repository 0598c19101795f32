// A kernel with a toy PCI function and a toy driver attached to it, for tests that play the driver themselves.
#pragma once

#include "platform/kernel/kernel.h"
#include "vmk/vmkapi.h"

#include <map>

#include <gtest/gtest.h>

class ToyFunction : public kernel::PciDevice {
public:
    static constexpr uint32_t register_bytes = 0x100;
    static constexpr unsigned vectors = 4;

    vmk_PCIDeviceAddr address() const override { return {.bus = 0x3b, .dev = 2, .fn = 1}; }
    uint32_t read_config(unsigned, unsigned) override { return 0; }
    void write_config(unsigned, unsigned, uint32_t) override {}
    uint32_t bar_size(unsigned bar) const override { return bar == 0 ? register_bytes : 0; }
    uint32_t read_bar(unsigned, uint32_t offset, unsigned) override { return registers[offset]; }
    void write_bar(unsigned, uint32_t offset, unsigned, uint32_t value) override { registers[offset] = value; }
    unsigned msix_vectors() const override { return vectors; }

    std::map<uint32_t, uint32_t> registers;
};

// A page that the function can reach.
struct DmaPage {
    vmk_MpnRange pages;
    uint8_t* bytes;
    vmk_IOA bus_address;
};

class ToyHost {
public:
    explicit ToyHost(kernel::Time time = kernel::Time::simulated);
    ~ToyHost() { kernel.shut_down(); }

    // What the toy driver holds from load to unload.
    static inline vmk_MemPool pool;
    static inline vmk_HeapID heap;
    static inline vmk_Device device;
    static inline vmk_PCIDevice pci;

    vmk_Lock spinlock();
    vmk_DMAEngine engine(uint64_t address_mask = VMK_ADDRESS_MASK_64BIT);
    DmaPage dma_page(vmk_DMADirection direction);
    // The body must outlive the world.
    vmk_WorldID world(std::function<void()>& body);

    kernel::Kernel kernel;
    kernel::Clock& clock = kernel.clock();
    ToyFunction function;
    kernel::Device& plugged = kernel.plug(function);
};

// Expects the statement, run on a ToyHost named `host`, to stop the kernel with the message.
#define EXPECT_STOP(statement, message)                                                                                \
    EXPECT_DEATH(                                                                                                      \
        {                                                                                                              \
            ToyHost host;                                                                                              \
            statement;                                                                                                 \
        },                                                                                                             \
        "kernel stopped: .*" message)

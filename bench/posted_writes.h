// A bridge in front of a function that keeps the host's register writes until it is flushed, as a PCI bridge may. The
// simulated chip works inside those writes, so this takes its time out of the writer's.
#pragma once

#include "platform/kernel/slot.h"

class PostedWrites final : kernel::PciDevice {
public:
    explicit PostedWrites(kernel::Slot& slot) : slot_(slot), function_(*slot.function) { slot_.function = this; }

    ~PostedWrites() override
    {
        flush();
        slot_.function = &function_;
    }

    void flush()
    {
        for (const Write& write : writes_)
            function_.write_bar(write.bar, write.offset, write.width, write.value);
        flushed_ += writes_.size();
        writes_.clear();
    }

    uint64_t flushed() const { return flushed_; }

private:
    struct Write {
        unsigned bar;
        uint32_t offset;
        unsigned width;
        uint32_t value;
    };

    void write_bar(unsigned bar, uint32_t offset, unsigned width, uint32_t value) override
    {
        writes_.push_back({bar, offset, width, value});
    }

    // A read does not overtake a write.
    uint32_t read_bar(unsigned bar, uint32_t offset, unsigned width) override
    {
        flush();
        return function_.read_bar(bar, offset, width);
    }

    void write_config(unsigned offset, unsigned width, uint32_t value) override
    {
        function_.write_config(offset, width, value);
    }

    uint32_t read_config(unsigned offset, unsigned width) override { return function_.read_config(offset, width); }
    vmk_PCIDeviceAddr address() const override { return function_.address(); }
    uint32_t bar_size(unsigned bar) const override { return function_.bar_size(bar); }
    unsigned msix_vectors() const override { return function_.msix_vectors(); }

    kernel::Slot& slot_;
    PciDevice& function_;
    std::vector<Write> writes_;
    uint64_t flushed_ = 0;
};

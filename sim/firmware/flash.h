// The adapter's flash: 16 MiB that are addressed by offset, and regions that are addressed by op type. An image that
// the host commits to a region of the chip's layout can be read back in either way.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/flash.h"

namespace sim {

class Flash : public Topic {
public:
    static constexpr uint8_t erased = 0xFF;

    explicit Flash(Firmware& firmware);

    // What was last committed to a region; empty when it is erased.
    Bytes region(uint32_t op_type) const;
    void set_region(uint32_t op_type, Bytes contents);

    // The flash by offset. Both throw for a range that leaves it.
    Bytes read(size_t offset, size_t size) const;
    void write(size_t offset, std::span<const uint8_t> data);

    // The op types of the images that the host has committed, in order.
    std::vector<uint32_t> commits() const;

    // For a topic whose settings live in a region: `reset` runs when the host erases it.
    void on_erase(uint32_t op_type, std::function<void()> reset);

    // The same for a region that each port or function has one of: `reset` is told who erased it.
    void on_erase_by(uint32_t op_type, std::function<void(const FunctionPlan&)> reset);

    // `inspect` sees each image before it is written, and may refuse it.
    using Inspector = std::function<Status(std::span<const uint8_t> image)>;
    void on_commit(Inspector inspect) { inspect_ = std::move(inspect); }

    void reboot() override { gathered_.reset(); }
    void command_failed(Opcode opcode) override;

private:
    static constexpr size_t page_size = 4096;

    // The chunks of an image that is not committed yet.
    struct Gathered {
        uint32_t op_type;
        uint32_t offset;
        Bytes data;
    };

    Status write_flash(Command& command);
    Status read_flash(Command& command) const;
    Status gather(const FLASHROM_PARAMS& request, std::span<const uint8_t> chunk);
    void erase(uint32_t op_type, const FunctionPlan& issuer);
    Status commit();

    Firmware& firmware_;
    std::map<uint32_t, Bytes> regions_;
    std::map<size_t, Bytes> pages_; // only those that were written
    std::optional<Gathered> gathered_;
    std::vector<uint32_t> commits_;
    std::map<uint32_t, std::vector<std::function<void(const FunctionPlan&)>>> resets_;
    Inspector inspect_;
};

} // namespace sim

// What a fuzz target is, and how its inputs are taken apart and put together.
#pragma once

#include "sim/firmware/command.h"

using sim::Bytes;

// The part of an input that has not been taken yet. What lies past its end reads as zero, so every input is valid.
class Input {
public:
    explicit Input(std::span<const uint8_t> bytes) : rest_(bytes) {}

    template <typename Record>
    Record take()
    {
        const auto record = sim::record_at<Record>(rest_);
        rest_ = rest_.subspan(std::min(sizeof record, rest_.size()));
        return record;
    }

    // The row of a table that the next byte names.
    template <typename Table>
    const auto& choose(const Table& table)
    {
        return table[take<uint8_t>() % std::size(table)];
    }

    bool empty() const { return rest_.empty(); }
    std::span<const uint8_t> rest() const { return rest_; }
    std::string_view text() const { return {reinterpret_cast<const char*>(rest_.data()), rest_.size()}; }

private:
    std::span<const uint8_t> rest_;
};

// An input from which `head` is taken first, and that has `rest` left then.
template <typename Head, typename Rest = Bytes>
Bytes input_of(const Head& head, const Rest& rest = {})
{
    Bytes input;
    sim::append(input, head);
    input.insert(input.end(), rest.begin(), rest.end());
    return input;
}

struct Target {
    const char* name;
    std::vector<Bytes> (*seeds)(ChipKind chip); // sound inputs, for the fuzzer to start from
    void (*run)(ChipKind chip, Input input);
};

extern const Target firmware_image_target, record_file_target, save_text_target, flash_region_target;
extern const Target dump_program_target, management_request_target;
extern const Target library_answer_target, start_up_answer_target, driver_answer_target;

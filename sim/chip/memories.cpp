/*
 * Answers reads of the chip's internal memories, either through a small register port or as one
 * block copied out. Both routes end in the same word lookup, which takes flash and EEPROM bytes
 * from the firmware and computes the others. The port keeps the selected memory, instance and
 * address between accesses, so a reader sets these first and then reads data words in a row.
 */
#include "sim/chip/memories.h"

#include "sim/firmware/flash.h"
#include "sim/firmware/pattern.h"
#include "sim/firmware/seeprom.h"
#include "wire/registers.h"

#include <utility>

namespace sim {
namespace {

constexpr uint32_t word_size = sizeof(uint32_t);

} // namespace

uint32_t Memories::size_of(DumpSegment memory) const
{
    if (memory == DumpSegment::eeprom)
        return std::min(largest_fitted, uint32_t(firmware_.topic<Seeprom>().image.size()));
    return memory == DumpSegment::read_flash ? std::min(largest_fitted, uint32_t(flash_size)) : largest_fitted;
}

uint32_t Memories::word_at(DumpSegment memory, uint32_t instance, uint32_t address) const
{
    // An address inside a word reads that whole word: 0x13 gives the word at 0x10.
    address -= address % word_size;
    if (address >= size_of(memory))
        return register_all_ones;
    if (memory == DumpSegment::read_flash)
        return record_at<uint32_t>(firmware_.topic<Flash>().read(address, word_size));
    if (memory == DumpSegment::eeprom)
        return record_at<uint32_t>(firmware_.topic<Seeprom>().image, address);

    // A seed has too few bits to tell all memories and their instances apart.
    return pattern_word(0, address / word_size) ^ (uint32_t(memory) << 16 | instance);
}

Bytes Memories::contents(DumpSegment memory, uint32_t instance, size_t length) const
{
    const auto held = firmware_.lock();
    Bytes bytes(std::min<size_t>(length, size_of(memory)));
    for (uint32_t address = 0; address < bytes.size(); address += word_size) {
        const uint32_t word = word_at(memory, instance, address);
        // The last word is cut to fit: a length of 10 copies the words at 0 and 4 whole and two
        // bytes of the one at 8.
        std::memcpy(&bytes[address], &word, std::min<size_t>(word_size, bytes.size() - address));
    }
    return bytes;
}

uint32_t Memories::read_register(uint32_t offset)
{
    switch (offset) {
    case memory_port::select:
        return uint32_t(selected_);
    case memory_port::instance:
        return instance_;
    case memory_port::size:
        return size_of(selected_);
    case memory_port::address:
        return address_;
    default:
        // Each data read moves the address on by one word, also past the end, where the words read
        // all ones.
        return word_at(selected_, instance_, std::exchange(address_, address_ + word_size));
    }
}

void Memories::write_register(uint32_t offset, uint32_t value)
{
    if (offset == memory_port::select)
        selected_ = DumpSegment(value);
    else if (offset == memory_port::instance)
        instance_ = value;
    else if (offset == memory_port::address)
        address_ = value;
}

} // namespace sim

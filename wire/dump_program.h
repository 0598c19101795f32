// The dump byte code (CDBC): the programs that a tool sends with a core-dump segment request, and that the NIC driver
// runs to gather a Tidewell's or an Orvale's registers.
//
// A program is an image of 32-bit words: sixteen registers and control words, then its code and variables.
#pragma once

#include <bit>
#include <cstdint>

namespace cdbc {

// The words of an image that have a fixed meaning. The driver sets those from `length` to `function_high`.
inline constexpr uint8_t result = 0;      // also takes the second result of a division
inline constexpr uint8_t first_saved = 4; // a call restores the words from here to `program_counter`
inline constexpr uint8_t length = 8;      // the bytes that the request asks for
inline constexpr uint8_t cursor = 9;      // where in the segment the next dump appends
inline constexpr uint8_t instance = 11;
inline constexpr uint8_t register_count = 12; // only these can be an instruction's target
inline constexpr uint8_t function_low = 12;
inline constexpr uint8_t function_high = 13;
inline constexpr uint8_t flags = 14;
inline constexpr uint8_t program_counter = 15;
inline constexpr uint8_t first_variable = 16;

// The result of a program that the driver had to stop.
inline constexpr uint32_t result_aborted = 0xFFFFFFFF;

// The bits of `flags`, which are also a jump's conditions.
inline constexpr uint8_t always = 0;
inline constexpr uint8_t equal = 0x1;
inline constexpr uint8_t greater = 0x2;
inline constexpr uint8_t less = 0x4;

// A word with any other opcode is skipped.
enum class Op : uint8_t {
    nop = 0,
    move = 1,
    read8 = 8,
    read16 = 9,
    read32 = 10,
    write8 = 12,
    write16 = 13,
    write32 = 14,
    dump = 16,
    jump = 17,
    add = 18,
    sub = 19,
    mul = 20,
    div = 21,
    mod = 22,
    bit_and = 23,
    bit_or = 24,
    bit_not = 25,
    bit_xor = 26,
    compare = 27,
    call = 28,
    stall = 29,
    ret = 30,
};

// What an instruction's operand is.
enum class Mode : uint8_t {
    immediate = 0,
    in_register = 1,
    variable = 2,
    move_out = 3, // move only: the register is stored in the variable
};

// Where a read or a write goes.
enum class Space : uint8_t { pci_config = 0, config_bar = 1, csr = 2, doorbell = 3 };

// How much of its register a dump appends.
enum class Size : uint8_t { byte = 0, half = 1, word = 2 };

struct Instruction {
    Op op;
    uint8_t reg : 4; // a jump has its conditions here
    Mode mode : 2;
    uint8_t qualifier : 2; // the Space or the Size
    uint16_t operand;      // a jump or a call counts from its own word
};
static_assert(sizeof(Instruction) == 4);

struct Operand {
    Mode mode = Mode::immediate;
    uint16_t value = 0;
};

constexpr Operand immediate(int value)
{
    return {Mode::immediate, static_cast<uint16_t>(value)};
}

constexpr Operand in_register(uint8_t index)
{
    return {Mode::in_register, index};
}

constexpr Operand variable(uint16_t index)
{
    return {Mode::variable, index};
}

constexpr uint32_t encode(Op op, uint8_t reg = 0, Operand operand = {}, Space space = Space::pci_config)
{
    return static_cast<uint32_t>(op) | uint32_t{reg} << 8 | static_cast<uint32_t>(operand.mode) << 12 |
           static_cast<uint32_t>(space) << 14 | uint32_t{operand.value} << 16;
}

constexpr uint32_t encode_dump(uint8_t reg, Size size)
{
    return encode(Op::dump, reg) | static_cast<uint32_t>(size) << 14;
}

inline Instruction decode(uint32_t word)
{
    return std::bit_cast<Instruction>(word);
}

} // namespace cdbc

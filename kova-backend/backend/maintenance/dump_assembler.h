// Builds the images of dump programs while the library is compiled.
#pragma once

#include "wire/dump_program.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace cdbc {

class Assembler {
public:
    static constexpr size_t max_words = 1024;

    // The index of a word in the image.
    using Label = uint16_t;

    constexpr Assembler() { words_[program_counter] = first_variable; }

    // Variables lie before the code, so they must be declared before the first instruction.
    constexpr Operand declare(uint32_t initial)
    {
        append(initial);
        return variable(static_cast<Label>(words_[program_counter]++));
    }

    constexpr void emit(Op op, uint8_t reg = 0, Operand operand = {}, Space space = Space::pci_config)
    {
        append(encode(op, reg, operand, space));
    }

    constexpr void dump(uint8_t reg, Size size = Size::word) { append(encode_dump(reg, size)); }

    constexpr void finish(Operand status = immediate(0))
    {
        emit(Op::move, result, status);
        emit(Op::ret);
    }

    // Runs `body` if one register is below another.
    constexpr void if_below(uint8_t reg, uint8_t limit, auto body)
    {
        emit(Op::compare, reg, in_register(limit));
        const Label skip = here();
        emit(Op::nop);
        body();
        words_[skip] = encode(Op::jump, equal | greater, immediate(here() - skip));
    }

    constexpr void while_below(uint8_t reg, uint8_t limit, auto body)
    {
        if_below(reg, limit, [&] {
            const Label top = here();
            body();
            emit(Op::compare, reg, in_register(limit));
            emit(Op::jump, less, immediate(top - here()));
        });
    }

    constexpr Label here() const { return size_; }
    constexpr std::span<const uint32_t> image() const { return {words_.data(), size_}; }

private:
    constexpr void append(uint32_t word) { words_[size_++] = word; }

    std::array<uint32_t, max_words> words_{};
    Label size_ = first_variable;
};

using Source = void (*)(Assembler&);

constexpr Assembler assemble(Source source)
{
    Assembler program;
    source(program);
    return program;
}

// The image of a program, no longer than it needs to be.
template <Source source>
inline constexpr auto image_of = [] {
    constexpr Assembler program = assemble(source);
    std::array<uint32_t, program.here()> words{};
    std::ranges::copy(program.image(), words.begin());
    return words;
}();

} // namespace cdbc

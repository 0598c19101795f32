// The programs that the NIC driver runs for the segments of a core dump.
//
// A segment is fetched in chunks, and its program runs anew for each. So a program starts where the cursor stands, and
// dumps no more than the length that it is asked for. None dumps in a subroutine, whose return would undo it.
#pragma once

#include "kova-backend/backend/maintenance/dump_assembler.h"
#include "wire/dump_segments.h"

namespace cdbc {

// How the programs use the general registers.
inline constexpr uint8_t fetched = 1;
inline constexpr uint8_t chunk_end = 2; // where the cursor is to stop
inline constexpr uint8_t words_end = 3; // the same, without a last word that is not whole
inline constexpr uint8_t scratch = 4;

inline constexpr int word_size = sizeof(uint32_t);

constexpr void find_chunk_end(Assembler& program)
{
    program.emit(Op::move, chunk_end, in_register(cursor));
    program.emit(Op::add, chunk_end, in_register(length));
}

constexpr void end_no_later_than(Assembler& program, uint8_t limit)
{
    program.if_below(limit, chunk_end, [&] { program.emit(Op::move, chunk_end, in_register(limit)); });
}

// Dumps up to the chunk's end. `fetch` emits the code that puts the word at the cursor into `fetched`.
constexpr void dump_words(Assembler& program, auto fetch)
{
    constexpr int byte_values = 256;

    program.emit(Op::bit_not, words_end, immediate(word_size - 1));
    program.emit(Op::bit_and, words_end, in_register(chunk_end));
    program.while_below(cursor, words_end, [&] {
        fetch();
        program.dump(fetched);
    });
    program.if_below(cursor, chunk_end, fetch);
    program.while_below(cursor, chunk_end, [&] {
        program.dump(fetched, Size::byte);
        program.emit(Op::div, fetched, immediate(byte_values));
    });
}

// The whole of a program that needs no preparation.
constexpr void dump_chunk(Assembler& program, auto fetch)
{
    find_chunk_end(program);
    dump_words(program, fetch);
    program.finish();
}

// The segment's offset is the address of its first register.
template <Space space>
constexpr void read_registers(Assembler& program)
{
    dump_chunk(program, [&] { program.emit(Op::read32, fetched, in_register(cursor), space); });
}

// A template names the most that a chip can address. A board may have less fitted.
template <DumpSegment memory>
constexpr void read_memory(Assembler& program)
{
    // The port lies beyond the reach of an immediate.
    const Operand port_select = program.declare(memory_port::select);
    const Operand port_instance = program.declare(memory_port::instance);
    const Operand port_size = program.declare(memory_port::size);
    const Operand port_address = program.declare(memory_port::address);
    const Operand port_data = program.declare(memory_port::data);

    program.emit(Op::move, scratch, immediate(static_cast<int>(memory)));
    program.emit(Op::write32, scratch, port_select, Space::csr);
    program.emit(Op::write32, instance, port_instance, Space::csr);
    program.emit(Op::write32, cursor, port_address, Space::csr);
    program.emit(Op::read32, scratch, port_size, Space::csr);

    find_chunk_end(program);
    end_no_later_than(program, scratch);
    dump_words(program, [&] { program.emit(Op::read32, fetched, port_data, Space::csr); });
    program.finish();
}

// The rest are the audit programs, whose output a reader of dumps knows beforehand.

// Each word is its own offset.
constexpr void count_offsets(Assembler& program)
{
    dump_chunk(program, [&] { program.emit(Op::move, fetched, in_register(cursor)); });
}

constexpr void name_instance(Assembler& program)
{
    dump_chunk(program, [&] { program.emit(Op::move, fetched, in_register(instance)); });
}

// Each word takes this long, which shows in the segment's duration.
constexpr void take_time(Assembler& program)
{
    constexpr int delay_us = 10000;
    dump_chunk(program, [&] {
        program.emit(Op::move, fetched, immediate(delay_us));
        program.emit(Op::stall, 0, in_register(fetched));
    });
}

// Each byte is its own offset, as far as a byte holds it.
constexpr void count_bytes(Assembler& program)
{
    find_chunk_end(program);
    program.while_below(cursor, chunk_end, [&] { program.dump(cursor, Size::byte); });
    program.finish();
}

// The configuration space, with each word put together from narrow reads.
constexpr void read_config_narrowly(Assembler& program)
{
    constexpr struct {
        Op read;
        int offset;
        int weight; // of what was read before
    } parts[] = {{Op::read16, 2, 0}, {Op::read8, 1, 256}, {Op::read8, 0, 256}};

    dump_chunk(program, [&] {
        for (const auto& part : parts) {
            program.emit(Op::move, scratch, in_register(cursor));
            program.emit(Op::add, scratch, immediate(part.offset));
            program.emit(part.read, scratch, in_register(scratch), Space::pci_config);
            program.emit(Op::mul, fetched, immediate(part.weight));
            program.emit(Op::bit_or, fetched, in_register(scratch));
        }
    });
}

// Each word is its offset above a base, summed in a variable.
constexpr void use_variables(Assembler& program)
{
    const Operand base = program.declare(0xA0D10000);
    const Operand offset = program.declare(0);
    dump_chunk(program, [&] {
        program.emit(Op::move, cursor, {Mode::move_out, offset.value});
        program.emit(Op::move, fetched, base);
        program.emit(Op::add, fetched, offset);
    });
}

// Counts offsets at the far end of an image of the greatest size.
constexpr void run_long_code(Assembler& program)
{
    const size_t code_words = assemble(count_offsets).here() - first_variable;
    while (program.here() + code_words < Assembler::max_words)
        program.emit(Op::nop);
    count_offsets(program);
}

constexpr void dump_nothing(Assembler& program)
{
    program.finish();
}

constexpr void report_bad_status(Assembler& program)
{
    constexpr int bad_status = 0xBAD;
    program.finish(immediate(bad_status));
}

// Instance n has n words, and n for its status.
constexpr void vary_length_and_status(Assembler& program)
{
    program.emit(Op::move, scratch, in_register(instance));
    program.emit(Op::mul, scratch, immediate(word_size));
    find_chunk_end(program);
    end_no_later_than(program, scratch);
    dump_words(program, [&] { program.emit(Op::move, fetched, in_register(cursor)); });
    program.finish(in_register(instance));
}

} // namespace cdbc

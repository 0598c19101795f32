// The dump byte-code interpreter. The program comes from user space, so every index, address and append is checked,
// and a run is bounded in length, depth and time.
#include "nrvnet/management/dump_interpreter.h"

#include "nrvnet/management/register_window.h"
#include "wire/dump_program.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#define NRVNET_CDBC_ASSERT(format, ...)                                                                                \
    NRVNET_MODULE_ERR("NRVNET_CDBC_ASSERT: %s:%d  " format "\n", __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

using cdbc::Instruction;
using cdbc::Mode;
using cdbc::Op;

constexpr uint32_t MAX_INSTRUCTIONS = 16'000'000;
constexpr unsigned MAX_CALL_DEPTH = 64;
constexpr uint32_t MAX_STALL_US = 5 * VMK_USEC_PER_SEC;

constexpr uint8_t ALL_CONDITIONS = cdbc::equal | cdbc::greater | cdbc::less;

// One run of a program.
struct nrvnet_cdbc {
    nrvnet_adapter& adapter;
    const nrvnet_dumpRequest& request;
    nrvnet_cdbcImage words;
    uint32_t instructionsLeft = MAX_INSTRUCTIONS;
    uint32_t stallLeftUs = MAX_STALL_US;
    unsigned depth = 0;
    bool aborted = false;
};

void nrvnet_cdbc_run(nrvnet_cdbc& run);

void nrvnet_cdbc_nop(nrvnet_cdbc&, Instruction instruction, uint32_t)
{
    if (std::bit_cast<uint32_t>(instruction) != cdbc::encode(Op::nop))
        NRVNET_CDBC_ASSERT("CDBC: encode error in 'nop' byte code");
}

// A proper return is the bare opcode, which ends the run loop before it gets here.
void nrvnet_cdbc_ret(nrvnet_cdbc&, Instruction, uint32_t)
{
    NRVNET_CDBC_ASSERT("CDBC: error 'ret' instruction cannot be invoked");
}

void nrvnet_cdbc_move(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    if (instruction.mode == Mode::move_out)
        run.words[instruction.operand] = run.words[instruction.reg];
    else
        run.words[instruction.reg] = operand;
}

void nrvnet_cdbc_add(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] += operand;
}

void nrvnet_cdbc_sub(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] -= operand;
}

void nrvnet_cdbc_mul(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] *= operand;
}

void nrvnet_cdbc_and(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] &= operand;
}

void nrvnet_cdbc_or(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] |= operand;
}

void nrvnet_cdbc_xor(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] ^= operand;
}

void nrvnet_cdbc_not(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    run.words[instruction.reg] = ~operand;
}

// Serves div and mod. The result that was not asked for goes to register 0, unless that takes part itself.
void nrvnet_cdbc_divide(nrvnet_cdbc& run, Instruction instruction, uint32_t divisor)
{
    if (divisor == 0) {
        NRVNET_CDBC_ASSERT("Error! Attempt to divide by zero");
        return;
    }
    uint32_t wanted = run.words[instruction.reg] / divisor;
    uint32_t other = run.words[instruction.reg] % divisor;
    if (instruction.op == Op::mod)
        std::swap(wanted, other);
    if (instruction.mode != Mode::in_register || instruction.operand != cdbc::result)
        run.words[cdbc::result] = other;
    run.words[instruction.reg] = wanted;
}

void nrvnet_cdbc_compare(nrvnet_cdbc& run, Instruction instruction, uint32_t operand)
{
    const uint32_t value = run.words[instruction.reg];
    run.words[cdbc::flags] &= ~uint32_t{ALL_CONDITIONS};
    run.words[cdbc::flags] |= value == operand ? cdbc::equal : value > operand ? cdbc::greater : cdbc::less;
}

// The program counter is already past the instruction from which the distance counts.
void nrvnet_cdbc_branch(nrvnet_cdbc& run, uint32_t distance)
{
    run.words[cdbc::program_counter] += distance - 1;
}

void nrvnet_cdbc_jump(nrvnet_cdbc& run, Instruction instruction, uint32_t distance)
{
    const uint8_t conditions = instruction.reg;
    if (conditions & ~ALL_CONDITIONS)
        NRVNET_CDBC_ASSERT("CDBC: condition error in 'jump' byte code");
    else if (conditions == cdbc::always || (run.words[cdbc::flags] & conditions))
        nrvnet_cdbc_branch(run, distance);
}

// The cursor is among the words that are restored, so what a subroutine dumps is written over again.
void nrvnet_cdbc_call(nrvnet_cdbc& run, Instruction, uint32_t distance)
{
    std::array<uint32_t, cdbc::first_variable - cdbc::first_saved> saved;
    const std::span live = run.words.subspan(cdbc::first_saved, saved.size());
    std::ranges::copy(live, saved.begin());

    if (++run.depth == MAX_CALL_DEPTH)
        run.aborted = true;
    nrvnet_cdbc_branch(run, distance);
    nrvnet_cdbc_run(run);
    --run.depth;
    std::ranges::copy(saved, live.begin());
}

void nrvnet_cdbc_stall(nrvnet_cdbc& run, Instruction, uint32_t microseconds)
{
    const uint32_t granted = std::min(microseconds, run.stallLeftUs);
    vmk_DelayUsecs(granted);
    run.stallLeftUs -= granted;
    run.aborted = granted < microseconds;
}

void nrvnet_cdbc_dump(nrvnet_cdbc& run, Instruction instruction, uint32_t)
{
    const uint32_t size = 1u << instruction.qualifier;
    const uint32_t cursor = run.words[cdbc::cursor];
    const size_t position = cursor - run.request.offset;
    if (size > sizeof(uint32_t)) {
        NRVNET_CDBC_ASSERT("CDBC: size error in 'dump' byte code");
    } else if (cursor < run.request.offset || position + size > run.request.data.size()) {
        NRVNET_CDBC_ASSERT("CDBC: cursor error in 'dump' byte code");
    } else {
        std::memcpy(&run.request.data[position], &run.words[instruction.reg], size);
        run.words[cdbc::cursor] += size;
    }
}

void nrvnet_cdbc_rdwr(nrvnet_cdbc& run, Instruction instruction, uint32_t address)
{
    const nrvnet_adapter& adapter = run.adapter;
    const auto space = static_cast<cdbc::Space>(instruction.qualifier);
    const bool write = instruction.op >= Op::write8;
    const uint32_t width = 1u << (static_cast<unsigned>(instruction.op) & 3);
    const bool windowed = space == cdbc::Space::csr && adapter.asicGen == pci_config::membar_window_asic_generation;
    const nrvnet_bar& bar = space == cdbc::Space::csr        ? adapter.csrBar
                            : space == cdbc::Space::doorbell ? adapter.dbBar
                                                             : adapter.cfgBar;

    if (uint64_t{address} + width > (windowed ? pci_config::membar_window_size : bar.size)) {
        constexpr const char* messages[2][2] = {
            {"Invalid size encode for 'read' BAR byte code", "Invalid size encode for 'read' PCI CFG byte code"},
            {"Invalid size encode for 'write' BAR byte code", "Invalid size encodefor 'write' PCI CFG byte code"},
        };
        NRVNET_CDBC_ASSERT("%s", messages[write][space == cdbc::Space::pci_config]);
        return;
    }

    uint32_t& value = run.words[instruction.reg];
    if (!write)
        value = windowed ? nrvnet_windowRead(adapter, address, width) : nrvnet_barRead(bar, address, width);
    else if (windowed)
        nrvnet_windowWrite(adapter, address, width, value);
    else
        nrvnet_barWrite(bar, address, width, value);
}

// What the run loop checks and fetches before it calls a slot's function.
enum nrvnet_cdbcForm : uint8_t {
    TARGET = 0x1,           // the register field names a register
    UNSIGNED_OPERAND = 0x2, // an immediate is extended with zeros
    SIGNED_OPERAND = 0x4,   // or with its sign
};

struct nrvnet_cdbcSlot {
    void (*execute)(nrvnet_cdbc& run, Instruction instruction, uint32_t operand) = nullptr;
    uint8_t form = 0;
    // For the error messages, which differ in their wording.
    const char* name = nullptr;
    const char* badVariable = "Variable operand2 error";
    const char* badTarget = "Reg operand1 error in";
};

constexpr auto pinst_set = [] {
    constexpr const char* badVariable = "Variable operand error";
    std::array<nrvnet_cdbcSlot, static_cast<size_t>(Op::ret) + 1> slots{};
    const auto slot = [&](Op op) -> nrvnet_cdbcSlot& { return slots[static_cast<size_t>(op)]; };

    slot(Op::nop) = {nrvnet_cdbc_nop};
    slot(Op::move) = {nrvnet_cdbc_move, TARGET | SIGNED_OPERAND, "move", badVariable};
    for (const Op op : {Op::read8, Op::read16, Op::read32, Op::write8, Op::write16, Op::write32})
        slot(op) = {nrvnet_cdbc_rdwr, TARGET | UNSIGNED_OPERAND, "read", badVariable, "Reg operand1 errorin"};
    slot(Op::dump) = {nrvnet_cdbc_dump};
    slot(Op::jump) = {nrvnet_cdbc_jump, SIGNED_OPERAND, "jump"};
    slot(Op::add) = {nrvnet_cdbc_add, TARGET | SIGNED_OPERAND, "add", badVariable};
    slot(Op::sub) = {nrvnet_cdbc_sub, TARGET | SIGNED_OPERAND, "sub"};
    slot(Op::mul) = {nrvnet_cdbc_mul, TARGET | SIGNED_OPERAND, "mul"};
    slot(Op::div) = {nrvnet_cdbc_divide, TARGET | SIGNED_OPERAND, "div"};
    slot(Op::mod) = {nrvnet_cdbc_divide, TARGET | SIGNED_OPERAND, "mod"};
    slot(Op::bit_and) = {nrvnet_cdbc_and, TARGET | UNSIGNED_OPERAND, "and"};
    slot(Op::bit_or) = {nrvnet_cdbc_or, TARGET | UNSIGNED_OPERAND, "or"};
    slot(Op::bit_not) = {nrvnet_cdbc_not, TARGET | UNSIGNED_OPERAND, "not"};
    slot(Op::bit_xor) = {nrvnet_cdbc_xor, TARGET | UNSIGNED_OPERAND, "xor"};
    slot(Op::compare) = {nrvnet_cdbc_compare, TARGET | SIGNED_OPERAND, "compare"};
    slot(Op::call) = {nrvnet_cdbc_call, SIGNED_OPERAND, "call"};
    slot(Op::stall) = {nrvnet_cdbc_stall, UNSIGNED_OPERAND, "stall"};
    slot(Op::ret) = {nrvnet_cdbc_ret};
    return slots;
}();

// The value of an instruction's operand; none, after a log line, when the instruction is malformed.
std::optional<uint32_t> nrvnet_cdbc_fetch(const nrvnet_cdbc& run, const nrvnet_cdbcSlot& slot, Instruction instruction)
{
    if ((slot.form & TARGET) && instruction.reg >= cdbc::register_count) {
        NRVNET_CDBC_ASSERT("CDBC: %s '%s' byte code", slot.badTarget, slot.name);
        return std::nullopt;
    }
    if (!(slot.form & (SIGNED_OPERAND | UNSIGNED_OPERAND)))
        return 0;

    const uint16_t operand = instruction.operand;
    const bool movesOut = instruction.op == Op::move && instruction.mode == Mode::move_out;
    const char* error = "domain error";
    if (instruction.mode == Mode::immediate)
        return slot.form & SIGNED_OPERAND ? static_cast<int16_t>(operand) : operand;
    if (instruction.mode == Mode::in_register) {
        if (operand < cdbc::program_counter)
            return run.words[operand];
        error = "Reg operand2 error";
    } else if (instruction.mode == Mode::variable || movesOut) {
        if (operand >= cdbc::first_variable && operand < run.words.size())
            return run.words[operand];
        error = slot.badVariable;
    }
    NRVNET_CDBC_ASSERT("CDBC: %s in '%s' byte code", error, movesOut ? "moveout" : slot.name);
    return std::nullopt;
}

// Runs to the next bare return.
void nrvnet_cdbc_run(nrvnet_cdbc& run)
{
    uint32_t& counter = run.words[cdbc::program_counter];
    while (!run.aborted) {
        if (counter >= run.words.size() || run.instructionsLeft == 0) {
            run.aborted = true;
            return;
        }
        const uint32_t word = run.words[counter];
        if (word == cdbc::encode(Op::ret))
            return;
        ++counter;
        --run.instructionsLeft;

        const Instruction instruction = cdbc::decode(word);
        if (instruction.op > Op::ret)
            continue;
        const nrvnet_cdbcSlot& slot = pinst_set[static_cast<size_t>(instruction.op)];
        if (!slot.execute)
            continue;
        if (const std::optional<uint32_t> operand = nrvnet_cdbc_fetch(run, slot, instruction))
            slot.execute(run, instruction, *operand);
    }
}

} // namespace

uint32_t nrvnet_cdbc_get_dump(nrvnet_adapter& adapter, const nrvnet_dumpRequest& request, nrvnet_cdbcImage image)
{
    const auto function = reinterpret_cast<uint64_t>(&adapter);
    image[cdbc::function_low] = static_cast<uint32_t>(function);
    image[cdbc::function_high] = static_cast<uint32_t>(function >> 32);
    image[cdbc::cursor] = request.offset;
    image[cdbc::length] = request.length;
    image[cdbc::instance] = request.instance;

    // Programs reach many registers in several steps, which must not interleave.
    const nrvnet_semaGuard guard{adapter.dump_lock};
    nrvnet_cdbc run{adapter, request, image};
    nrvnet_cdbc_run(run);
    return run.aborted ? cdbc::result_aborted : image[cdbc::result];
}

// Core-dump requests that the driver serves itself, and the byte-code programs that they carry.
#include "sim/chip/chip.h"
#include "sim/firmware/config_spaces.h"
#include "tests/support/bring_up.h"
#include "tests/support/nic_management.h"
#include "wire/diagnostics.h"
#include "wire/dump_program.h"

#include <gmock/gmock.h>

namespace {

using namespace cdbc;
using namespace std::chrono_literals;
using testing::ElementsAre;
using Words = std::vector<uint32_t>;
using Segment = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS;
using Properties = IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS;

constexpr uint32_t ret = encode(Op::ret);
// The two response words, length and segment status, come ahead of the dumped bytes in the
// payload, and the header's response_length counts them too.
constexpr uint32_t data_offset = 8;
constexpr uint32_t spare_register = 0x2000;

// The immediate has 16 bits and is sign-extended by the move, so set(1, -2) leaves 0xFFFFFFFE in
// register 1. A larger constant has to be read from a word of the image, as peek does further
// down.
constexpr uint32_t set(uint8_t reg, int value)
{
    return encode(Op::move, reg, immediate(value));
}

// A dump writes at the cursor and moves it on by the size, here 4 bytes, so consecutive calls fill
// consecutive words of the data.
constexpr uint32_t show(uint8_t reg)
{
    return encode_dump(reg, Size::word);
}

// The offset is also the cursor's starting value. Data lands at cursor minus offset, and the
// reported length is the final cursor minus offset: with offset 0x1000, a program that ends with
// the cursor at 0x1008 returns 8 bytes.
struct Request {
    uint32_t offset = 0;
    uint32_t length = 1024; // also the room for the dump
    uint32_t instance = 0;
    size_t nic = 0;
};

struct Dump {
    uint32_t status;
    Words words;
};

// The payload is six request words followed by the program image. The image starts with the
// registers, zero except for the program counter, which must point at the first code word right
// behind them. Registers and code share one index space, so variable(first_variable + n) names
// code word n, counted from 0. Cursor, length and instance are not set here; programs find them
// filled in from the request.
Exchange send(Host& host, const Words& code, const Request& request = {})
{
    Words payload{dump_component_registers, 0, request.instance, request.offset, request.length, 0};
    Words image(first_variable);
    image[program_counter] = first_variable;
    image.insert(image.end(), code.begin(), code.end());
    // The size counts words, registers included, and is known only once the code has been
    // appended, so the last request word was a placeholder until here.
    payload.back() = uint32_t(image.size());
    payload.insert(payload.end(), image.begin(), image.end());
    return NicManagement{host, request.nic}.pass_bytes(
        op::low_level::get_coredump_segment,
        {reinterpret_cast<const uint8_t*>(payload.data()), payload.size() * sizeof(uint32_t)},
        data_offset + request.length);
}

// The command itself has to succeed even if the program fails, because a program's failure is
// reported in segment_status. After a normal ret that status is the value of register 0.
Dump run(Host& host, const Words& code, const Request& request = {})
{
    const Exchange exchange = send(host, code, request);
    const auto response = exchange.read<Segment>().response;
    EXPECT_EQ(exchange.result, 0);
    EXPECT_EQ(uint32_t{exchange.header().response_length}, data_offset + response.length);
    Dump dump{response.segment_status, {}};
    for (size_t at = 0; at < response.length; at += sizeof(uint32_t))
        dump.words.push_back(sim::record_at<uint32_t>(exchange.payload().subspan(data_offset, response.length), at));
    return dump;
}

// Dumps the control registers from the request's offset on.
const Words register_loop{
    encode(Op::add, length, in_register(cursor)),
    encode(Op::read32, 1, in_register(cursor), Space::csr),
    show(1),
    encode(Op::compare, cursor, in_register(length)),
    encode(Op::jump, less, immediate(-3)),
    ret,
};

SUITE_ON_CHIPS(DumpProgram, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

// Three requests of 24000 bytes are joined and compared with direct register reads. The program
// first adds the offset to length, which makes it the end address; for the second request that is
// 24000 + 24000 = 48000. Each pass dumps one word, which moves the cursor by 4, and the jump of -3
// counts from the jump itself, so it lands on the read and not on the add.
TEST_P(DumpProgram, LoopReturnsTheRegistersOverSeveralRequestsAlsoWithTheCardInError)
{
    constexpr uint32_t chunk = 24000, total = 3 * chunk;
    Host host{single_function(GetParam())};
    for (const bool in_error : {false, true}) {
        if (in_error) {
            host.chip().raise_ue({.recoverable = false});
            host.clock().advance(3s);
            // An ordinary command has to fail first. Otherwise the second round would not show
            // that dumps still work once the driver has given up on the firmware.
            ASSERT_EQ(NicManagement{host}.pass_bytes(op::common::get_firmware_version, {}, 64).result, -VMK_FAILURE);
        }
        Words dumped, registers;
        for (uint32_t offset = 0; offset < total; offset += chunk) {
            const Dump dump = run(host, register_loop, {.offset = offset, .length = chunk});
            EXPECT_EQ(dump.status, 0u);
            dumped.insert(dumped.end(), dump.words.begin(), dump.words.end());
        }
        for (uint32_t offset = 0; offset < total; offset += sizeof(uint32_t))
            registers.push_back(host.chip().read_control(offset));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing 18000 words twice.
        EXPECT_TRUE(dumped == registers) << "in error: " << in_error;
    }
    // The simulated firmware saw none of the dump requests, so the driver ran the programs itself.
    EXPECT_TRUE(host.firmware().received(op::low_level::get_coredump_segment).empty());
}

// The register is little-endian: of 0x44332211, byte 1 is 0x22 and bytes 2 and 3 are 0x4433. The
// writes take the low part of 0xFFFFFFFE, so byte 1 becomes 0xFE, the upper half 0xFFFE, and byte
// 0 keeps 0x11, which gives 0xFFFEFE11.
TEST_P(DumpProgram, NarrowAccessesTouchOnlyTheirBytes)
{
    Host host{single_function(GetParam())};
    host.chip().write_control(spare_register, 0x44332211);
    const auto at = [](int byte) { return immediate(spare_register + byte); };
    const Dump dump = run(host, {
                                    encode(Op::read8, 1, at(1), Space::csr),
                                    encode(Op::read16, 2, at(2), Space::csr),
                                    encode(Op::read16, 3, immediate(0), Space::pci_config),
                                    show(1),
                                    show(2),
                                    show(3),
                                    set(1, -2),
                                    encode(Op::write8, 1, at(1), Space::csr),
                                    encode(Op::write16, 1, at(2), Space::csr),
                                    encode(Op::write32, 1, at(4), Space::csr),
                                    ret,
                                });
    EXPECT_THAT(dump.words, ElementsAre(0x22, 0x4433, PCI_VENDOR_NORVANE));
    EXPECT_EQ(host.chip().read_control(spare_register), 0xFFFEFE11);
    EXPECT_EQ(host.chip().read_control(spare_register + 4), 0xFFFFFFFE);
}

TEST(DumpWindow, ServesFunctionZeroUpToOneMebibyteAndFailsSafely)
{
    Host host{board(ChipKind::orvale)};
    const kernel::Log& log = host.kernel().log();
    // The address is the word behind ret, code word 4, because it can exceed a 16-bit immediate.
    // Register 1 is preset to 7 to tell the outcomes apart: 7 means that the read was rejected and
    // left the register alone, 0 that it was carried out without reaching the chip.
    const auto peek = [](uint32_t address) {
        return Words{set(1, 7), encode(Op::read32, 1, variable(first_variable + 4), Space::csr), show(1), ret, address};
    };
    const Words poke{encode(Op::write8, 1, immediate(spare_register), Space::csr), ret};
    const uint32_t untouched = host.chip().read_control(spare_register);

    // The last word below 1 MiB is served, and the next address, 0x100000, is rejected.
    EXPECT_THAT(run(host, peek(0xFFFFC)).words, ElementsAre(host.chip().read_control(0xFFFFC)));
    EXPECT_THAT(run(host, peek(0x100000)).words, ElementsAre(7));
    EXPECT_THAT(run(host, peek(spare_register), {.nic = 1}).words, ElementsAre(0));
    // This write from function 1 must be dropped, as must the one after the failed config read
    // below; the comparison with untouched covers both.
    run(host, poke, {.nic = 1});

    host.kernel().faults().fail("vmk_PCIWriteConfig");
    EXPECT_THAT(run(host, peek(spare_register)).words, ElementsAre(0));
    EXPECT_TRUE(log.contains("Unable to write PCI Config MEMBAR_INT_CTRL"));
    host.kernel().faults().fail("vmk_PCIReadConfig");
    run(host, poke);
    EXPECT_TRUE(log.contains("Unable to get existing value in PCI Config MEMBAR_INT_CTRL"));
    EXPECT_EQ(host.chip().read_control(spare_register), untouched);
    EXPECT_TRUE(carries_traffic(host)) << "the window shares its register with the host interrupt";

    // With the window mode bit already set in config space, the driver does not take the window
    // over: the read yields 0 and the finding is logged.
    sim::ConfigSpace& config = host.firmware().topic<sim::ConfigSpaces>().of(0);
    config.write(pci_config::membar_control, config.read(pci_config::membar_control) | pci_config::membar_window_mode);
    EXPECT_THAT(run(host, peek(spare_register)).words, ElementsAre(0));
    EXPECT_TRUE(log.contains("winmode bit set in PCI Config MEMBAR_INT_CTRL"));
}

// The instructions are spelt out, because programs come from tools that do not share our headers. Each case starts
// with 100 in register 3 and 9 in register 0, and ends by dumping those two.
TEST(DumpInstructions, ComputeAsEncoded)
{
    // Some results depend on more than the arithmetic. Division puts 100 / 7 = 14 into register 3
    // and the remainder 2 into register 0, but if register 0 is the target, the quotient 9 / 2 = 4
    // wins, and if it is the divisor, it keeps its 9. In the call case the subroutine's own dump
    // vanishes: the cursor is restored on return like register 4, so the next dump overwrites that
    // word.
    const struct {
        const char* what;
        Words code;
        uint32_t r3, r0;
    } cases[] = {
        {"move extends the sign", {0xFFFF0301}, 0xFFFFFFFF, 9},
        {"move from the instance", {0x000B1301}, 5, 9},
        {"move out and in again", {0x00103301, 0x00102001}, 100, 100},
        {"add", {0xFFFE0312}, 98, 9},
        {"sub wraps", {0x00650313}, 0xFFFFFFFF, 9},
        {"mul", {0x00001314}, 900, 9},
        {"div leaves the remainder", {0x00070315}, 14, 2},
        {"mod leaves the quotient", {0x00070316}, 2, 14},
        {"div of register 0", {0x00020015}, 100, 4},
        {"div by register 0", {0x00001315}, 11, 9},
        {"and extends with zeros", {0xFFFF0301, 0xFFFF0317}, 0xFFFF, 9},
        {"or", {0x80050318}, 0x8065, 9},
        {"not takes the operand", {0x00010319}, 0xFFFFFFFE, 9},
        {"xor", {0x0006031A}, 98, 9},
        {"compare is unsigned", {0xFFFF031B, 0x000E1001}, 100, less},
        {"jump if greater", {0x0063031B, 0x00020211, 0x00000301}, 100, 9},
        {"no jump if equal or less", {0x0063031B, 0x00020511, 0x00000301}, 0, 9},
        {"unknown opcodes are skipped", {0x00000302, 0x0000030B, 0x0000031F, 0xFFFFFFFF}, 100, 9},
        // call; add r3, r4; jump over the subroutine { r4 = 1; r0 = 2; dump r0; ret }
        {"call keeps only registers 0 to 3",
         {0x0003001C, 0x00041312, 0x00050011, 0x00010401, 0x00020001, 0x00008010, 0x0000001E},
         100,
         2},
    };
    Host host{single_function(ChipKind::tidewell3)};
    for (const auto& [what, code, r3, r0] : cases) {
        // The surrounding code fixes the length of the prefix and suffix. Jumps in a case are
        // relative, so one that skips to the end of its code lands on show(3).
        Words program{set(3, 100), set(0, 9)};
        program.insert(program.end(), code.begin(), code.end());
        program.insert(program.end(), {show(3), show(0), ret});
        const Dump dump = run(host, program, {.instance = 5});
        EXPECT_THAT(dump.words, ElementsAre(r3, r0)) << what;
        // The status is register 0 at ret, so it repeats the second dumped word.
        EXPECT_EQ(dump.status, r0) << what;
    }
    // Skipped opcodes must not trip the driver's assertion either.
    EXPECT_FALSE(host.kernel().log().contains("NRVNET_CDBC_ASSERT"));
}

TEST(DumpInstructions, MalformedOnesAreLoggedAndHaveNoEffect)
{
    // The program below has five instructions, so the image's last valid index is first_variable +
    // 4 and this is the first one past it.
    const uint16_t beyond_image = first_variable + 5;
    const std::pair<uint32_t, const char*> cases[] = {
        {encode(Op::nop, 1), "CDBC: encode error in 'nop' byte code"},
        {encode(Op::ret, 1), "CDBC: error 'ret' instruction cannot be invoked"},
        {set(program_counter, 0), "CDBC: Reg operand1 error in 'move' byte code"},
        {encode(Op::read8, function_low), "CDBC: Reg operand1 errorin 'read' byte code"},
        {encode(Op::add, 1, in_register(program_counter)), "CDBC: Reg operand2 error in 'add' byte code"},
        {encode(Op::add, 1, variable(beyond_image)), "CDBC: Variable operand error in 'add' byte code"},
        {encode(Op::sub, 1, variable(program_counter)), "CDBC: Variable operand2 error in 'sub' byte code"},
        {encode(Op::move, 1, {Mode::move_out, cursor}), "CDBC: Variable operand error in 'moveout' byte code"},
        {encode(Op::move, 1, {Mode::move_out, beyond_image}), "CDBC: Variable operand error in 'moveout' byte code"},
        {encode(Op::call, 0, {Mode::move_out, first_variable}), "CDBC: domain error in 'call' byte code"},
        {encode(Op::jump, 8, immediate(2)), "CDBC: condition error in 'jump' byte code"},
        {encode(Op::mod, 1, immediate(0)), "Error! Attempt to divide by zero"},
        {encode_dump(1, Size{3}), "CDBC: size error in 'dump' byte code"},
        {encode(Op::read32, 1, immediate(pci_config::size - 3)), "Invalid size encode for 'read' PCI CFG byte code"},
        {encode(Op::write16, 1, in_register(2), Space::doorbell), "Invalid size encode for 'write' BAR byte code"},
    };
    Host host{single_function(ChipKind::tidewell3)};
    // The faulty instruction sits between loading 7 into register 1 and dumping it. Seeing 7 shows
    // both that the target was left alone and that execution went on with the next instruction.
    // Register 2 holds -1 as an address far outside the doorbell space, and the config read at
    // size - 3 would end one byte past the space.
    for (const auto& [instruction, message] : cases) {
        // Clearing the log ties the count of exactly one message to the current case.
        host.kernel().log().clear();
        const Dump dump = run(host, {set(1, 7), set(2, -1), instruction, show(1), ret});
        EXPECT_THAT(dump.words, ElementsAre(7)) << message;
        EXPECT_EQ(dump.status, 0u);
        EXPECT_EQ(host.kernel().log().count(message), 1u) << host.kernel().log().text();
    }
}

// The endings are a jump to itself, a call of itself, a stall repeated in a loop, a jump to before
// the code, and running off the end without ret. The stalls are cut off after 5 s of simulated
// time. The others finish with the clock standing still, so the limit that stops the first two
// cannot depend on time.
TEST(DumpBounds, EndlessProgramsAreStoppedAndKeepWhatTheyDumped)
{
    const std::pair<Words, kernel::Duration> cases[] = {
        {{encode(Op::jump, always, immediate(0))}, 0s},
        {{encode(Op::call, 0, immediate(0))}, 0s},
        {{encode(Op::stall, 0, immediate(60000)), encode(Op::jump, always, immediate(-1))}, 5s},
        {{encode(Op::jump, always, immediate(-100))}, 0s},
        {{}, 0s},
    };
    Host host{single_function(ChipKind::orvale)};
    for (const auto& [ending, duration] : cases) {
        Words program{set(1, 7), show(1)};
        program.insert(program.end(), ending.begin(), ending.end());
        const kernel::Duration start = host.clock().now();
        const Dump dump = run(host, program);
        // All ones marks a program that did not reach its ret. The word dumped beforehand is still
        // delivered.
        EXPECT_EQ(dump.status, 0xFFFFFFFF);
        EXPECT_THAT(dump.words, ElementsAre(7));
        EXPECT_EQ(host.clock().now() - start, duration);
    }
    EXPECT_EQ(host.kernel().log().count("nrvnet_cdbc_get_dump err, status = 0xffffffff"), std::size(cases));
}

TEST(DumpBounds, CursorCannotLeaveTheDataArea)
{
    constexpr int start = 0x1000, room = 200;
    constexpr Request request{.offset = start, .length = room};
    Host host{single_function(ChipKind::orvale)};

    // Just before the area lie the response's own words, and the command's header.
    for (const int stray : {start - 4, start - 24, start + room - 3, -4}) {
        // Register 1 is all ones, so a stray write would show up as 0xFF bytes. A cursor of start
        // + room - 3 would overrun by one byte, and -4 is 0xFFFFFFFC, where adding the 4 bytes
        // wraps to 0 and would slip past a check of the sum alone. The cursor is then put back, so
        // that the program ends normally.
        const Exchange exchange =
            send(host, {set(1, -1), set(cursor, stray), show(1), set(cursor, start), ret}, request);
        EXPECT_EQ(exchange.header().opcode, op::low_level::get_coredump_segment.number) << stray;
        EXPECT_THAT(exchange.payload().last(4), testing::Each(0)) << stray;
    }
    EXPECT_EQ(host.kernel().log().count("error in 'dump' byte code"), 4u);

    // Here the dump itself is valid, but the final cursor gives no usable length, so the word is
    // withheld and the status is all ones.
    for (const int end : {start - 1, start + room + 1, -1}) {
        const Dump dump = run(host, {show(1), set(cursor, end), ret}, request);
        EXPECT_EQ(dump.status, 0xFFFFFFFF) << end;
        EXPECT_TRUE(dump.words.empty());
    }
    // The cursor may end exactly at start + room. Writing the last word at 0x1000 + 196 moves it
    // to 0x1000 + 200, and the response then covers all 50 words, including the 49 that the
    // program skipped.
    const Dump full = run(host, {set(1, 7), set(cursor, start + room - 4), show(1), ret}, request);
    ASSERT_EQ(full.words.size(), room / sizeof(uint32_t));
    EXPECT_EQ(full.words.back(), 7u);
}

TEST(DumpRequests, ThatBreakTheirBoundsAreRefusedUntouched)
{
    Host host{single_function(ChipKind::orvale)};
    NicManagement nic{host};
    // The word count that the request claims and the payload length are chosen separately, so that
    // they can contradict each other.
    const auto with_words = [&](uint32_t words, uint32_t length) {
        return nic.pass(op::low_level::get_coredump_segment,
                        Segment{.request = {dump_component_registers, 0, 0, 0, 4, words}}, length);
    };
    // A count of 17 words needs 24 + 68 = 92 bytes but gets 91. The count 0x40000010 times 4 wraps
    // in 32 bits to 64, the size of a 16-word image, so the check must not multiply in 32 bits.
    // The length 23 is one byte short of the six request words.
    for (const Exchange& refused :
         {with_words(15, 1024), with_words(17, 24 + 16 * 4 + 3), with_words(0x40000010, 1024), with_words(16, 23),
          nic.pass_bytes(op::low_level::get_coredump_properties, {}, 19),
          nic.pass(op::low_level::get_coredump_component_properties, dump_component_driver)}) {
        EXPECT_EQ(refused.result, -VMK_BAD_PARAM);
        EXPECT_TRUE(refused.untouched());
    }

    // Running out of memory is reported in the command's header, while the call itself returns 0,
    // unlike the refusals above.
    host.kernel().faults().fail("vmk_HeapAlloc");
    const Exchange starved = send(host, {ret});
    EXPECT_EQ(starved.result, 0);
    EXPECT_EQ(starved.header().status, 255);
}

TEST(DumpRequests, DriversComponentIsAnsweredLocallyExceptOnKorrin)
{
    for (const ChipKind chip : {ChipKind::tidewell2, ChipKind::korrin}) {
        Host host{single_function(chip)};
        // With the firmware refusing everything, a successful answer can only have come from the
        // driver. Component 2 is the control: it goes to the firmware on both chips and returns
        // its refusal.
        host.firmware().inject({.times = sim::Fault::always, .status = sim::not_supported});
        NicManagement nic{host};
        const Exchange component = nic.pass(op::low_level::get_coredump_component_properties, dump_component_driver, 8);
        const Exchange segment = nic.pass(op::low_level::get_coredump_segment, dump_component_driver, 24);
        const Exchange firmwares = nic.pass(op::low_level::get_coredump_segment, uint32_t{2}, 24);
        host.firmware().clear_faults();

        EXPECT_EQ(firmwares.result, FW_STATUS_NOT_SUPPORTED);
        if (chip == ChipKind::korrin) {
            EXPECT_EQ(component.result, FW_STATUS_NOT_SUPPORTED);
            EXPECT_EQ(segment.result, FW_STATUS_NOT_SUPPORTED);
        } else {
            EXPECT_THAT(component.payload(), ElementsAre(0, 0, 0, 0, 1, 0, 0, 0));
            // The driver's segment is a single byte behind the 8 bytes of response words.
            EXPECT_EQ(uint32_t{segment.header().response_length}, 9u);
        }
    }
}

TEST(DumpRequests, PropertiesDescribeTheChipWhetherItRunsDiesOrIsDead)
{
    Host host{single_function(ChipKind::orvale)};
    const sim::ConfigSpace& config = host.firmware().topic<sim::ConfigSpaces>().of(0);
    // Config space stays readable without the firmware, so the two identification values are
    // expected in every state, even alongside a timeout.
    const auto expect_properties = [&](vmk_Status result, uint8_t chip_state) {
        const Exchange exchange = NicManagement{host}.pass(op::low_level::get_coredump_properties, Properties{});
        const auto properties = exchange.read<Properties>().response;
        EXPECT_EQ(exchange.result, result);
        EXPECT_EQ(exchange.header().status, 0);
        EXPECT_EQ(properties.chip_state, chip_state);
        EXPECT_EQ(uint32_t{properties.vhi_intf}, config.read(0x58));
        EXPECT_EQ(uint32_t{properties.vhi_asic_id}, config.read(0x9C));
        return properties.max_components;
    };
    expect_properties(0, 0);
    // The silent command times out, but the response is still filled in, with chip_state 1. The
    // next request returns 0 at once with the same state, because by then the driver knows that
    // the chip is dead.
    host.firmware().inject({.opcode = op::low_level::get_coredump_properties, .silent = true});
    EXPECT_EQ(expect_properties(VMK_TIMEOUT, 1), 7u);
    EXPECT_EQ(expect_properties(0, 1), 7u);
}

} // namespace

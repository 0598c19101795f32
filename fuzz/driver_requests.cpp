// What a tool can send to the driver: management requests, and the dump programs that some of them carry.
#include "fuzz/rig.h"
#include "fuzz/target.h"
#include "tests/support/nic_management.h"
#include "wire/diagnostics.h"
#include "wire/dump_program.h"

namespace {

using namespace cdbc;

// The words of a segment request that come before its program.
struct SegmentHead {
    uint32_t component_id = dump_component_registers;
    uint32_t segment_id, instance, offset, length, bytecode_length;
};

struct ProgramHead {
    uint32_t offset;
    uint16_t length;
    uint16_t room; // in the buffer, beyond the request
};

// Keeps a program from spending the fuzzer's time in a loop, up to the driver's limit of millions of instructions,
// and from writing registers, by which it may rightly wreck the function: a write may ring a doorbell or take a queue
// that the driver holds. Its reads take the same checks.
//
// Taming each instruction is not enough, since a program may run words that are not its own or write itself new
// ones. So only the words between the first variable and the last bare return run: the program starts there, never
// among the registers that the driver fills from the request, and goes only forward and no further than that
// return. Past it lie the only words that the program may store into.
void tame_image(std::span<uint32_t> image)
{
    if (image.size() <= program_counter)
        return;
    const auto code = image.subspan(std::min<size_t>(first_variable, image.size()));
    const auto last_return = std::ranges::find(code.rbegin(), code.rend(), encode(Op::ret));
    const size_t end = last_return == code.rend() ? image.size() : image.size() - (last_return - code.rbegin());
    const size_t variables = image.size() - end;

    uint32_t& start = image[program_counter];
    if (start < first_variable || (start >= end && start < image.size()))
        start = first_variable;

    for (size_t at = first_variable; at < end; ++at) {
        Instruction instruction = decode(image[at]);
        if (instruction.op >= Op::write8 && instruction.op <= Op::write32) {
            image[at] = encode(Op::nop);
            continue;
        }
        if (instruction.op == Op::jump || instruction.op == Op::call) {
            instruction.mode = instruction.mode == Mode::move_out ? Mode::move_out : Mode::immediate;
            instruction.operand = std::max<int16_t>(static_cast<int16_t>(instruction.operand), 1);
            // A target beyond the image ends the run, which is worth keeping.
            if (const size_t target = at + instruction.operand; target >= end && target < image.size())
                instruction.operand = static_cast<uint16_t>(end - 1 - at);
        }
        const uint16_t index = instruction.operand;
        if (instruction.op == Op::move && instruction.mode == Mode::move_out && index >= first_variable && index < end)
            // Index 0 is out of a store's range, which the driver refuses.
            instruction.operand = variables ? static_cast<uint16_t>(end + (index - first_variable) % variables) : 0;
        image[at] = std::bit_cast<uint32_t>(instruction);
    }
}

std::vector<Bytes> program_seeds(ChipKind /*chip*/)
{
    std::vector<Bytes> inputs;
    for (uint8_t op = 0; op <= static_cast<uint8_t>(Op::ret); ++op) {
        const uint32_t code[] = {encode(Op::move, 1, immediate(4)), encode(Op{op}, 2, in_register(1), Space::csr),
                                 encode_dump(2, Size::word), encode(Op::ret)};
        inputs.push_back(input_of(ProgramHead{.length = sizeof(uint32_t)}, sim::bytes_of(code)));
    }
    return inputs;
}

void run_program(ChipKind chip, Input input)
{
    const auto head = input.take<ProgramHead>();
    std::vector<uint32_t> image(first_variable);
    image[program_counter] = first_variable;
    while (!input.empty())
        image.push_back(input.take<uint32_t>());
    tame_image(image);

    Bytes payload = input_of(SegmentHead{
        .offset = head.offset, .length = head.length, .bytecode_length = static_cast<uint32_t>(image.size())});
    for (const uint32_t word : image)
        sim::append(payload, word);
    NicManagement{rig(small_board(chip)).host}.pass_bytes(op::low_level::get_coredump_segment, payload,
                                                          payload.size() + head.room);
}

// The callback's row, then the request. The rest of an input is the end of the second parameter for the dump, which
// has its numbers there, and its start for all others.
struct [[gnu::packed]] RequestHead {
    uint8_t row;
    nrvnet_mgmtReq request;
};

std::vector<Bytes> request_seeds(ChipKind chip)
{
    RequestHead head{.request = NicManagement{rig(small_board(chip)).host}.request};
    head.request.length = sizeof(nrvnet_mgmtStatsText);

    std::vector<Bytes> inputs;
    for (const MgmtCallbackShape& shape : nrvnet_mgmtCallbackShapes) {
        constexpr uint32_t offset_and_length[] = {4, 64};
        inputs.push_back(input_of(head, sim::bytes_of(offset_and_length)));
        if (shape.id == NRVNET_CB_PASSTHROUGH) {
            for (const Opcode opcode :
                 {op::low_level::get_coredump_properties, op::low_level::get_coredump_component_properties,
                  op::low_level::get_coredump_segment, op::common::get_controller_attributes}) {
                const IOCTL_REQUEST_HEADER header{
                    .opcode = opcode.number, .subsystem = opcode.subsystem, .request_length = 1024};
                inputs.push_back(input_of(head, input_of(header, input_of(SegmentHead{}))));
            }
            // A program that starts at word 0, where the driver puts the request's numbers: its instance reads as a
            // write to a doorbell. The input ends within the program's length, and has no words of code.
            const IOCTL_REQUEST_HEADER header{.opcode = op::low_level::get_coredump_segment.number,
                                              .subsystem = op::low_level::get_coredump_segment.subsystem,
                                              .request_length = 1024};
            constexpr SegmentHead segment{.segment_id = 0x7062fa,
                                          .instance = 0xd80e,
                                          .offset = 0x30303000,
                                          .length = 0x3a61303a,
                                          .bytecode_length = 48};
            inputs.push_back(input_of(head, input_of(header, input_of(segment))));
            inputs.back().resize(inputs.back().size() - sizeof(uint16_t));
        }
        ++head.row;
    }
    return inputs;
}

// Any command may turn out to be a segment request, and its program to be as long as its words say.
void tame_program(std::span<uint8_t> command)
{
    constexpr size_t start = sizeof(IOCTL_HEADER) + sizeof(SegmentHead);
    if (command.size() < start)
        return;
    const auto head = sim::record_at<SegmentHead>(command, sizeof(IOCTL_HEADER));
    std::vector<uint32_t> image(std::min<size_t>(head.bytecode_length, (command.size() - start) / sizeof(uint32_t)));
    if (image.empty())
        return;
    std::memcpy(image.data(), &command[start], image.size() * sizeof(uint32_t));
    tame_image(image);
    std::memcpy(&command[start], image.data(), image.size() * sizeof(uint32_t));
}

void run_request(ChipKind chip, Input input)
{
    Rig& on = rig(small_board(chip));
    const MgmtCallbackShape& shape = input.choose(nrvnet_mgmtCallbackShapes);
    auto request = input.take<nrvnet_mgmtReq>();
    Bytes second(shape.size);
    const auto given = input.rest().first(std::min(input.rest().size(), second.size()));
    std::ranges::copy(given, shape.id == NRVNET_CB_GET_FAT_DUMP ? second.end() - given.size() : second.begin());

    // The firmware does not carry out a tool's command, which could be one that takes the driver's queues away.
    if (shape.id == NRVNET_CB_PASSTHROUGH) {
        on.firmware.inject({.times = sim::Fault::always, .status = sim::success});
        tame_program(second);
    }
    const kernel::Management::Parameter parameters[] = {std::as_writable_bytes(std::span{&request, 1}),
                                                        std::as_writable_bytes(std::span{second})};
    on.host.kernel().management().invoke(NicManagement::interface, shape.id, parameters);
    on.firmware.clear_faults();
}

} // namespace

const Target dump_program_target{"dump-programs", program_seeds, run_program};
const Target management_request_target{"management-requests", request_seeds, run_request};

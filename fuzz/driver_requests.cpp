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
// and from writing registers, by which it may rightly wreck the function. Its reads take the same checks.
uint32_t tamed(uint32_t word)
{
    Instruction instruction = decode(word);
    if (instruction.op == Op::jump || instruction.op == Op::call) {
        instruction.mode = instruction.mode == Mode::move_out ? Mode::move_out : Mode::immediate;
        instruction.operand = std::max<int16_t>(static_cast<int16_t>(instruction.operand), 1);
    }
    if (instruction.op >= Op::write8 && instruction.op <= Op::write32)
        return encode(Op::nop);
    return std::bit_cast<uint32_t>(instruction);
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
        image.push_back(tamed(input.take<uint32_t>()));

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
        }
        ++head.row;
    }
    return inputs;
}

// Any command may turn out to be a segment request.
void tame_program(std::span<uint8_t> command)
{
    constexpr size_t start = sizeof(IOCTL_HEADER) + sizeof(SegmentHead);
    for (size_t at = start; at < command.size(); at += sizeof(uint32_t)) {
        const uint32_t word = tamed(sim::record_at<uint32_t>(command, at));
        std::memcpy(&command[at], &word, std::min(sizeof word, command.size() - at));
    }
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
        tame_program(std::span{second}.first(given.size()));
    }
    const kernel::Management::Parameter parameters[] = {std::as_writable_bytes(std::span{&request, 1}),
                                                        std::as_writable_bytes(std::span{second})};
    on.host.kernel().management().invoke(NicManagement::interface, shape.id, parameters);
    on.firmware.clear_faults();
}

} // namespace

const Target dump_program_target{"dump-programs", program_seeds, run_program};
const Target management_request_target{"management-requests", request_seeds, run_request};

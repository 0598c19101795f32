// Firmware that answers wrongly. The simulator makes each answer as usual, and an input is a list of edits to them.
#include "fuzz/rig.h"
#include "fuzz/target.h"
#include "tests/support/bring_up.h"
#include "tests/support/nic_management.h"

namespace {

using namespace std::chrono_literals;

struct Edit {
    enum Kind : uint8_t { byte, half, word, fill, length, actual_length, kinds };

    uint8_t command; // counted from the first that follows
    uint8_t kind;
    uint16_t offset;
    uint32_t value;
};

// Makes every count as large as can be, and takes the terminator from every text.
constexpr Edit fill_answer(size_t command)
{
    return {.command = static_cast<uint8_t>(command), .kind = Edit::fill, .value = UINT32_MAX};
}

// The driver cannot tell a wrong queue id from a right one, and the simulated chip ends the run when one is used.
bool names_no_new_queue(const sim::Command& command)
{
    constexpr Opcode creations[] = {op::common::create_cq,    op::common::create_eq,
                                    op::common::create_mcc,   op::common::create_mcc_extended,
                                    op::nic::create_rx_queue, op::nic::create_tx_queue};
    return std::ranges::count(creations, opcode_of(command.header)) == 0;
}

void apply(const Edit& edit, sim::Command& command)
{
    const std::span answer = command.payload.first(std::min(command.response_length, command.payload.size()));
    const std::span place = answer.subspan(answer.empty() ? 0 : edit.offset % answer.size());
    const auto overwrite = [&](size_t size) {
        for (size_t at = 0; at < std::min(size, place.size()); ++at)
            place[at] = sim::bytes_of(edit.value)[at % sizeof edit.value];
    };
    switch (edit.kind % Edit::kinds) {
    case Edit::byte:
        return overwrite(sizeof(uint8_t));
    case Edit::half:
        return overwrite(sizeof(uint16_t));
    case Edit::word:
        return overwrite(sizeof(uint32_t));
    case Edit::fill:
        return overwrite(place.size());
    case Edit::length:
        command.response_length = edit.value;
        return;
    default:
        command.actual_response_length = edit.value;
    }
}

// Runs the work with the input's edits made to the firmware's answers. Returns the number of answers.
size_t with_edits(sim::Firmware& firmware, Input input, const std::function<void()>& work)
{
    std::vector<Edit> edits;
    while (!input.empty())
        edits.push_back(input.take<Edit>());

    size_t answers = 0;
    const auto tamper = [&](sim::Command& command) {
        for (const Edit& edit : edits)
            if (edit.command == answers)
                apply(edit, command);
        ++answers;
    };
    firmware.inject({.when = names_no_new_queue, .times = sim::Fault::always, .tamper = tamper});
    work();
    firmware.clear_faults();
    return answers;
}

// An input for each of so many answers.
template <typename... Head>
void add_fills(std::vector<Bytes>& inputs, size_t answers, const Head&... head)
{
    for (size_t answer = 0; answer < std::min<size_t>(answers, UINT8_MAX); ++answer) {
        Bytes& input = inputs.emplace_back();
        (sim::append(input, head), ...);
        sim::append(input, fill_answer(answer));
    }
}

// The input starts with the number of an operation on the model.
size_t perform_operation(ChipKind chip, Input input)
{
    const std::vector<Operation>& operations = every_operation(chip);
    const Operation& operation = operations[input.take<uint16_t>() % operations.size()];
    const Rig& on = rig(small_board(chip), operation.kind == Operation::Kind::run ? Wear::heavy : Wear::slight);
    return with_edits(on.firmware, input, [&] { operation.perform(on.library); });
}

std::vector<Bytes> operation_seeds(ChipKind chip)
{
    constexpr size_t first_answers = 4;
    std::vector<Bytes> inputs;
    for (size_t index = 0; index < every_operation(chip).size(); ++index) {
        const auto number = static_cast<uint16_t>(index);
        add_fills(inputs, std::min(perform_operation(chip, Input(input_of(number))), first_answers), number);
    }
    return inputs;
}

size_t start_library(ChipKind chip, Input input)
{
    Rig& on = rig(small_board(chip), Wear::heavy);
    return with_edits(on.firmware, input, [&] { on.library.restart(); });
}

// The driver loads, lets its worker run, reports its statistics and unloads.
size_t run_driver(ChipKind chip, Input input)
{
    ColdHost host{single_function(chip)};
    return with_edits(host.firmware(), input, [&] {
        if (host.start() != VMK_OK)
            return;
        host.clock().advance(2s);
        nrvnet_mgmtStatValues values;
        NicManagement{host}.call(NRVNET_CB_CIM_GET_STATS, values);
    });
}

template <size_t (*scenario)(ChipKind, Input)>
std::vector<Bytes> seeds(ChipKind chip)
{
    std::vector<Bytes> inputs;
    add_fills(inputs, scenario(chip, Input({})));
    return inputs;
}

template <size_t (*scenario)(ChipKind, Input)>
void run(ChipKind chip, Input input)
{
    scenario(chip, input);
}

} // namespace

const Target library_answer_target{"answers-to-library", operation_seeds, run<perform_operation>};
const Target start_up_answer_target{"answers-at-start-up", seeds<start_library>, run<start_library>};
const Target driver_answer_target{"answers-to-driver", seeds<run_driver>, run<run_driver>};

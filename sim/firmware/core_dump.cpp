/*
 * Serves a dump from the outside in: the number of components, the segments of one, the instances
 * and longest length of a segment, and at last the bytes. The constructor fills the segments with
 * seeded patterns and registers the four handlers. The read command has a second use: one
 * component and segment pair carries a command line in the payload, and its answer is made afresh
 * for each request. A missing component or segment is told by a status field inside a normal
 * reply, not by an error returned from the handler.
 */
#include "sim/firmware/core_dump.h"

#include "sim/firmware/pattern.h"
#include "wire/diagnostics.h"

namespace sim {
namespace {

const TopicRegistration<CoreDump> registration;

using SegmentParams = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS;

constexpr uint32_t dump_seed = 'C';
constexpr size_t heap_size = 70000; // more than one request can carry
constexpr size_t stack_size = 512;
constexpr uint32_t no_such_segment = 0x30002;

Bytes bytes_from(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The fixed part stops where the data field starts, so the bytes follow it directly. The length
// counts the data alone, and without data it is 0.
Status reply_with_data(Command& command, uint32_t status, std::span<const uint8_t> data = {})
{
    const SegmentParams head{.response = {.segment_status = status, .length = uint32_t(data.size())}};
    return command.reply_bytes(head_and_data(head, offsetof(SegmentParams, response.data), data));
}

} // namespace

CoreDump::CoreDump(Firmware& firmware) : board_(firmware.board())
{
    // A segment's place in the list is its id. The two instances of segment 1 have seeds of their
    // own, so their contents can be told apart.
    components[dump_component_firmware] = {
        {.instances = {pattern_bytes(dump_seed, heap_size)}},
        {.instances = {pattern_bytes(dump_seed + 1, stack_size), pattern_bytes(dump_seed + 2, stack_size)}},
    };
    // The dereference relies on run_command_line having an answer for "version", and on board_
    // being bound before this body runs.
    components[dump_component_cli] = {{.instances = {bytes_from(*run_command_line("version"))}}};

    firmware.handle(op::low_level::get_coredump_properties, this, &CoreDump::get_properties);
    firmware.handle(op::low_level::get_coredump_component_properties, this, &CoreDump::get_component_properties);
    firmware.handle(op::low_level::get_coredump_segment_properties, this, &CoreDump::get_segment_properties);
    firmware.handle(op::low_level::get_coredump_segment, this, &CoreDump::get_segment);
}

// Components are map keys and segments are list positions: the firmware component has ids 0 and 1,
// and asking for 2 gives null.
const CoreDump::Segment* CoreDump::find(uint32_t component, uint32_t segment) const
{
    const auto found = components.find(component);
    return found != components.end() && segment < found->second.size() ? &found->second[segment] : nullptr;
}

std::optional<std::string> CoreDump::run_command_line(std::string_view line) const
{
    if (line == "version")
        return board_.model + " firmware " + board_.firmware_version + "\n";
    if (line != "functions")
        return std::nullopt;

    // A board without functions gives an empty answer, which still counts as an answer: the reply
    // has status 0 and length 0.
    std::string answer;
    for (const FunctionPlan& function : board_.functions)
        answer += std::to_string(function.number) + (function.protocol == Protocol::nic ? " NIC" : " iSCSI") +
                  " port " + std::to_string(function.port) + "\n";
    return answer;
}

Status CoreDump::get_properties(Command& command) const
{
    return command.reply(IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS{
        .response = {.high_version = 1, .chip_state = chip_state_alive, .max_components = dump_component_count}});
}

Status CoreDump::get_component_properties(Command& command) const
{
    using Params = IOCTL_LOWLEVEL_GET_COREDUMP_COMPONENT_PROPERTIES_PARAMS;
    const auto found = components.find(command.read<Params>().request.component_id);
    if (found == components.end())
        return command.reply(Params{.response = {.component_status = dump_component_unavailable}});
    return command.reply(Params{.response = {.num_segments = uint32_t(found->second.size())}});
}

Status CoreDump::get_segment_properties(Command& command) const
{
    using Params = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PROPERTIES_PARAMS;
    const auto request = command.read<Params>().request;
    const Segment* segment = find(request.component_id, request.segment_id);
    if (!segment)
        return command.reply(Params{.response = {.segment_status = no_such_segment}});

    // Instances may differ in size, so the caller is told the largest. max_instance is the highest
    // index, not a count: two instances give 1. Each segment must therefore hold at least one.
    size_t longest = 0;
    for (const Bytes& instance : segment->instances)
        longest = std::max(longest, instance.size());
    return command.reply(Params{.response = {.low_version = segment->low_version,
                                             .high_version = segment->high_version,
                                             .max_instance = uint32_t(segment->instances.size() - 1),
                                             .max_length = uint32_t(longest)}});
}

Status CoreDump::get_segment(Command& command) const
{
    const auto request = command.read<SegmentParams>().request;
    // Tested before the lookup in components, so this pair is answered as a command line whatever
    // the map holds.
    if (request.component_id == dump_component_cli && request.segment_id == dump_segment_command_line) {
        // The match is exact: a newline or a terminating zero that bytecode_length includes makes
        // the line an unknown one.
        const auto line = clipped(command.payload, offsetof(SegmentParams, request.bytecode), request.bytecode_length);
        const std::optional<std::string> answer = run_command_line(std::string(line.begin(), line.end()));
        if (!answer)
            return reply_with_data(command, dump_status_unknown_command_line);
        // Offset and length apply to the newly built text, as they do to stored segments. The
        // temporary bytes live until this whole statement ends, which covers the reply.
        return reply_with_data(command, 0, clipped(bytes_from(*answer), request.offset, request.length));
    }

    const Segment* segment = find(request.component_id, request.segment_id);
    if (!segment || request.instance >= segment->instances.size())
        return reply_with_data(command, no_such_segment);
    return reply_with_data(command, 0, clipped(segment->instances[request.instance], request.offset, request.length));
}

} // namespace sim

#include "sim/firmware/objects.h"

#include "sim/firmware/pattern.h"
#include "wire/flash.h"
#include "wire/nic_commands.h"

#include <utility>

namespace sim {
namespace {

const TopicRegistration<Objects> registration;

constexpr size_t dump_size = 70000; // more than one request can carry
constexpr size_t vpd_size = 600;
constexpr uint32_t dump_seed = 'D', vpd_seed = 'V';

constexpr Status no_such_object = failed(FW_DETAIL_INVALID_REQUEST);

} // namespace

Objects::Objects(Firmware& firmware)
{
    firmware.handle(op::common::read_object, this, &Objects::read_into_answer, 1);
    firmware.handle(op::common::write_object, this, &Objects::write_object, 1);
    if (firmware.chip() != ChipKind::korrin)
        return;

    contents[dump_name] = pattern_bytes(dump_seed, dump_size);
    contents[vpd_name] = pattern_bytes(vpd_seed, vpd_size);
    firmware.handle(op::common::read_object, this, &Objects::read_to_host_buffer, 0);
    firmware.handle(op::common::delete_object, this, &Objects::delete_object);
}

void Objects::take_dump()
{
    contents[dump_name] = pattern_bytes(dump_seed + ++dumps_taken, dump_size);
}

// A read of no bytes asks for the object's length.
Status Objects::read_to_host_buffer(Command& command)
{
    const auto request = command.read<ReadObjectParams>().request;
    const auto found = contents.find(text_of(request.object_name));
    if (found == contents.end())
        return no_such_object;

    using Response = decltype(ReadObjectParams::response);
    const Bytes& object = found->second;
    if (request.desired_read_length == 0)
        return command.reply(Response{uint32_t(object.size())});
    if (!command.memory || request.buffer_count != 1 || request.buffer_length < request.desired_read_length ||
        request.read_offset > object.size())
        return illegal_field;

    const auto part = clipped(object, request.read_offset, request.desired_read_length);
    if (!part.empty())
        command.memory->write(request.buffer_address, part);
    const bool at_end = request.read_offset + part.size() == object.size();
    return command.reply(Response{uint32_t(part.size()), at_end ? read_object_end : 0});
}

// Here a read of no bytes gives the object's length, and as much of it as the answer has room for.
Status Objects::read_into_answer(Command& command) const
{
    constexpr size_t data_offset = offsetof(READ_OBJECT_PARAMS, response.read_data);
    const auto request = command.read<READ_OBJECT_PARAMS>().request;
    const auto found = contents.find(text_of(request.object_name));
    if (found == contents.end())
        return no_such_object;

    const Bytes& object = found->second;
    if (command.payload.size() < sizeof request || request.read_offset > object.size())
        return illegal_field;
    const size_t wanted = request.desired_read_length;
    const auto part = clipped(object, request.read_offset, wanted != 0 ? wanted : command.payload.size() - data_offset);

    const bool at_end = request.read_offset + part.size() == object.size();
    const auto length = uint32_t(wanted != 0 ? part.size() : object.size() - request.read_offset);
    const READ_OBJECT_PARAMS head{.response = {.actual_read_length = length, .eof = at_end}};
    return command.reply_bytes(head_and_data(head, data_offset, part));
}

// The pieces come in order, and the object changes only with the last.
Status Objects::write_object(Command& command)
{
    const auto request = command.read<WRITE_OBJECT_PARAMS>().request;
    const auto piece =
        clipped(command.payload, offsetof(WRITE_OBJECT_PARAMS, request.write_data), request.desired_write_length);
    const std::string name = text_of(request.object_name);
    Bytes& gathered = gathered_[name];
    if (request.write_offset == 0)
        gathered.clear();
    if (piece.size() != request.desired_write_length || request.write_offset != gathered.size())
        return illegal_field;

    const auto accepted = clipped(piece, 0, most_per_write);
    decltype(WRITE_OBJECT_PARAMS::response) answer{.actual_write_length = uint32_t(accepted.size())};
    gathered.insert(gathered.end(), accepted.begin(), accepted.end());
    if (request.eof && accepted.size() == piece.size()) {
        contents[name] = std::exchange(gathered, {});
        if (const auto observer = observers_.find(name); observer != observers_.end())
            answer.change_status = observer->second(contents[name]);
    }
    return command.reply(answer);
}

Status Objects::delete_object(Command& command)
{
    return contents.erase(text_of(command.read<DeleteObjectParams>().request.object_name)) ? success : no_such_object;
}

} // namespace sim

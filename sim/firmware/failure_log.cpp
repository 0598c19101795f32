/*
 * Holds a generated failure log and answers the one command that asks for its size, clears it or
 * reads a part of it. The contents are filled at construction only, so a reboot does not bring a
 * cleared log back.
 */
#include "sim/firmware/failure_log.h"

#include "sim/firmware/pattern.h"
#include "wire/logs.h"

namespace sim {
namespace {

const TopicRegistration<FailureLog> registration;

constexpr size_t log_size = 70004; // more than one request can carry
constexpr uint32_t log_seed = 'F';

} // namespace

FailureLog::FailureLog(Firmware& firmware)
{
    if (firmware.chip() == ChipKind::korrin) {
        firmware.refuse(op::common::manage_fat, not_supported);
        return;
    }
    contents = pattern_bytes(log_seed, log_size);
    firmware.handle(op::common::manage_fat, this, &FailureLog::manage);
}

Status FailureLog::manage(Command& command)
{
    using Response = decltype(IOCTL_COMMON_MANAGE_FAT_PARAMS::response);
    const auto request = command.read<IOCTL_COMMON_MANAGE_FAT_PARAMS>().request;

    switch (request.fat_operation) {
    case fat_query_size:
        return command.reply(Response{.log_size = uint32_t(contents.size())});
    case fat_clear:
        contents.clear();
        return success;
    case fat_read: {
        // An offset equal to the log's size passes, so after a clear a read at 0 is accepted and
        // one at 1 is refused.
        if (request.read_log_offset > contents.size() || request.data_buffer_size < request.read_log_length)
            return illegal_field;
        const auto part = clipped(contents, request.read_log_offset, request.read_log_length);
        // The first size is that of the whole log, the second counts only the bytes in this
        // answer.
        const Response head{.log_size = uint32_t(contents.size()), .read_log_length = uint32_t(part.size())};
        return command.reply_bytes(head_and_data(head, offsetof(Response, data_buffer), part));
    }
    default:
        return illegal_field;
    }
}

} // namespace sim

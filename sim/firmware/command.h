// One command as its handler in the firmware sees it.
#pragma once

#include "sim/board.h"
#include "wire/opcodes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

struct Status {
    uint8_t code = FW_STATUS_SUCCESS;
    uint16_t detail = FW_DETAIL_NONE;

    bool operator==(const Status&) const = default;
};

inline constexpr Status success{};
inline constexpr Status illegal_request{FW_STATUS_ILLEGAL_REQUEST};
inline constexpr Status illegal_field{FW_STATUS_ILLEGAL_FIELD};
inline constexpr Status not_supported{FW_STATUS_NOT_SUPPORTED};
inline constexpr Status invalid_opcode{FW_STATUS_FAILED, FW_DETAIL_INVALID_OPCODE};

constexpr Status failed(uint16_t detail)
{
    return {FW_STATUS_FAILED, detail};
}

inline constexpr Status out_of_resources = failed(FW_DETAIL_INSUFFICIENT_RESOURCES);

// How a command reached the firmware.
enum class Channel { mailbox, command_queue, iscsi_driver, legacy_iscsi_device };

// The host's memory, for a command that names further buffers by bus address.
class HostMemory {
public:
    virtual void read(uint64_t bus_address, std::span<uint8_t> out) = 0;
    virtual void write(uint64_t bus_address, std::span<const uint8_t> data) = 0;

protected:
    ~HostMemory() = default;
};

template <typename Record>
std::span<const uint8_t> bytes_of(const Record& record)
{
    return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

// The record at an offset of some bytes. What lies past their end reads as zero.
template <typename Record>
Record record_at(std::span<const uint8_t> bytes, size_t offset = 0)
{
    Record record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    if (offset < bytes.size())
        std::memcpy(static_cast<void*>(&record), bytes.data() + offset, std::min(sizeof record, bytes.size() - offset));
    return record;
}

// Adds a record to the end of an answer that is built piece by piece.
template <typename Record>
void append(Bytes& bytes, const Record& record)
{
    const auto added = bytes_of(record);
    bytes.insert(bytes.end(), added.begin(), added.end());
}

// The same for the part of a record that comes before its list.
template <typename Record>
void append_head(Bytes& bytes, const Record& record, size_t list_offset)
{
    const auto added = bytes_of(record).first(list_offset);
    bytes.insert(bytes.end(), added.begin(), added.end());
}

// Fills a fixed-width text field. A text as wide as the field has no terminator.
template <typename Char, size_t Width>
void set_text(Char (&field)[Width], std::string_view text)
{
    static_assert(sizeof(Char) == 1);
    std::memset(field, 0, Width);
    text.copy(reinterpret_cast<char*>(field), Width);
}

template <typename Char, size_t Width>
std::string text_of(const Char (&field)[Width])
{
    static_assert(sizeof(Char) == 1);
    return {field, std::find(field, field + Width, 0)};
}

struct Command {
    const FunctionPlan& function; // which issued it
    Channel channel;
    HostMemory* memory; // null when a driver's stand-in carried the command
    IOCTL_REQUEST_HEADER header;

    // The request on the way in, and the room for the answer. An embedded command has more room than `request_length`.
    std::span<uint8_t> payload;

    // What the response header will say. Without an answer both lengths are 0.
    size_t response_length = 0;
    size_t actual_response_length = 0;

    template <typename Record>
    Record read(size_t offset = 0) const
    {
        return record_at<Record>(payload, offset);
    }

    // Answers with as much as fits, and leaves the bytes behind the answer as they were sent. A cut answer is status 4.
    Status reply_bytes(std::span<const uint8_t> answer)
    {
        actual_response_length = answer.size();
        response_length = std::min(answer.size(), payload.size());
        std::copy_n(answer.begin(), response_length, payload.begin());
        return response_length == answer.size() ? success : Status{FW_STATUS_INSUFFICIENT_BUFFER};
    }

    template <typename Record>
    Status reply(const Record& answer)
    {
        return reply_bytes(bytes_of(answer));
    }

    // For a record that ends in a list. Even without elements, the answer is as long as the record with one.
    template <typename Record>
    Status reply_list(Bytes answer)
    {
        answer.resize(std::max(answer.size(), sizeof(Record)));
        return reply_bytes(answer);
    }

    // For a record that has grown over the years, of which an older caller asks only for the start.
    template <typename Record>
    Status reply_what_fits(const Record& answer)
    {
        return reply_bytes(bytes_of(answer).first(std::min(sizeof answer, payload.size())));
    }
};

} // namespace sim

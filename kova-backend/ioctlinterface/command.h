// The rows in which the command catalogue is written. A row is a constant that is called like a function:
// `ioctl_get_beacon_state(port, beacon)`. Every call returns what KOVA_prepare_mailbox_cmd returns.
#pragma once

#include "kova-backend/ioctlinterface/envelope.h"
#include "kova-backend/ioctlinterface/payload.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

// Which driver carries a command.
enum class Path : uint8_t {
    caller, // the one that the address names
    chip,   // the one that get_the_protocol gives for the address's adapter
    iscsi,
    nic,
};

inline constexpr uint8_t version_1 = 1;

// What all rows hold.
struct Route {
    Opcode opcode;
    Path path;
    uint8_t version = 0;

    KOVA_status_t send(const Address& to, void* payload, size_t size, int8_t pf_number = 0) const;
    KOVA_status_t probe(const Address& to, void* payload, size_t size, uint32_t& needed) const;
};

// A command whose payload is its record.
template <typename Record>
struct Command {
    Route route;

    constexpr Command(Opcode opcode, Path path, uint8_t version = 0) : route{opcode, path, version} {}

    KOVA_status_t operator()(const Address& to, Record& record) const { return route.send(to, &record, sizeof record); }
};

// A command whose payload is as long as its caller makes it.
template <typename Record>
struct SizedCommand : Command<Record> {
    using Command<Record>::Command;
    using Command<Record>::operator();

    KOVA_status_t operator()(const Address& to, Payload<Record>& payload) const
    {
        return payload ? this->route.send(to, payload.bytes().data(), payload.size()) : KOVA_STATUS_FAILURE;
    }
};

// A command that has no record and sends `Size` zeros.
template <size_t Size>
struct PlainCommand {
    Route route;

    constexpr PlainCommand(Opcode opcode, Path path) : route{opcode, path} {}

    KOVA_status_t operator()(const Address& to) const { return route.send(to, nullptr, Size); }
};

// Sends a sized command with its bare record, to learn the length that the whole answer needs.
template <typename Record>
struct Probe {
    Route route;

    constexpr Probe(const SizedCommand<Record>& read) : route(read.route) {}

    KOVA_status_t operator()(const Address& to, Record& record, uint32_t& needed) const
    {
        return route.probe(to, &record, sizeof record, needed);
    }

    KOVA_status_t operator()(const Address& to, uint32_t& needed) const
    {
        return route.probe(to, nullptr, sizeof(Record), needed);
    }
};

// Sends the record and as many bytes behind it as one of its fields asks for. The payload must have that room.
template <typename Record>
KOVA_status_t send_with_data(const Route& route, const Address& to, Payload<Record>& payload, uint32_t data_size)
{
    if (uint64_t{data_size} + sizeof(Record) > payload.size())
        return KOVA_STATUS_FAILURE;
    return route.send(to, payload.bytes().data(), sizeof(Record) + data_size);
}

enum class ReadStep : uint8_t { probe, allocate, read };

template <typename Record>
struct Answer {
    KOVA_status_t status;
    ReadStep step; // the last one that was tried; handlers report the failure of each in its own words
    Payload<Record> payload;
};

// Reads an answer of unknown length: probes with `request`, and sends it again with room for all that the probe named.
template <typename Record>
Answer<Record> probe_and_read(const Probe<Record>& command, const Address& to, const Record& request)
{
    Record first_part = request;
    uint32_t needed = 0;
    if (const KOVA_status_t status = command(to, first_part, needed); status != KOVA_STATUS_SUCCESS)
        return {status, ReadStep::probe};

    // The length is the firmware's word. One that cannot be carried is not worth allocating.
    if (needed > max_payload_size)
        return {KOVA_STATUS_FAILURE, ReadStep::read};
    Payload<Record> payload(std::max<size_t>(needed, sizeof(Record)));
    if (!payload)
        return {KOVA_STATUS_FAILURE, ReadStep::allocate};

    *payload = request;
    const KOVA_status_t status = command.route.send(to, payload.bytes().data(), payload.size());
    return {status, ReadStep::read, std::move(payload)};
}

// The firmware command channel: the work request block (WRB) that carries a command, the bootstrap mailbox, and the
// completion entries, which also bring the firmware's asynchronous events.
#pragma once

#include "wire/command_header.h"

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t wrb_embedded_size = 236;

struct [[gnu::packed]] ScatterGatherEntry {
    uint64_t address;
    uint32_t length;
};

struct [[gnu::packed]] nrvnet_mccWrb {
    uint32_t embedded : 1;
    uint32_t rsvd0 : 2;
    uint32_t sge_count : 5;
    uint32_t rsvd1 : 24;
    uint32_t payload_length; // the whole request, header included
    uint64_t tag;            // comes back in the completion
    uint32_t rsvd2;
    union [[gnu::packed]] {
        uint8_t command[wrb_embedded_size]; // embedded: the header, then the payload
        ScatterGatherEntry sge;             // otherwise: the DMA buffer that holds both
    };
};
static_assert(sizeof(nrvnet_mccWrb) == 256 && offsetof(nrvnet_mccWrb, command) == 20);

// In the mailbox, a WRB that starts with one of these is no command: it opens or closes the session with the firmware.
using MailboxPattern = std::array<uint8_t, 8>;
inline constexpr MailboxPattern firmware_init_pattern{0xFF, 0x12, 0x34, 0xFF, 0xFF, 0x56, 0x78, 0xFF};
inline constexpr MailboxPattern firmware_clean_pattern{0xFF, 0xAA, 0xBB, 0xFF, 0xFF, 0xCC, 0xDD, 0xFF};

enum class EventCode : uint8_t {
    link_state = 1,
    group5 = 5,
    qnq = 6,
    port = 17,
};

// The bit by which the MCC queue subscribes to an event code.
constexpr uint32_t event_mask(EventCode code)
{
    return 1u << static_cast<unsigned>(code);
}

// The event types of each code.
inline constexpr uint8_t event_type_qos_speed = 1;      // group5
inline constexpr uint8_t event_type_cos_priority = 2;   // group5
inline constexpr uint8_t event_type_pvid = 3;           // group5
inline constexpr uint8_t event_type_os2bmc = 5;         // group5
inline constexpr uint8_t event_type_debug_data = 6;     // group5
inline constexpr uint8_t event_type_qnq = 1;            // qnq
inline constexpr uint8_t event_type_port_misconfig = 9; // port

// Mb/s by the speed code of link events and of the link status; code 0 is no link.
inline constexpr std::array<uint32_t, 8> port_speeds_mbps{0, 10, 100, 1000, 10000, 20000, 25000, 40000};
// Logical (QoS) link speeds count in this many Mb/s.
inline constexpr uint32_t logical_speed_unit_mbps = 10;

inline constexpr uint8_t link_event_up = 0x01;
inline constexpr uint8_t link_event_logical = 0x02; // Korrin also reports the physical link, without this bit

struct [[gnu::packed]] LinkStateEvent {
    uint8_t physical_port;
    uint8_t link_status;
    uint8_t port_duplex;
    uint8_t port_speed;
    uint8_t port_fault;
    uint8_t link_down_type;
    uint16_t logical_speed;
};

struct [[gnu::packed]] QosSpeedEvent {
    uint8_t port;
    uint8_t rsvd0[5];
    uint16_t logical_speed;
};

struct [[gnu::packed]] CosPriorityEvent {
    uint8_t port;
    uint8_t available_priorities;
    uint8_t default_priority;
    uint8_t valid;
};

// The port VLAN id (group5) and the outer VLAN id (qnq).
struct [[gnu::packed]] VlanEvent {
    uint8_t enabled;
    uint8_t rsvd0;
    uint16_t vlan_id;
};

inline constexpr uint8_t os2bmc_event_enabled = 0x04;

struct [[gnu::packed]] Os2bmcEvent {
    uint8_t flags;
    uint8_t rsvd0[3];
    uint16_t filters;
};

// One byte per port in each array.
struct [[gnu::packed]] PortMisconfigEvent {
    uint8_t optics_state[4];
    uint8_t link_effect[4];
};

struct [[gnu::packed]] CommandCompletion {
    uint16_t status;
    uint16_t additional_status;
    uint64_t tag;
};

inline constexpr uint32_t completion_valid = 1u << 31;
inline constexpr uint32_t completion_async = 1u << 30;
inline constexpr uint32_t completion_completed = 1u << 28;
inline constexpr unsigned completion_event_code_shift = 8;
inline constexpr unsigned completion_event_type_shift = 16;

struct nrvnet_mccCompl {
    union {
        uint32_t words[3];
        CommandCompletion command;
        LinkStateEvent link_state;
        QosSpeedEvent qos_speed;
        CosPriorityEvent cos_priority;
        VlanEvent vlan;
        Os2bmcEvent os2bmc;
        PortMisconfigEvent port_misconfig;
    };
    uint32_t flags; // the firmware writes it last; the host clears it to give the entry back

    constexpr EventCode event_code() const { return static_cast<EventCode>(flags >> completion_event_code_shift); }
    constexpr uint8_t event_type() const { return static_cast<uint8_t>(flags >> completion_event_type_shift); }
};
static_assert(sizeof(nrvnet_mccCompl) == 16);

constexpr uint32_t event_flags(EventCode code, uint8_t type)
{
    return completion_valid | completion_async | uint32_t{static_cast<uint8_t>(code)} << completion_event_code_shift |
           uint32_t{type} << completion_event_type_shift;
}

inline constexpr size_t mailbox_alignment = 16;

struct Mailbox {
    nrvnet_mccWrb wrb;
    nrvnet_mccCompl completion;
};
static_assert(sizeof(Mailbox) == 272);

// An adapter as it leaves the factory: which chip, which ports and functions, and what is printed on its label.
#pragma once

#include "wire/pci_ids.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Mac = std::array<uint8_t, 6>;

enum class Protocol { nic, iscsi };

struct FunctionPlan {
    uint8_t number; // the PCI function number
    uint8_t port;
    Protocol protocol;
};

struct Board {
    ChipKind chip;
    std::string model;
    std::string description;
    std::string firmware_version;
    uint8_t asic_generation;
    uint8_t asic_revision;
    uint16_t nic_device_id;
    uint16_t iscsi_device_id;
    uint16_t subsystem_id = PCI_SUBSYSTEM_STANDARD;
    uint8_t ports = 2;
    uint16_t max_vfs = 0; // of each NIC function; 0 when SR-IOV is off
    std::vector<FunctionPlan> functions;
    uint8_t bus = 0; // 0 leaves the choice to the host

    // Tidewell 2, and Tidewell 3 with older firmware, have only the resource lists.
    bool knows_profiles = chip != ChipKind::tidewell2;

    // Whether the host is a guest that was given virtual functions, which firmware refuses most commands.
    bool seen_from_guest = false;

    // Variations: `board(ChipKind::orvale).with_ports(4).nic_only()`.
    Board with_ports(uint8_t count) const; // each with the protocols that the board has now
    Board nic_only() const;
    Board iscsi_only() const;
    Board with_vfs(uint16_t count) const;
    Board with_subsystem(uint16_t id) const;
    Board without_profiles() const;

    bool is_tidewell() const { return chip == ChipKind::tidewell2 || chip == ChipKind::tidewell3; }
    bool has(Protocol protocol) const;
    const FunctionPlan* find_function(unsigned number) const;

    std::string serial_number() const;
    std::string pci_name(const FunctionPlan& function) const;
    uint16_t device_id(const FunctionPlan& function) const;
    Mac factory_mac(const FunctionPlan& function) const;
};

// The standard board of a chip: two ports, with NIC functions 0 and 1 and iSCSI functions 2 and 3.
Board board(ChipKind chip);

inline constexpr std::array every_chip{ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale};

// "tidewell2", "tidewell3", "korrin" or "orvale".
std::string_view name_of(ChipKind chip);

} // namespace sim

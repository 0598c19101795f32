// The PCI ids of the adapters, for the driver, the library and the simulator alike.
// The values are invented and belong to no real device. A port to real hardware replaces them here, and the vendor id
// once more in ima/network.cpp, which may not include this folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t PCI_VENDOR_NORVANE = 0x4E56;

// The functions that nrvnet claims.
inline constexpr uint16_t PCI_DEVICE_TIDEWELL2_CHIP = 0x5201;
inline constexpr uint16_t PCI_DEVICE_TIDEWELL2_NIC = 0x5240;
inline constexpr uint16_t PCI_DEVICE_TIDEWELL3_CHIP = 0x5301;
inline constexpr uint16_t PCI_DEVICE_TIDEWELL3_NIC = 0x5340;
inline constexpr uint16_t PCI_DEVICE_KORRIN_NIC = 0x5444;
inline constexpr uint16_t PCI_DEVICE_ORVALE_NIC = 0x5540;
inline constexpr uint16_t PCI_DEVICE_ORVALE_NIC_ALTERNATE = 0x5548;

// The functions of the iSCSI offload driver.
inline constexpr uint16_t PCI_DEVICE_TIDEWELL2_ISCSI = 0x5242;
inline constexpr uint16_t PCI_DEVICE_TIDEWELL3_ISCSI = 0x5342;
inline constexpr uint16_t PCI_DEVICE_KORRIN_ISCSI = 0x5440;
inline constexpr uint16_t PCI_DEVICE_ORVALE_ISCSI = 0x5542;

// A NIC function with the lower of Korrin's two ids does not form an adapter of its own.
inline constexpr uint16_t PCI_DEVICE_KORRIN_LOWER = PCI_DEVICE_KORRIN_ISCSI;

enum class ChipKind : uint8_t { unknown, tidewell2, tidewell3, korrin, orvale };

struct PciDeviceBlock {
    uint16_t first;
    uint16_t count;
    ChipKind kind;
};

// Every device id of every protocol.
inline constexpr PciDeviceBlock pci_device_blocks[] = {
    {0x5200, 8, ChipKind::tidewell2}, {0x5240, 4, ChipKind::tidewell2}, {0x5300, 8, ChipKind::tidewell3},
    {0x5340, 1, ChipKind::tidewell3}, {0x5342, 1, ChipKind::tidewell3}, {0x5344, 1, ChipKind::tidewell3},
    {0x5440, 1, ChipKind::korrin},    {0x5444, 1, ChipKind::korrin},    {0x5540, 1, ChipKind::orvale},
    {0x5542, 1, ChipKind::orvale},    {0x5544, 1, ChipKind::orvale},    {0x5548, 1, ChipKind::orvale},
};

constexpr ChipKind chip_kind_of(uint32_t device_id)
{
    for (const PciDeviceBlock& block : pci_device_blocks)
        if (device_id - block.first < block.count)
            return block.kind;
    return ChipKind::unknown;
}

// Subsystem device ids, which name the board.
inline constexpr uint16_t PCI_SUBSYSTEM_STANDARD = 0x7100;

inline constexpr std::array<uint16_t, 5> pci_subsystems_without_wol{0x7201, 0x7202, 0x7203, 0x7210, 0x7211};

// The editions made for Corvel's servers.
inline constexpr std::array<uint16_t, 25> pci_subsystems_corvel{
    0x7C01, 0x7C02, 0x7C03, 0x7C04, 0x7C05, 0x7C10, 0x7C11, 0x7C12, 0x7C13, 0x7C14, 0x7C20, 0x7C21, 0x7C22,
    0x7C23, 0x7C24, 0x7C30, 0x7C31, 0x7C32, 0x7C33, 0x7C34, 0x7C40, 0x7C41, 0x7C42, 0x7C43, 0x7C44,
};

template <size_t N>
constexpr bool is_listed(const std::array<uint16_t, N>& ids, uint32_t id)
{
    for (const uint16_t listed : ids)
        if (listed == id)
            return true;
    return false;
}

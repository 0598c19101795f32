// Where each chip family keeps its code in the flash.
#pragma once

#include "wire/pci_ids.h"

#include <span>

namespace sim {

// What a region holds, as the directory of an image calls it.
enum class Component : uint32_t {
    ncsi = 0x10,
    pxe_bios = 0x20,
    fcoe_bios = 0x21,
    iscsi_bios = 0x22,
    vectors = 0x30,
    firmware = 0xA0,
    fcoe_firmware = 0xA2,
    firmware_backup = 0xB0,
    fcoe_backup = 0xB2,
    phy = 0xC0,
    boot_directory = 0xD0,
    boot_config = 0xD1,
    ufi_directory = 0xD2,
    boot_code = 0xE0,
};

struct FlashPlace {
    Component component;
    uint32_t op_type;
    uint32_t offset;
    uint32_t size;
};

// Empty for Korrin, which keeps its code as an object.
std::span<const FlashPlace> flash_layout(ChipKind chip);

} // namespace sim

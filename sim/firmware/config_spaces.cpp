#include "sim/firmware/config_spaces.h"

#include "platform/kernel/pci_header.h"
#include "wire/controller.h"

namespace sim {
namespace {

const TopicRegistration<ConfigSpaces> registration;

namespace pci_header = kernel::pci_header;

constexpr uint16_t command_memory_space = 0x2;
constexpr uint8_t header_type_multifunction = 0x80;
constexpr uint32_t class_ethernet = 0x020000, class_other_storage = 0x018000;

// The PCI Express link control and status, which Korrin keeps in another place than the other chips.
constexpr uint32_t link_word = 0xD0, korrin_link_word = 0xA4;

// Eight lanes, at 8 GT/s on Orvale and 5 GT/s on the older chips.
uint32_t link_status(ChipKind chip)
{
    constexpr uint32_t lanes = 8, speed_5_gt = 2, speed_8_gt = 3;
    constexpr unsigned speed_shift = 16, lanes_shift = 20;
    return lanes << lanes_shift | (chip == ChipKind::orvale ? speed_8_gt : speed_5_gt) << speed_shift;
}

// Bits 8 to 11 of the interface register name the chip's family.
uint32_t vhi_interface(ChipKind chip)
{
    constexpr uint32_t valid_signature = 0xC0000000, family_tidewell3 = 0x100, family_korrin = 0xA00;
    switch (chip) {
    case ChipKind::tidewell2:
        return valid_signature;
    case ChipKind::tidewell3:
        return valid_signature | family_tidewell3;
    case ChipKind::korrin:
        return valid_signature | family_korrin;
    default:
        return valid_signature | pci_config::vhi_interface_has_asic_id;
    }
}

ConfigSpace after_power_on(const Board& board, const FunctionPlan& function)
{
    const uint32_t device_class = function.protocol == Protocol::nic ? class_ethernet : class_other_storage;
    ConfigSpace space;
    space.write(pci_header::vendor_id, PCI_VENDOR_NORVANE, sizeof(uint16_t));
    space.write(pci_header::device_id, board.device_id(function), sizeof(uint16_t));
    space.write(pci_config::command, command_memory_space, sizeof(uint16_t));
    space.write(pci_header::revision, device_class << 8 | board.asic_revision);
    space.write(pci_header::header_type, header_type_multifunction, sizeof(uint8_t));
    space.write(pci_header::subsystem_vendor_id, PCI_VENDOR_NORVANE, sizeof(uint16_t));
    space.write(pci_header::subsystem_id, board.subsystem_id, sizeof(uint16_t));
    space.write(pci_config::vhi_interface, vhi_interface(board.chip));
    space.write(pci_config::ue_mask_high, ConfigSpaces::masked_high_ue_bits);
    space.write(board.chip == ChipKind::korrin ? korrin_link_word : link_word, link_status(board.chip));
    if (board.chip == ChipKind::orvale)
        space.write(pci_config::asic_id, uint32_t{board.asic_generation} << 8 | board.asic_revision);
    return space;
}

} // namespace

uint32_t ConfigSpace::read(uint32_t offset, unsigned width) const
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++)
        value |= uint32_t{bytes.at(offset + i)} << 8 * i;
    return value;
}

void ConfigSpace::write(uint32_t offset, uint32_t value, unsigned width)
{
    for (unsigned i = 0; i < width; i++)
        bytes.at(offset + i) = uint8_t(value >> 8 * i);
}

ConfigSpaces::ConfigSpaces(Firmware& firmware) : firmware_(firmware)
{
    ConfigSpaces::reboot();
    firmware.handle(op::common::read_pci_config, this, &ConfigSpaces::read_pci_config);
}

void ConfigSpaces::reboot()
{
    for (const FunctionPlan& function : firmware_.board().functions)
        functions_[function.number] = after_power_on(firmware_.board(), function);
}

// The firmware answers the start of the space, whatever offset it is asked for.
Status ConfigSpaces::read_pci_config(Command& command)
{
    auto params = command.read<IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS>();
    std::memcpy(params.response.pci_data, of(command.function.number).bytes.data(), sizeof params.response.pci_data);
    return command.reply(params);
}

} // namespace sim

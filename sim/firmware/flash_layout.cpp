/*
 * Tables that tie each op type to a fixed range of the flash, one table per chip family, and the
 * function that picks one. Flash::commit walks the chosen table to copy an image between its
 * region and its offset, so a changed row changes where committed images can be read back.
 */
#include "sim/firmware/flash_layout.h"

#include "wire/flash.h"

namespace sim {
namespace {

using enum Component;

// Each row gives component, op type, start and size. Ranges must not overlap, or committing one
// image would overwrite another: the active firmware starts at 0x100000, takes 0x140000 and so
// ends at 0x240000, where its backup begins. An image may fill its range exactly.
constexpr FlashPlace tidewell2_layout[] = {
    {boot_code, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT, 0x000000, 0x40000},
    {fcoe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS, 0x080000, 0x40000},
    {firmware, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE, 0x100000, 0x140000},
    {firmware_backup, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP, 0x240000, 0x140000},
    {fcoe_firmware, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_ACTIVE, 0x380000, 0x140000},
    {fcoe_backup, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_BACKUP, 0x4C0000, 0x140000},
    {iscsi_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS, 0x700000, 0x40000},
    {pxe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS, 0x780000, 0x40000},
};

// The PHY firmware has an op type of its own here, different from the one in the Orvale table, so
// a lookup by op type must use the table of the right chip.
constexpr FlashPlace tidewell3_layout[] = {
    {boot_code, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT, 0x040000, 0x100000},
    {phy, flash_op_type_tw3_phy, 0x140000, 0x40000},
    {firmware, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE, 0x200000, 0x200000},
    {firmware_backup, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP, 0x400000, 0x200000},
    {fcoe_firmware, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_ACTIVE, 0x600000, 0x200000},
    {fcoe_backup, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_FW_BACKUP, 0x800000, 0x200000},
    {iscsi_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS, 0xC00000, 0x80000},
    {pxe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS, 0xC80000, 0x80000},
    {fcoe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS, 0xD00000, 0x80000},
    {ncsi, ENUM_MGMT_FLASHROM_OPTYPE_CODE_NCSI_FW, 0xF40000, 0x40000},
};

// An Orvale image names its own places, so these are invented, and small.
constexpr FlashPlace orvale_layout[] = {
    {vectors, ENUM_MGMT_FLASHROM_OPTYPE_ISM_AND_VECTORS, 0x000000, 0x1000},
    {boot_code, ENUM_MGMT_FLASHROM_OPTYPE_CODE_REDBOOT, 0x010000, 0x10000},
    {boot_directory, ENUM_MGMT_FLASHROM_OPTYPE_REDBOOT_DIR, 0x020000, 0x1000},
    {boot_config, ENUM_MGMT_FLASHROM_OPTYPE_REDBOOT_CONFIG, 0x021000, 0x1000},
    {ufi_directory, ENUM_MGMT_FLASHROM_OPTYPE_UFI_DIRECTORY, 0x022000, 0x1000},
    {phy, ENUM_MGMT_FLASHROM_OPTYPE_PHY_FW, 0x030000, 0x9000},
    {ncsi, ENUM_MGMT_FLASHROM_OPTYPE_CODE_NCSI_FW, 0x040000, 0x8000},
    {iscsi_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS, 0x050000, 0x8000},
    {pxe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_PXE_BIOS, 0x058000, 0x8000},
    {fcoe_bios, ENUM_MGMT_FLASHROM_OPTYPE_CODE_FCOE_BIOS, 0x060000, 0x8000},
    {firmware, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_ACTIVE, 0x070000, 0x18000},
    {firmware_backup, ENUM_MGMT_FLASHROM_OPTYPE_CODE_iSCSI_FW_BACKUP, 0x090000, 0x18000},
};

} // namespace

// The spans point at constant tables that last as long as the program, so callers may keep them.
std::span<const FlashPlace> flash_layout(ChipKind chip)
{
    switch (chip) {
    case ChipKind::tidewell2:
        return tidewell2_layout;
    case ChipKind::tidewell3:
        return tidewell3_layout;
    case ChipKind::orvale:
        return orvale_layout;
    // With no places to walk, a commit on such a chip stays in the view it was written to.
    default:
        return {};
    }
}

} // namespace sim

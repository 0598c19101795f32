// The update command: whether a file suits the adapter, and what the client is told afterwards.
#include "kova-backend/hm_data/handlers/firmware_update.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/firmware_image.h"
#include "kova-backend/backend/maintenance/flashing.h"
#include "kova-backend/ioctlinterface/controller.h"

namespace {

constexpr Reason updated{
    KOVA_STATUS_REBOOT_REQUIRED,
    "Tidewell firmware has been updated. Please reboot your system for the changes to take effect."};
constexpr Reason incompatible_ufi{KOVA_STATUS_INVALID_FLASH,
                                  "The UFI file given is not compatible with this controller."};
constexpr Reason update_failed{KOVA_STATUS_FAILED_FLASH, "Failed to upgrade the firmware."};

// The failures that tell the user what to do.
constexpr Reason explained_failures[] = {
    {KOVA_STATUS_INT_REBOOT_REQ,
     "This special firmware release requires the download be performed twice. You must reboot the system and download "
     "the same firmware file again to complete the download process."},
    {KOVA_STATUS_INVALID_DIGITAL_SIGNATURE, "Failed to flash firmware image because of invalid digital signature."},
    {KOVA_STATUS_DIGITAL_SIGNATURE_MISSING,
     "Failed to flash firmware image because of digital signature missed in the given UFI."},
};

// An image runs on the chip revision that it was built for, and on older ones.
bool suits_revision(const UfiType& ufi, uint8_t revision)
{
    if (ufi.family == chip_orvale)
        return ufi.flash_ufi_type >= revision;
    if (ufi.family != chip_tidewell3 || revision < asic_revision_10)
        return true;
    return ufi.flash_ufi_type == ufi_tw3_revision_11 ||
           (ufi.flash_ufi_type == ufi_tw3_revision_10 && revision == asic_revision_10);
}

KOVA_status_t check_ufi_suits(const Address& to, const char* name, ChipType chip)
{
    const std::optional<UfiType> ufi = KOVA_get_ufi_type(name, chip);
    if (!ufi)
        return fail(ufi_not_found);
    LOG_DEBUG("tw_type = %d, ufi_type = %d, flash_ufi_type = %d", chip, ufi->family, ufi->flash_ufi_type);
    if (ufi->family != chip || ufi->family == chip_other)
        return fail(incompatible_ufi);

    TW_FW_CFG config{};
    if (const KOVA_status_t status = ioctl_get_fw_config(to, config)) {
        LOG_ERROR("ioctl_get_fw_config failed with status = %d", status);
        return KOVA_STATUS_FAILURE;
    }
    const uint8_t revision = static_cast<uint8_t>(config.asic_revision);
    LOG_DEBUG("asic_revision = 0x%x", revision);
    return suits_revision(*ufi, revision) ? KOVA_STATUS_SUCCESS : fail(incompatible_ufi);
}

KOVA_status_t update_from_ufi(node* adapter, const Address& to, const char* name, ChipType chip)
{
    if (const KOVA_status_t status = check_ufi_suits(to, name, chip))
        return status;

    const bool is_tw2 = chip == chip_tidewell2;
    const KOVA_status_t status = is_tw2 ? flash_tw2_image(to, name) : KOVA_fw_download(adapter, to, name, chip);
    if (status == KOVA_STATUS_SUCCESS)
        return succeed_with(updated);
    const Reason* const explained = std::ranges::find(explained_failures, status, &Reason::code);
    return with_reason(status, is_tw2 || explained == std::end(explained_failures) ? update_failed : *explained);
}

// The bytes that were checked are the ones that are written.
KOVA_status_t KOVA_korrin_fw_download(const Address& to, const char* name)
{
    Buffer image;
    if (process_korrin_flash(name, image) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = flash_korrin_image(to, image.bytes());
    return status == KOVA_STATUS_REBOOT_REQUIRED ? succeed_with(updated) : or_fail(status, update_failed);
}

} // namespace

KOVA_status_t do_UpgradeFlashROM(node* adapter, node* command, Params params)
{
    enum { slot_file_name };

    if (vm_flag)
        return fail(KOVA_STATUS_FLASH_ON_VM, "Firmware update cannot be performed on a SR-IOV virtual function.");
    const std::optional<Address> to = adapter_address(adapter);
    if (!to)
        return KOVA_STATUS_FAILURE;
    const ChipType chip = get_tw_type(adapter);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    const Value name = Arguments(command, params).text(slot_file_name);
    LOG_DEBUG("file name = %s", name.c_str());
    return chip == chip_korrin ? KOVA_korrin_fw_download(*to, name.c_str())
                               : update_from_ufi(adapter, *to, name.c_str(), chip);
}

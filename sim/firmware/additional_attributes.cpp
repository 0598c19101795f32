/*
 * Fills in the controller's version strings and IPL details once, at construction, and registers a
 * handler that answers requests with them. The handler reads the values when a command arrives, so
 * a later change to them shows in the next reply.
 */
#include "sim/firmware/additional_attributes.h"

namespace sim {
namespace {

const TopicRegistration<AdditionalAttributes> registration;

} // namespace

AdditionalAttributes::AdditionalAttributes(Firmware& firmware)
{
    set_text(values.fcoe_universal_bios_version, "11.2.40.1");
    set_text(values.fcoe_x86_bios_version, "11.2.40.2");
    set_text(values.fcoe_efi_bios_version, "11.2.40.3");
    set_text(values.fcoe_fcode_version, "11.2.40.4");
    set_text(values.uefi_bios_version, "11.2.50.1");
    set_text(values.uefi_nic_version, "11.2.50.2");
    set_text(values.uefi_fcode_version, "11.2.50.3");
    set_text(values.uefi_iscsi_version, "11.2.50.4");
    set_text(values.iscsi_x86_bios_version, "11.2.60.1");
    set_text(values.pxe_x86_bios_version, "11.2.60.2");

    // Each family tells its IPL image in its own way, and generation 2 not at all.
    constexpr uint16_t tidewell3_ipl = 5, orvale_ipl = 260;
    // Korrin gives a file name; Orvale gives 260 and the remaining family 5 as a file number.
    // Generation 2 leaves both unset, yet gets the file version below.
    if (firmware.chip() == ChipKind::korrin)
        set_text(values.ipl_file_name, "KRIPL001V1");
    else if (firmware.chip() != ChipKind::tidewell2)
        values.ipl_file_number = firmware.chip() == ChipKind::orvale ? orvale_ipl : tidewell3_ipl;
    values.ipl_file_version = 1;

    firmware.handle(op::common::get_additional_attributes,
                    [this](Command& command) { return command.reply_what_fits(values); });
}

} // namespace sim

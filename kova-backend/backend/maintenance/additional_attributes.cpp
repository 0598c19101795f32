// The further attributes of an adapter: the versions of its boot code and PHY, its IPL image and its temperature.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/attributes.h"
#include "kova-backend/hm_data/handlers/attributes.h"
#include "kova-backend/ioctlinterface/controller.h"

#include <array>

namespace {

using AdditionalAttributes = decltype(GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS::response);

// Generation 3 numbers its IPL images from 1 and Orvale from 256. In the list, Orvale's follow the others.
constexpr int last_tw3_ipl = 113;
constexpr int first_orvale_ipl = 256;
constexpr int last_orvale_ipl = 293;
// This comes to 256 - 114 = 142, so Orvale's image 256 takes entry 114, right after generation 3's
// last entry at 113, and image 293 takes entry 151.
constexpr int orvale_ipl_shift = first_orvale_ipl - (last_tw3_ipl + 1);

using IplIdentifier = std::array<char, KOVA_NAME_SIZE>;

// The identifiers are invented: "T3IPL005V" is generation 3's image 5, and "ORIPL256V" Orvale's image 256. A port to
// real hardware lists that hardware's own here.
constexpr auto ipl_list = [] {
    // Only the last decimal digit of the number counts, so the caller divides first: 256 gives 256
    // / 100 = 2, then 25, which becomes 5, then 6.
    const auto digit = [](int number) { return static_cast<char>('0' + number % 10); };
    const auto identifier = [&](const char* family, int number) {
        // The nine characters leave the rest of the array zero, which ends the text. ipl_file_name
        // relies on that when it prints an entry with %s.
        return IplIdentifier{family[0],           family[1],          'I',           'P', 'L',
                             digit(number / 100), digit(number / 10), digit(number), 'V'};
    };

    // The size is 293 - 142 + 1 = 152 entries. Entry 0 only fills the place before image 1, so
    // that generation 3's numbers can serve as indexes without a shift. The checks in
    // ipl_file_name keep any lookup from reaching it.
    std::array<IplIdentifier, last_orvale_ipl - orvale_ipl_shift + 1> list{IplIdentifier{"UNKNOWNIPL"}};
    for (int number = 1; number <= last_tw3_ipl; ++number)
        list[number] = identifier("T3", number);
    for (int number = first_orvale_ipl; number <= last_orvale_ipl; ++number)
        list[number - orvale_ipl_shift] = identifier("OR", number);
    return list;
}();

// Older firmware gives only the number of its IPL image.
Value ipl_file_name(const char* caller, const AdditionalAttributes& attributes, ChipType chip)
{
    // A name from the firmware wins over the number and is returned as it stands, without the
    // version appended.
    if (const Value name = text_in(attributes.ipl_file_name); !name.empty()) {
        LOG_AS(caller, log_info, "ipl_file_name = %s", name.c_str());
        return name;
    }

    int slot = attributes.ipl_file_number;
    LOG_AS(caller, log_info, "ipl_file_no = %d", slot);
    // The range is checked before the shift, because the shifted number indexes the list directly.
    // An Orvale number outside 256 to 293 falls into the next branch, where the chip is not
    // generation 3, and so ends as not applicable.
    if (chip == chip_orvale && slot >= first_orvale_ipl && slot <= last_orvale_ipl) {
        slot -= orvale_ipl_shift;
        LOG_AS(caller, log_info, "sh_ipl_file_no = %d", slot);
    } else if (chip != chip_tidewell3 || slot < 1 || slot > last_tw3_ipl) {
        return not_applicable;
    }
    // The version follows the identifier in upper-case hexadecimal: generation 3's image 5 with
    // version 0x1a gives "T3IPL005V1A".
    return formatted("%s%X", ipl_list[slot].data(), attributes.ipl_file_version);
}

} // namespace

KOVA_status_t KOVA_update_cntr_additional_attribs(node* adapter)
{
    // The chip type is needed later for the PHY and IPL properties, so an adapter whose type
    // cannot be told gets no update at all.
    const std::optional<ChipType> chip = adapter ? logged_tw_type(__func__, adapter) : std::nullopt;
    const std::optional<Address> to = adapter_address(adapter);
    if (!chip || !to)
        return KOVA_STATUS_FAILURE;

    GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS record{};
    const KOVA_status_t status = ioctl_get_cnt_additional_attribs(*to, record);
    LOG_DEBUG("ioctl_get_cnt_additional_attribs status = %d", status);
    // The cached properties keep their earlier values here, and the firmware's own status goes
    // back to the caller.
    if (status != KOVA_STATUS_SUCCESS)
        return status;

    const AdditionalAttributes& attributes = record.response;
    const std::string_view phy_version = text_in(attributes.ext_phy_version);
    const Value phy_configuration = formatted("0x%s", fixed_text(attributes.ext_phy_crc_label).c_str());
    // Both PHY properties depend on this one test. Without it, an adapter with an empty label
    // would show a bare "0x" as its configuration.
    const bool has_phy = *chip != chip_korrin && !phy_version.empty();
    return set_cached(adapter, {{"FCoEUniversalVersion", fixed_text(attributes.fcoe_universal_bios_version)},
                                {"FCoEx86BIOSVersion", fixed_text(attributes.fcoe_x86_bios_version)},
                                {"FCoEEFIVersion", fixed_text(attributes.fcoe_efi_bios_version)},
                                {"FCoEFCODEVersion", fixed_text(attributes.fcoe_fcode_version)},
                                {"UEFIBIOSVersion", fixed_text(attributes.uefi_bios_version)},
                                {"UEFINICVersion", fixed_text(attributes.uefi_nic_version)},
                                {"UEFIFCODEVersion", fixed_text(attributes.uefi_fcode_version)},
                                {"UEFISCSIVersion", fixed_text(attributes.uefi_iscsi_version)},
                                {"PXEBIOSVersion", fixed_text(attributes.pxe_x86_bios_version)},
                                {"PHYFirmwareVersion", has_phy ? phy_version : not_applicable},
                                {"PHYConfigurationId", has_phy ? phy_configuration.view() : not_applicable},
                                {"IPLFileName", ipl_file_name(__func__, attributes, *chip)}});
}

// Only Korrin can take new firmware into use while the host runs.
KOVA_status_t handle_tw_controller_additional_properties(node* property, char* value, int)
{
    node* const adapter = adapter_of(property);
    const std::optional<ChipType> chip = adapter ? logged_tw_type(__func__, adapter) : std::nullopt;
    if (!chip)
        return KOVA_STATUS_FAILURE;
    // The other chips answer from the cache and send no command to the firmware.
    if (*chip != chip_korrin)
        return publish_cached(property, value);
    // One read of one property refreshes all twelve that the update writes, and then publishes the
    // one that was asked for.
    return publish_refreshed(__func__, KOVA_update_cntr_additional_attribs(adapter), property, value);
}

// The temperature is read from the firmware each time and does not pass through the cache, unlike
// the version properties.
KOVA_status_t handle_tw_temperature(node* property, char* value, int)
{
    const std::optional<Address> to = adapter_address(property);
    if (!to)
        return KOVA_STATUS_FAILURE;

    GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS record{};
    // Any status other than zero counts as a failure, and it is handed on together with the
    // reason.
    if (const KOVA_status_t status = ioctl_get_cnt_additional_attribs(*to, record))
        return with_reason(status, cannot_get_additional_attributes);
    const uint8_t degrees = record.response.on_die_temperature;
    // A reading of 0 means here that there is no temperature to show, so it is never published as
    // a number.
    return degrees == 0 ? publish(property, value, not_applicable) : publish_number(property, value, degrees);
}

/*
 * Reads the controller's attributes from the firmware and keeps them as cached properties of the
 * adapter, its functions and their PCI and OEM groups. KOVA_get_cntr_attribs fetches the record,
 * which a caller then passes to the update functions for the adapter and for a function. The
 * property handlers answer from that cache, and first refresh it for values that can change while
 * the host runs. The controller's status is the exception: it is asked for on each read and not
 * cached. Failures of a firmware command leave a reason behind through fail, while several other
 * early exits return only the plain failure status.
 */
#include "kova-backend/backend/maintenance/attributes.h"

#include "kova-backend/backend/common/adapter_matching.h"
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/attributes.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/diagnostics.h"

namespace {

// Codes that are not in this table are shown as "Unknown" by set_versions_and_status.
constexpr CodeName firmware_states[] = {{0, "Working"}, {1, "Degraded"}, {2, "Critical"}, {3, "Failed"}};
constexpr CodeName chip_states[] = {{chip_state_alive, "Alive"}, {chip_state_dead, "Dead"}};

// This bit overrules the rest of the word: modes of 0x8001 show as "Invalid", although bit 0 alone
// would name TCP offload.
constexpr uint32_t modes_invalid = 1U << 15;
// Each entry is one bit and not a code, so several names can apply at once: 0x11 names both TCP
// offload and the iSCSI Initiator.
constexpr CodeName mode_names[] = {
    {1U << 0, "TCP offload"},
    {1U << 1, "Raw Ethernet"},
    {1U << 2, "RDMA Protocol"},
    {1U << 3, "Virtual Machines"},
    {1U << 4, "iSCSI Initiator"},
    {1U << 5, "iSCSI target plus initiator"},
    {1U << 6, "FCoE Initiator"},
    {1U << 7, "FCoE Target"},
    {1U << 8, "DAL"},
    {1U << 9, "LRO"},
};

void set_iscsi_limits(node* function, const MGMT_HBA_ATTRIBUTES& hba)
{
    const bool managed = is_managed(function_address(function));
    // One byte carries both versions, the lowest in its low four bits and the highest in its high
    // four: 0x21 gives a minimum of 1 and a maximum of 2.
    set_cached(function, {{"iSCSIVersionMin", decimal(hba.iscsi_ver_min_max & 0x0F)},
                          {"iSCSIVersionMax", decimal(hba.iscsi_ver_min_max >> 4)},
                          {"LDTO", managed ? Value(not_applicable) : decimal(hba.default_link_down_timeout)},
                          {"DefaultETO", decimal(hba.default_extended_timeout)},
                          {"MaxCDBLength", decimal(hba.max_cdblength)}});
}

// Shared by the full update of the adapter and by the handler that refreshes a single property.
// The caller passes its own name so that the log shows which of them ran.
KOVA_status_t set_versions_and_status(const char* caller, node* adapter, const MGMT_HBA_ATTRIBUTES& hba)
{
    const auto active_version = fixed_text(hba.firmware_version_string);
    const auto version_on_flash = fixed_text(hba.fw_on_flash_version_string);
    LOG_AS(caller, log_debug, "firmware version = %s, on flash = %s", active_version.c_str(), version_on_flash.c_str());
    return set_cached(adapter, {{"ActiveFirmwareVersion", active_version},
                                {"BIOSVersion", fixed_text(hba.bios_version_string)},
                                {"BootCodeVersion", fixed_text(hba.redboot_version_string)},
                                {"FirmwareVersionOnFlash", version_on_flash},
                                {"FirmwareStatus", name_for(firmware_states, hba.hba_status, "Unknown")}});
}

// Two letters, and the other bytes in hexadecimal.
Value norvane_serial_text(ByteView serial)
{
    // The serial needs at least two bytes, since both are read before the rest is cut off. Bytes
    // 0x41 0x42 give "AB", and the hexadecimal text starts with the third byte.
    return formatted("%c%c%s", serial[0], serial[1], hex_text(serial.subspan(2)).c_str());
}

// The three values have the same type, so the compiler does not notice if a caller swaps them.
KOVA_status_t set_oem_values(node* oem, std::string_view norvane_serial, std::string_view oem_serial,
                             std::string_view management_word)
{
    return set_cached(oem, {{"NorvaneSerialNumber", norvane_serial},
                            {"OEMSerialNumber", oem_serial},
                            {"PersonalityManagementWord", management_word}});
}

} // namespace

KOVA_status_t KOVA_get_cntr_attribs(const Address& to, MGMT_CONTROLLER_ATTRIBUTES& attributes)
{
    // Clearing first means that values from an earlier call do not survive in the caller's record
    // when the command fails.
    attributes = {};
    const KOVA_status_t status = ioctl_fetch_controller_attribs(to, attributes);
    if (status == KOVA_STATUS_SUCCESS)
        return status;
    LOG_ERROR(" ioctl_fetch_controller_attribs failed with status = %d", status);
    // The detailed status goes only to the log line above; the caller gets the result of fail,
    // with the reason for the attributes.
    return fail(cannot_get_attributes);
}

KOVA_status_t KOVA_update_cntr_attribs(node* adapter, const MGMT_CONTROLLER_ATTRIBUTES* attributes)
{
    // Without attributes nothing is written, so the adapter keeps whatever the cache held before.
    if (!adapter || !attributes)
        return KOVA_STATUS_FAILURE;

    const MGMT_HBA_ATTRIBUTES& hba = attributes->hba_attribs;
    const auto serial = fixed_text(hba.controller_serial_number);
    const auto description = fixed_text(hba.controller_description);
    LOG_DEBUG("length = %zu, serial_number = %s, description = %s", serial.size(), serial.c_str(), description.c_str());

    const uint32_t modes = hba.supported_modes;
    const Value capabilities = modes & modes_invalid ? Value("Invalid") : names_for_bits(mode_names, modes);
    const KOVA_status_t identity = set_cached(adapter, {{"Manufacturer", fixed_text(hba.manufacturer_name)},
                                                        {"ModelNumber", fixed_text(hba.controller_model_number)},
                                                        {"SerialNumber", serial},
                                                        {"Description", description},
                                                        {"Capabilities", capabilities}});
    const KOVA_status_t versions = set_versions_and_status(__func__, adapter, hba);
    // The versions are written even when the identity could not be, and the first failure is the
    // one reported.
    return identity != KOVA_STATUS_SUCCESS ? identity : versions;
}

// Attributes may be null here. The PCI location, the interface name and the driver's name and
// version are still tried, while the steps that read the record are skipped.
KOVA_status_t KOVA_update_driver_attribs(node* function, const MGMT_CONTROLLER_ATTRIBUTES* attributes)
{
    node* const pci = find_group(function, "PCI");
    if (!pci)
        return KOVA_STATUS_FAILURE;

    const Address address = function_address(function);
    // When no location can be found, the four numbers keep their cached values and the update goes
    // on.
    if (const std::optional<FunctionIdentity> identity = KOVA_get_pci_bdf(address, attributes))
        set_cached(pci, {{"DomainNumber", identity->domain},
                         {"BusNumber", identity->bus},
                         {"DeviceNumber", identity->device},
                         {"FunctionNumber", identity->function}});

    if (attributes) {
        // The identifiers are padded to four hexadecimal digits, so 0x1c is shown as "0x001c".
        set_prop_val(pci, "VendorID", "0x%04x", attributes->pci_vendor_id);
        set_prop_val(pci, "DeviceID", "0x%04x", attributes->pci_device_id);
        set_prop_val(pci, "SubsysDeviceID", "0x%04x", attributes->pci_sub_system_id);
        set_prop_val(pci, "SubsysVendorID", "0x%04x", attributes->pci_sub_vendor_id);
        LOG_DEBUG(" PortNumber = %d from firmware", attributes->hba_attribs.phy_port);
        // The port number belongs to the function itself, unlike the identifiers above, which go
        // into its PCI group.
        set_cached_number(function, "PortNumber", attributes->hba_attribs.phy_port);
    }

    if (address.driver == Driver::nic)
        KOVA_update_nic_ifname(function);
    else if (attributes)
        set_iscsi_limits(function, attributes->hba_attribs);

    KOVA_get_driver_name(function);
    // Only the result for the driver version is returned; a failure in the steps before it does
    // not show in the status.
    return KOVA_get_driver_version(function, attributes);
}

KOVA_status_t KOVA_update_oem_props(node* adapter)
{
    node* const oem = find_group(adapter, "OEM");
    if (!oem)
        return KOVA_STATUS_FAILURE;
    if (vm_flag) {
        // The values are set to not applicable, yet the function still reports failure, so a
        // caller cannot take the status as a sign that nothing was written.
        set_oem_values(oem, not_applicable, not_applicable, not_applicable);
        return KOVA_STATUS_FAILURE;
    }

    const ChipType chip = get_tw_type(adapter);
    const std::optional<Address> to = adapter_address(adapter);
    if (chip == chip_undetermined || chip == chip_other || !to)
        return KOVA_STATUS_FAILURE;
    LOG_INFO("tw_port_number = %d", to->tw_port_number);

    IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS record{};
    if (ioctl_get_oem_params(*to, record) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_oem_attributes);

    // This is a view into the record and not a copy, so it may be used only while the record
    // exists.
    const ByteView norvane_serial = record.response.norvane_serial_number;
    const std::string_view oem_serial = text_in(record.response.oem_serial_number);
    const Value management_word = formatted("0x%08x", record.response.oem_personality_mgmt_word);
    // These chips show the serial numbers as reported. Only Korrin goes on to check whether they
    // are present and to cut off what was never written.
    if (chip != chip_korrin)
        return set_oem_values(oem, norvane_serial_text(norvane_serial), oem_serial, management_word);

    constexpr size_t korrin_serial_size = 6;
    // The text ends at the first erased byte: "ABC" followed by erased bytes is shown as "ABC".
    const Value written_part = slice(oem_serial, 0, oem_serial.find(static_cast<char>(erased_serial_byte)));
    LOG_INFO("oem_serial_number = %s", written_part.c_str());
    const KOVA_status_t status = set_oem_values(
        oem,
        has_norvane_serial(record) ? norvane_serial_text(norvane_serial.first(korrin_serial_size)) : not_applicable,
        has_oem_serial(record) ? written_part : not_applicable, management_word);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR(" failed to update the properties with status %d", status);
    return status;
}

std::optional<ChipType> logged_tw_type(const char* caller, node* adapter)
{
    const ChipType chip = get_tw_type(adapter);
    // Only an undetermined type counts as a failure. chip_other is returned like any known family,
    // so callers that cannot handle it must check for it.
    if (chip != chip_undetermined)
        return chip;
    LOG_AS(caller, log_error, " Failed to get tw_type");
    return std::nullopt;
}

KOVA_status_t publish_refreshed(const char* caller, KOVA_status_t status, const node* property, char* value)
{
    if (status == KOVA_STATUS_SUCCESS)
        return publish_cached(property, value);
    LOG_AS(caller, log_error, " Property update failed with status = %d", status);
    // The status of the refresh is only logged; the caller gets the plain failure, and no stale
    // value is published.
    return KOVA_STATUS_FAILURE;
}

// An update changes the version on flash at once. Only Korrin can change the others while the host runs.
KOVA_status_t handle_tw_controller_properties(node* property, char* value, int)
{
    node* const adapter = adapter_of(property);
    const std::optional<ChipType> chip = logged_tw_type(__func__, adapter);
    if (!chip)
        return KOVA_STATUS_FAILURE;
    // Both conditions must hold to skip the firmware: Korrin refreshes every property handled
    // here, the other chips only the version on flash.
    if (*chip != chip_korrin && !has_name(property, "FirmwareVersionOnFlash"))
        return publish_cached(property, value);

    const std::optional<Address> to = adapter_address(adapter);
    MGMT_CONTROLLER_ATTRIBUTES attributes;
    if (!to || KOVA_get_cntr_attribs(*to, attributes) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // All five values from the record are written, not just the one asked for, so the cached
    // versions come from the same reading.
    const KOVA_status_t status = set_versions_and_status(__func__, adapter, attributes.hba_attribs);
    return publish_refreshed(__func__, status, property, value);
}

KOVA_status_t handle_ControllerStatus(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    // Korrin is answered before a function is looked up, so it needs no NIC function and gets no
    // command.
    if (get_tw_type(property) == chip_korrin)
        return publish(property, value, not_applicable);

    // The state is asked for through the adapter's first NIC function, so an adapter without one
    // has no status to give.
    node* const function = get_first_instance(adapter_of(property), nic_function_class);
    if (!function)
        return KOVA_STATUS_FAILURE;
    IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS properties{};
    if (ioctl_get_coredump_props(nic_address(function), properties) != KOVA_STATUS_SUCCESS)
        return fail(KOVA_STATUS_GET_COREDUMP_PROPS_FAILED,
                    "Failed to get core dump properties. Please check kova2d.log file for more information.");
    return publish(property, value, name_for(chip_states, properties.response.chip_state));
}

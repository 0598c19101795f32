#include "kova-backend/backend/config/mac_addresses.h"

#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/legacy_resources.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr Reason cannot_get_mac{KOVA_STATUS_GET_LAST_MAC,
                                "Failed to get MACAddress. Application internal error "
                                "occurred. Please check kova2d.log file for more information."};
constexpr Reason cannot_set_mac{KOVA_STATUS_SET_LAST_MAC,
                                "Failed to set MACAddress. Application internal error "
                                "occurred. Please check kova2d.log file for more information."};
constexpr Reason cannot_reset_mac{
    KOVA_STATUS_MAC_QUERY_SEEPROM,
    "Failed to retrieve the factory default MAC address for the given function. Application internal error occurred. "
    "Please check kova2d.log file for more information."};

using MacField = std::span<uint8_t, mac_bytes>;

bool is_iscsi(const node* function)
{
    return driver_of(function) == Driver::iscsi;
}

// The group that shows a function's addresses.
node* address_group(node* function)
{
    return is_iscsi(function) ? find_group(function, "Network/NICConfiguration") : function;
}

DescriptorType side_of(const node* function)
{
    return is_iscsi(function) ? descriptor_iscsi : descriptor_nic;
}

// Tidewell 2's resource list, and a function's place in it.
struct LegacyAddress {
    KOVA_status_t read(const char* caller, node* function)
    {
        const std::optional<uint32_t> pf_number = pci_function_number(caller, function);
        if (!pf_number || !list)
            return KOVA_STATUS_FAILURE;
        if (list.read(chip_path_address(function)) != KOVA_STATUS_SUCCESS)
            return fail(cannot_get_mac);

        TW_RESOURCES* const pcie = list.find_function(*pf_number, is_iscsi(function) ? tw_type_iscsi : tw_type_nic);
        if (!pcie)
            return KOVA_STATUS_SUCCESS;
        TW_RESOURCES* const protocol = list.protocol_entry(*pcie);
        if (!protocol)
            return KOVA_STATUS_FAILURE;
        RESOURCE_DESC& side = protocol->resource_descriptor;
        field = MacField(is_iscsi(function) ? side.iscsi_resources.iscsi_mac_address
                                            : side.nic_resources.nic_mac_address_start);
        return KOVA_STATUS_SUCCESS;
    }

    TwResources list;
    std::optional<MacField> field; // absent when the list does not have the function
};

KOVA_status_t KOVA_get_legacy_last_configured_mac(node* function)
{
    LegacyAddress saved;
    if (saved.read(__func__, function) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!saved.field)
        return KOVA_STATUS_SUCCESS;
    return set_cached(address_group(function), "PermanentMACAddress", mac_text(*saved.field));
}

KOVA_status_t KOVA_set_legacy_last_configured_mac(node* function, const MacAddress& mac)
{
    LegacyAddress saved;
    if (saved.read(__func__, function) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!saved.field) {
        LOG_ERROR(" Cannot get a resource with required pf_num");
        return KOVA_STATUS_FAILURE;
    }
    std::ranges::copy(mac, saved.field->begin());
    return or_fail(saved.list.write(chip_path_address(function)), cannot_set_mac);
}

KOVA_status_t KOVA_get_last_configured_mac(node* function)
{
    if (get_tw_type(function) == chip_tidewell2)
        return KOVA_get_legacy_last_configured_mac(function);

    const std::optional<uint32_t> pf_number = pci_function_number(__func__, function);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig config = KOVA_get_profile(adapter_of(function), profile_config_saved);
    if (!config)
        return KOVA_STATUS_FAILURE;
    if (const std::optional<Descriptor> side = config.find(side_of(function), *pf_number))
        return set_cached(address_group(function), "PermanentMACAddress", side->mac());
    return KOVA_STATUS_SUCCESS;
}

// The address is saved, and becomes the function's at the next reset.
KOVA_status_t KOVA_set_last_configured_mac(node* function, const char* text)
{
    const std::optional<MacAddress> mac = parse_mac(text);
    if (!mac)
        return fail(invalid_value);
    if (get_tw_type(function) == chip_tidewell2)
        return KOVA_set_legacy_last_configured_mac(function, *mac);

    const std::optional<uint32_t> pf_number = pci_function_number(__func__, function);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig config = KOVA_get_profile(adapter_of(function), profile_config_active);
    const std::optional<Descriptor> side = config.find(side_of(function), *pf_number);

    // Firmware without profiles describes no function in a form that holds its address.
    if (!side)
        return config && !config.in_profile_form() ? fail(unsupported_on_korrin) : KOVA_STATUS_FAILURE;

    const Address to = function_address(function);
    Descriptor change = side->as_patch(to.phba_port);
    change.leave_bandwidth_unchanged();
    change.with_protocol([](auto& protocol) { protocol.mac_addr_valid = true; });
    std::ranges::copy(*mac, is_iscsi(function) ? change.iscsi.iscsi_mac_address : change.nic.mac_address);
    return write_descriptor(to, change, cannot_set_mac);
}

KOVA_status_t change_permanent_mac(node* function, const char* text)
{
    if (KOVA_set_last_configured_mac(function, text) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    set_cached(address_group(function), "PermanentMACAddress", text);
    return succeed_with(configuration_changed);
}

// The serial EEPROM has the addresses of the first eight functions only.
std::optional<MacText> read_seeprom_mac(node* function, uint32_t pf_number)
{
    NTWK_MAC_QUERY_PARAMS query{.response = {}};
    query.request = {.type = mac_type_factory};
    if (ioctl_get_mac_query(function_address(function), query) != KOVA_STATUS_SUCCESS ||
        pf_number >= std::size(query.response.seeprom_mac))
        return std::nullopt;
    return mac_text(query.response.seeprom_mac[pf_number]);
}

std::optional<MacText> read_listed_factory_mac(node* function)
{
    NTWK_GET_MAC_LIST_PARAMS list{.response = {}};
    list.request = {.mac_type = mac_type_factory, .permanent_override = true};
    if (ioctl_get_mac_list(function_address(function), list) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return mac_text(list.response.fd_mac_address);
}

KOVA_status_t reset_mac_address(const char* caller, node* function)
{
    const std::optional<uint32_t> pf_number = pci_function_number(caller, function);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;
    const std::optional<MacText> factory = read_seeprom_mac(function, *pf_number);
    return factory ? change_permanent_mac(function, factory->c_str()) : fail(cannot_reset_mac);
}

} // namespace

KOVA_status_t KOVA_update_fd_mac(node* function)
{
    if (!adapter_of(function)) {
        LOG_ERROR(" Failed to get TW node");
        return KOVA_STATUS_FAILURE;
    }
    const ChipType chip = get_tw_type(function);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    const std::optional<uint32_t> pf_number = pci_function_number(__func__, function);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_other)
        return KOVA_STATUS_SUCCESS;

    const std::optional<MacText> factory =
        is_tidewell(chip) ? read_seeprom_mac(function, *pf_number) : read_listed_factory_mac(function);
    if (!factory)
        return fail(cannot_get_factory_mac);
    return set_cached(address_group(function), "FactoryDefaultMACAddress", *factory);
}

KOVA_status_t handle_NICPhysicalHBA_MACAddress(node* property, char* value, int operation)
{
    if (operation == op_set)
        return KOVA_set_nic_macaddress();
    return publish_after(KOVA_get_nic_macaddress(property->parent), property, value);
}

KOVA_status_t handle_NICPhysicalHBA_PermanentMACAddress(node* property, char* value, int operation)
{
    if (operation == op_set)
        return change_permanent_mac(property->parent, value);
    return publish_after(KOVA_get_last_configured_mac(property->parent), property, value);
}

KOVA_status_t handle_iSCSIPhysicalHBA_Network_NICConfiguration_PermanentMACAddress(node* property, char* value,
                                                                                   int operation)
{
    node* const function = function_of(property);
    if (operation == op_get)
        return publish_after(KOVA_get_last_configured_mac(function), property, value);
    if (KOVA_set_last_configured_mac(function, value) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return succeed_with(configuration_changed);
}

KOVA_status_t do_NICPhysicalHBA_ResetMACAddress(node*, node* command, Params)
{
    return reset_mac_address(__func__, function_of(command));
}

KOVA_status_t do_iSCSIPhysicalHBA_Network_NICConfiguration_ResetMACAddress(node*, node* command, Params)
{
    return reset_mac_address(__func__, function_of(command));
}

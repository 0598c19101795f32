#include "kova-backend/backend/common/driver_properties.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/ports.h"
#include "kova-backend/linux/driver_queries.h"

namespace {

// The link status is the upper half of this word of the configuration space.
constexpr uint32_t link_word_offset = 0xD0;
constexpr unsigned link_speed_shift = 16;
constexpr uint32_t link_speed_mask = 0x07;
constexpr unsigned link_width_shift = 20;
constexpr uint32_t link_width_mask = 0x3F;

constexpr CodeName link_speeds[] = {{1, "2.5GT/s"}, {2, "5.0GT/s"}, {3, "8.0GT/s"}};

KOVA_status_t set_driver_detail(const char* caller, node* function, std::string_view name, std::string_view text)
{
    node* const driver = find_group(function, "Driver");
    if (!driver)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = set_cached(driver, name, text);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, "%sFailed to get driver details\n", caller);
    return status;
}

KOVA_status_t mark_not_applicable(node* group, std::string_view name)
{
    set_cached(group, name, not_applicable);
    return KOVA_STATUS_SUCCESS;
}

std::optional<uint32_t> read_link_word(node* function, ChipType chip)
{
    const Address to = function_address(function);
    uint32_t word = 0;
    if (chip == chip_korrin)
        return ioctl_korrin_read_pci_conf(to.tw_port_number, word) == KOVA_STATUS_SUCCESS ? std::optional(word)
                                                                                          : std::nullopt;

    // The firmware answers with the space from its start, whatever was asked for.
    IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS space{
        .response = {.offset = link_word_offset, .data_length = sizeof word}};
    if (ioctl_read_pci_conf(to, space) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    word = space.response.pci_data[link_word_offset / sizeof word];
    return word;
}

} // namespace

std::optional<nrvnet_mgmtDrvInfo> read_driver_info(const char* caller, int tw_port_number)
{
    nrvnet_mgmtDrvInfo info{};
    const KOVA_status_t status = KOVA_nrvnet_vf_callback(tw_port_number, info);
    if (status == KOVA_STATUS_SUCCESS)
        return info;
    LOG_AS(caller, log_error, " Issue_vf_callback_for_esxop failed with status = %d", status);
    return std::nullopt;
}

KOVA_status_t KOVA_get_driver_name(node* function)
{
    const Address address = function_address(function);
    const bool native = is_managed(address);
    if (address.driver == Driver::nic)
        return set_driver_detail(__func__, function, "DriverName", native ? "nrvnet.o" : "tw2net.o");
    if (address.driver == Driver::iscsi)
        return set_driver_detail(__func__, function, "DriverName", native ? "nrviscsi.o" : "tw2iscsi.o");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_driver_version(node* function, const MGMT_CONTROLLER_ATTRIBUTES* attributes)
{
    if (!attributes)
        return KOVA_STATUS_FAILURE;
    const auto version = fixed_text(attributes->hba_attribs.driver_version_string);
    LOG_PLAIN(log_debug, "Driver version = %s\n", version.c_str());
    return set_driver_detail(__func__, function, "DriverVersion", version);
}

KOVA_status_t KOVA_update_nic_ifname(node* function)
{
    const int port = get_port_number(function);
    if (is_port_number(port) &&
        set_cached(function, "IfName", fixed_text(kova_glob.nic.ifnames[port - 1])) == KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_SUCCESS;
    LOG_ERROR("Failed to update NIC Ifname");
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_get_nic_mtusize(node* function)
{
    const std::optional<nrvnet_mgmtDrvInfo> info = read_driver_info(__func__, get_port_number(function));
    if (!info)
        return KOVA_STATUS_FAILURE;
    LOG_INFO("kova_mgmtDrvInfo.mtu = %d", info->mtu);
    return set_cached_number(function, "MTUSize", info->mtu);
}

KOVA_status_t KOVA_get_nic_macaddress(node* function)
{
    constexpr uint8_t network_address = 1;

    NTWK_MAC_QUERY_PARAMS query{.response = {}};
    query.request = {.type = network_address, .permanent = 1};
    if (ioctl_get_mac_query(nic_address(function), query) != KOVA_STATUS_SUCCESS)
        return fail(KOVA_STATUS_CURRENT_MAC_QUERY,
                    "Failed to get current MACAddress. Please check kova2d.log file for more information.");
    return set_cached(function, "MACAddress", mac_text(query.response.mac));
}

KOVA_status_t KOVA_set_nic_macaddress()
{
    return fail(KOVA_STATUS_SET_NOT_SUPPORTED, "Setting this property is not supported in this OS.");
}

KOVA_status_t KOVA_get_over_temperature(node* group, int tw_port_number)
{
    uint8_t reason = 0;
    if (is_managed({.tw_port_number = tw_port_number, .driver = Driver::nic})) {
        const std::optional<nrvnet_mgmtDrvInfo> info = read_driver_info(__func__, tw_port_number);
        if (!info)
            return KOVA_STATUS_FAILURE;
        reason = info->link_down_reason;
        LOG_DEBUG("kova_mgmtDrvInfo.link_down_reason = %d", reason);
    } else {
        tw_drvinfo info{};
        if (ioctl_get_mtu(tw_port_number, info) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        reason = info.link_down_reason;
    }
    return set_cached_number(group, "PHYLinkDownReason", reason);
}

KOVA_status_t KOVA_get_pci_express_data(node* function, ChipType chip, std::string_view property_name, Value& value)
{
    const std::optional<uint32_t> word = read_link_word(function, chip);
    if (!word)
        return fail(cannot_read_config_space);

    if (equal_caseless(property_name, "PCIExpressLinkSpeed")) {
        const uint32_t speed = *word >> link_speed_shift & link_speed_mask;
        LOG_DEBUG("speed  = %d", speed);
        value = name_for(link_speeds, speed);
    } else {
        const uint32_t width = *word >> link_width_shift & link_width_mask;
        LOG_DEBUG("width  = %d", width);
        value = formatted("x%d", width);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_address_origin(node* group)
{
    return mark_not_applicable(group, "AddressOrigin");
}

KOVA_status_t KOVA_get_nic_iftype(node* group)
{
    return mark_not_applicable(group, "IPProtocolIfType");
}

KOVA_status_t KOVA_get_nic_subnetmask(node* group)
{
    return mark_not_applicable(group, "SubnetMask");
}

KOVA_status_t KOVA_get_nic_gateway(node* group)
{
    return mark_not_applicable(group, "Gateway");
}

KOVA_status_t KOVA_get_nic_ipv6gateway(node* group)
{
    return mark_not_applicable(group, "IPv6GateWay");
}

KOVA_status_t KOVA_get_nic_ipaddress(Value& value)
{
    value = not_applicable;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_get_secure_jumper_state(Value& value)
{
    value = not_applicable;
    return KOVA_STATUS_SUCCESS;
}

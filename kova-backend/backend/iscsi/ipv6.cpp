#include "kova-backend/backend/iscsi/ipv6.h"

#include "kova-backend/hm_data/handlers/iscsi_network.h"

namespace {

constexpr char no_address[] = "0000:0000:0000:0000:0000:0000:0000:0000";

// The first bit that is set names the state.
constexpr CodeName states[] = {
    {ip_config_automatic_v6, "AutoAssign"}, {ip_config_dhcp, "DHCP"}, {ip_config_static, "Static"}};

// By the AddressType of ConfigureIPv6Address.
constexpr struct AddressPlace {
    const char* property_name;
    uint8_t ip_type;
} address_places[] = {
    {"InitiatorLinkLocalAddress", ip_type_v6_link_local},
    {routable_address_names[0], ip_type_v6_static},
    {routable_address_names[1], ip_type_v6_static},
};

bool lacks_ipv6(const char* caller, node* n)
{
    const ChipType chip = get_tw_type(n);
    LOG_AS(caller, log_info, "adapter_type = %d", chip);
    return is_tidewell(chip);
}

// The interface for a command. An adapter without IPv6 has none, and the last status says so.
std::optional<IpInterface> ipv6_interface(const char* caller, node* ipv6)
{
    if (!lacks_ipv6(caller, ipv6))
        return interface_of(ipv6);
    fail(unsupported_on_adapter);
    return std::nullopt;
}

const char* shown(const IpText& address)
{
    return address.empty() ? no_address : address.c_str();
}

// What follows the 39th character is ignored.
std::optional<IpAddress> parse_setting(const char* text)
{
    return IpAddress::parse_v6(IpText(text).c_str());
}

template <typename Record>
Payload<Record> interface_request(const char* caller, uint32_t interface_handle)
{
    Payload<Record> info(interface_info_size);
    if (info) {
        info->request = {.interface_hndl = interface_handle, .ip_type = ip_type_v6};
    } else {
        LOG_AS(caller, log_error, "****Failed to allocate Memory****");
        fail(out_of_memory);
    }
    return info;
}

KOVA_status_t refresh_state(const char* caller, node* property)
{
    const Address to = iscsi_address(property);
    LOG_AS(caller, log_info, "tw_port_number = %d", to.tw_port_number);
    const std::optional<InterfaceList> interfaces = list_interfaces(to);
    if (!interfaces)
        return KOVA_STATUS_FAILURE;
    Payload info = interface_request<GET_IF_INFO_PARAMS_V1>(caller, interfaces->first);
    if (!info)
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t status = ioctl_get_if_info_params_v1(to, info);
    if (status == KOVA_STATUS_INVALID_REQUEST)
        return set_cached(property, not_applicable);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_interface_info);

    LOG_AS(caller, log_info, "ipaddr_cnt = %d", info->response.ip_address_count);
    LOG_AS(caller, log_info, "config_states = %d", info->response.config_states);
    for (const CodeName& state : states)
        if (info->response.config_states & state.code)
            return set_cached(property, state.name);
    return KOVA_STATUS_SUCCESS;
}

// Deletes the gateway to make way for another, which is to be set or learned.
bool clear_gateway(const char* caller, node* ipv6)
{
    if (KOVA_delete_IPv6Gateway(ipv6) == KOVA_STATUS_SUCCESS)
        return true;
    LOG_AS(caller, log_error, "Deleteing Gateway Address failed.");
    return false;
}

KOVA_status_t replace_gateway(const char* caller, node* ipv6, const char* text)
{
    LOG_AS(caller, log_info, "value = %s", text);
    const std::optional<IpAddress> gateway = parse_setting(text);
    if (!gateway)
        return fail(invalid_value);
    LOG_AS(caller, log_info, "IPv6Gateway = %s", shown(gateway->text()));
    if (gateway->is_zero())
        return fail(invalid_value);

    if (!clear_gateway(caller, ipv6))
        return KOVA_STATUS_FAILURE;
    return change_gateway(iscsi_address(ipv6), entry_add, *gateway);
}

KOVA_status_t add_address(const char* caller, const IpInterface& interface, const IpAddress& address)
{
    LOG_AS(caller, log_info, "ip_record_params.ip_record[0].ip_address.IPType = 0x%x", address.type);
    const std::optional<uint32_t> outcome = change_address(interface, entry_add, address);
    if (!outcome) {
        LOG_AS(caller, log_error, "ioctl_modify_ip_entry failed");
        return KOVA_STATUS_FAILURE;
    }
    if (*outcome == ip_record_accepted)
        return KOVA_STATUS_SUCCESS;
    LOG_AS(caller, log_error, " ioctl_modify_ip_entry succeded,but the status of the given IP is %d", *outcome);
    return *outcome == ip_record_duplicate ? fail(duplicate_address) : KOVA_STATUS_FAILURE;
}

} // namespace

std::optional<IpText> KOVA_get_IPv6configuration_properties(const Address& to, uint8_t ip_type, size_t place)
{
    LOG_DEBUG("ip_type = 0x%x and flag = %d", ip_type, static_cast<int>(place));
    const std::optional<InterfaceList> interfaces = list_interfaces(to);
    if (!interfaces)
        return std::nullopt;
    LOG_DEBUG("InterfaceCount = %d", interfaces->count);

    Payload info = interface_request<GET_IF_INFO_PARAMS>(__func__, interfaces->first);
    if (!info || or_fail(ioctl_get_if_info_params(to, info), cannot_get_interface_info) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    LOG_DEBUG("ipaddr_cnt = %d", info->response.ip_address_count);

    const CountedList<IP_ADDRESS_SUBNET_FORMAT> records(info.bytes(), offsetof(GET_IF_INFO_PARAMS, response.ip_address),
                                                        info->response.ip_address_count);
    size_t passed = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        LOG_DEBUG("FW IPType = 0x%x i = %d", records[i].IPType, static_cast<int>(i));
        if (records[i].IPType == ip_type && passed++ == place) {
            const IpText address = IpAddress::of(records[i]).text();
            LOG_DEBUG("IPv6Address = %s", address.c_str());
            return address;
        }
    }
    return IpText();
}

KOVA_status_t handle_IPv6State(node* property, char* value, int)
{
    if (lacks_ipv6(__func__, property))
        return publish(property, value, not_applicable);
    const KOVA_status_t status = refresh_state(__func__, property);
    publish_cached(property, value);
    return status;
}

KOVA_status_t handle_InitiatorLinkLocalAddress(node* property, char* value, int)
{
    if (lacks_ipv6(__func__, property))
        return publish(property, value, not_applicable);
    const Address to = iscsi_address(property);
    LOG_INFO("tw_port_number = %d", to.tw_port_number);
    const std::optional<IpText> address = KOVA_get_IPv6configuration_properties(to, ip_type_v6_link_local, 0);
    if (!address)
        return publish_cached(property, value);
    LOG_INFO("IPv6Address = %s strlen(IPv6Address) = %d", address->c_str(), static_cast<int>(address->size()));
    return publish(property, value, shown(*address));
}

KOVA_status_t load_routable_address(const char* caller, node* ipv6, uint8_t ip_type, size_t place)
{
    // An interface that does not read may well have an address, so nothing is shown for it.
    const std::optional<IpText> address = KOVA_get_IPv6configuration_properties(iscsi_address(ipv6), ip_type, place);
    if (!address)
        return KOVA_STATUS_FAILURE;
    LOG_AS(caller, log_debug, "route_addr_%zu = %s strlen(route_addr_%zu) = %zu", place, address->c_str(), place,
           address->size());
    return set_cached(ipv6, routable_address_names[place], shown(*address));
}

KOVA_status_t handle_InitiatorRoutableAddress(node* property, char* value, int)
{
    node* const ipv6 = property->parent;
    // The state says which kind of address is shown, so without it there is nothing to show.
    const std::optional<Value> state = read_property(ipv6, "IPv6State");
    if (!state)
        return KOVA_STATUS_FAILURE;
    const uint8_t ip_type = equal_caseless(*state, "Static") ? ip_type_v6_static : ip_type_v6_automatic;
    const KOVA_status_t status =
        load_routable_address(__func__, ipv6, ip_type, has_name(property, routable_address_names[0]) ? 0 : 1);
    return status == KOVA_STATUS_SUCCESS ? publish_cached(property, value) : status;
}

KOVA_status_t handle_DefaultIPv6Gateway(node* property, char* value, int operation)
{
    if (lacks_ipv6(__func__, property))
        return answer_inapplicable(property, value, operation);
    if (operation == op_set)
        return replace_gateway(__func__, property->parent, value);

    const std::optional<IP_ADDRESS_FORMAT> record = read_gateway(iscsi_address(property), ip_type_v6);
    if (!record)
        return KOVA_STATUS_FAILURE;
    LOG_INFO("IPType = 0x%x", record->IPType);
    const IpText gateway = IpAddress::of(ip_type_v6, record->IPAddress).text();
    LOG_INFO("strlen(IPv6Gateway) = %d IPv6Gateway = %s", static_cast<int>(gateway.size()), gateway.c_str());
    return publish(property, value, shown(gateway));
}

KOVA_status_t KOVA_delete_IPv6Gateway(node* ipv6)
{
    const std::optional<Value> text = read_property(ipv6, "DefaultIPv6Gateway");
    if (!text)
        return KOVA_STATUS_FAILURE;
    LOG_INFO("IPv6Gateway = %s", text->c_str());
    const std::optional<IpAddress> gateway = IpAddress::parse_v6(text->c_str());
    if (!gateway || gateway->is_zero())
        return KOVA_STATUS_SUCCESS;
    return change_gateway(iscsi_address(ipv6), entry_delete, *gateway);
}

KOVA_status_t do_DeleteDefaultIPv6Gateway(node* ipv6, node*, Params)
{
    return ipv6_interface(__func__, ipv6) ? KOVA_delete_IPv6Gateway(ipv6) : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_delete_ipv6_address(const IpInterface& interface, node* ipv6, const char* property_name,
                                       uint8_t ip_type)
{
    LOG_INFO("ip_type = 0x%x property_name = %s", ip_type, property_name);
    const std::optional<Value> text = read_property(ipv6, property_name);
    if (!text)
        return KOVA_STATUS_FAILURE;
    LOG_INFO("ipv6address = %s", text->c_str());
    const std::optional<IpAddress> address = IpAddress::parse_v6(text->c_str());
    if (!address)
        return succeed_with(KOVA_STATUS_INVALID_VALUE, "Invalid Value.");

    if (address->is_zero() || change_address(interface, entry_delete, {ip_type, address->bytes}))
        return KOVA_STATUS_SUCCESS;
    LOG_INFO("ioctl_modify_ip_entry failed");
    return KOVA_STATUS_FAILURE;
}

// The second goes first, since it would move up into the place of the first.
void delete_static_routable_addresses(const IpInterface& interface, node* ipv6)
{
    KOVA_delete_ipv6_address(interface, ipv6, routable_address_names[1], ip_type_v6_static);
    KOVA_delete_ipv6_address(interface, ipv6, routable_address_names[0], ip_type_v6_static);
}

// The firmware takes one request for both values of Type.
KOVA_status_t do_AutoAssignEnable(node* ipv6, node*, Params)
{
    const std::optional<IpInterface> interface = ipv6_interface(__func__, ipv6);
    if (!interface || !clear_gateway(__func__, ipv6))
        return KOVA_STATUS_FAILURE;
    delete_static_routable_addresses(*interface, ipv6);
    if (start_stateless_addressing(*interface, ip_type_v6_automatic) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to AutoAssignEnabled");
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_AutoAssignDisable(node* ipv6, node*, Params)
{
    const std::optional<IpInterface> interface = ipv6_interface(__func__, ipv6);
    return interface ? release_stateless_addressing(*interface, ip_type_v6_automatic) : KOVA_STATUS_FAILURE;
}

KOVA_status_t do_ConfigureIPv6Address(node* ipv6, node* command, Params params)
{
    enum { slot_type, slot_address };
    const Arguments arguments(command, params);
    const std::optional<IpInterface> interface = ipv6_interface(__func__, ipv6);
    if (!interface)
        return KOVA_STATUS_FAILURE;
    const std::optional<uint32_t> type = whole_number(arguments.text(slot_type), 10);
    const std::optional<IpAddress> address = parse_setting(arguments.text(slot_address));
    if (!type || *type >= std::size(address_places) || !address)
        return fail(invalid_value);

    const AddressPlace& place = address_places[*type];
    if (KOVA_delete_ipv6_address(*interface, ipv6, place.property_name, place.ip_type) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to delete ipaddress %s with iptype %d", place.property_name, place.ip_type);
        return KOVA_STATUS_FAILURE;
    }
    if (address->is_zero()) {
        LOG_ERROR("IPv6address = %s.So returning success", no_address);
        return KOVA_STATUS_SUCCESS;
    }

    // A static routable address ends automatic configuration.
    if (place.ip_type == ip_type_v6_static &&
        release_stateless_addressing(*interface, ip_type_v6_automatic) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (add_address(__func__, *interface, {place.ip_type, address->bytes}) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(ipv6, place.property_name, address->text());
}

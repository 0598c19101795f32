// The network portal of an iSCSI function: its addresses, gateways and configuration methods, and its port's state.
#include "ima/objects.h"
#include "ima/trace.h"

using namespace ima;

namespace {

// Answers the IMA calls on IP addresses, subnet masks, gateways, DHCP, IPv6 auto-assignment, MTU
// and link status by translating between IMA structures and the texts of the model. The entry
// points that touch the model pass a lambda to with_object, and small helpers find the
// configuration groups from the object it supplies, so one helper serves several types of id.
// Addresses and masks are changed by commands that take both together, while gateways are written
// as properties. Failures collect in the object's walk, which is why results are filled in after
// an ok() check where a partial answer would mislead.
constexpr ObjectTypes function_or_port = type::phba | type::lnp | type::pnp;

// PCI_VENDOR_NORVANE as the model writes it. The plug-in sees no header of the hardware.
constexpr char maker_vendor_id[] = "0x4e56";

constexpr char unset_ipv4[] = "0.0.0.0";
constexpr char unset_ipv6[] = "0000:0000:0000:0000:0000:0000:0000:0000";
// Sent along with a new address when the mask in the model is still 0.0.0.0.
constexpr char fallback_subnet_mask[] = "255.255.255.0";
constexpr char first_routable_address[] = "1";
constexpr IMA_UINT32 ipv6_prefix_length = 64;

// The order here is the order of the entries in the caller's list, link-local first.
constexpr const char* ipv6_address_properties[] = {"InitiatorLinkLocalAddress", "InitiatorRoutableAddress1",
                                                   "InitiatorRoutableAddress2"};

Node tcpip_of(const Object& object)
{
    return object.network().group("TCPIPConfiguration");
}

Node ipv6_of(const Object& object)
{
    return tcpip_of(object).group("IPv6Configuration");
}

// The library also writes the all-zero address as the empty text.
bool is_unset_ipv6(const Text& text)
{
    return text.empty() || text.is(unset_ipv6);
}

IMA_STATUS list_network_portal(const IMA_OID& oid, ObjectTypes accepted, IMA_OID_LIST** list)
{
    return list_from(oid, accepted, IMA_OBJECT_TYPE_NETWORK_PORTAL, list,
                     [](const Object& object, OidList& found) { found.add(tcpip_of(object)); });
}

void describe_addresses(const char* caller, const Object& object, IMA_VMW_NW_PORTAL_PROPERTIES& properties)
{
    // Copied before any check of the walk. That is harmless because the caller hands the structure
    // out only if the walk is still ok at the end.
    const IMA_IP_ADDRESS ipv4 = ipv4_address(GetKovaPropertyVal(tcpip_of(object), "InitiatorIPAddress"));
    memcpy(properties.ipv4Address, ipv4.ipAddress, sizeof properties.ipv4Address);

    const Node ipv6 = ipv6_of(object);
    Text texts[std::size(ipv6_address_properties)];
    for (size_t i = 0; i < std::size(texts); ++i)
        texts[i] = GetKovaPropertyVal(ipv6, ipv6_address_properties[i]);
    const Text state = GetKovaPropertyVal(ipv6, "IPv6State");
    // A state of N/A ends the walk, so the whole call answers IMA_ERROR_NOT_SUPPORTED and the IPv4
    // address copied above is not handed out either.
    if (state.is_caseless("N/A"))
        object.note(IMA_ERROR_NOT_SUPPORTED);
    if (!object.ok())
        return;

    for (size_t i = 0; i < std::size(texts); ++i) {
        ppdebug("%s:j = %d\n", caller, static_cast<int>(i));
        if (is_unset_ipv6(texts[i]))
            continue;
        // Appending at the count leaves no gaps: if only the first and third addresses are set,
        // they become entries 0 and 1 and the count ends at 2. The count must therefore be zero on
        // entry.
        IMA_VMW_IPV6_ADDRESS& entry = properties.ipv6AddressList[properties.ipv6AddressCount++];
        memcpy(entry.ipv6Adddress, ip_address(texts[i]).ipAddress, sizeof entry.ipv6Adddress);
        entry.ipv6PrefixLength = ipv6_prefix_length;
        // The state belongs to the whole IPv6 group, so link-local and routable entries get the
        // same type. A state other than Static is reported as autoconfigured.
        entry.ipv6AddressType = state.is_caseless("Static") ? IMA_VMW_IPV6_ADDRESS_STATIC : IMA_VMW_IPV6_AUTOCONF;
    }
    ppdebug("%s:ip_cnt = %d\n", caller, static_cast<int>(properties.ipv6AddressCount));
}

void set_ipv4_address(const Object& object, const IMA_IP_ADDRESS& address)
{
    const Node tcpip = tcpip_of(object);
    const Text mask = GetKovaPropertyVal(tcpip, "InitiatorSubnetMask");
    tcpip.command("ConfigureIPAddress").run({ipv4_text(address), mask.is(unset_ipv4) ? fallback_subnet_mask : mask});
}

// The firmware drops the old gateway before it takes a new one, so after a refusal the old one is written back. The
// refusal stays the answer: the caller's gateway is not in force.
void replace_gateway(Node parent, const char* group, const char* property, const Text& gateway)
{
    // Without the old value there would be nothing to restore, so a failed read returns before the
    // property is touched.
    const Text previous = GetKovaVal(parent, group, property);
    if (!parent.ok())
        return;
    SetKovaPropertyVal(parent, group, property, gateway);
    if (!parent.ok()) {
        // The parent's walk has ended and would skip the write, so restoring takes a fresh walk on
        // the same tag. The result of that walk is dropped, which leaves the refusal as the
        // status.
        Walk undo;
        SetKovaPropertyVal(undo.at(parent.tag()), group, property, previous);
    }
}

// Empty for an unknown method, which the command refuses.
const char* auto_assign_type(IMA_VMW_IPV6_CONFIG_METHOD method)
{
    // Router advertisement and automatic link-local share one keyword, so the model cannot be told
    // to use one without the other.
    switch (method) {
    case IMA_VMW_IPV6_CONFIG_METHOD_DHCP:
        return "DHCP";
    case IMA_VMW_IPV6_CONFIG_METHOD_ROUTER_ADVERTISEMENT:
    case IMA_VMW_IPV6_CONFIG_METHOD_AUTO_LINK_LOCAL:
        return "Auto";
    default:
        return "";
    }
}

// The texts as the model holds them, shared by the plain and the extended IP queries. After a
// failed read they are empty, so check the walk before interpreting them.
struct Ipv4Settings {
    Text dhcp;
    Text mask;
    Text gateway;
};

Ipv4Settings ipv4_settings(const Object& object)
{
    const Node tcpip = tcpip_of(object);
    return {GetKovaPropertyVal(tcpip, "DHCPEnabled"), GetKovaPropertyVal(tcpip, "InitiatorSubnetMask"),
            GetKovaPropertyVal(tcpip, "DefaultGateway")};
}

IMA_STATUS get_ip_properties(const IMA_OID& oid, ObjectTypes accepted, IMA_IP_PROPERTIES& properties)
{
    return with_object(oid, accepted, [&](const Object& object) {
        const Ipv4Settings settings = ipv4_settings(object);
        // One check after the three reads is enough, because a failure in any of them ends the
        // walk. The fields below are then left unwritten.
        if (!object.ok())
            return;
        properties.ipConfigurationMethodSettable = IMA_TRUE;
        // The flag is off only for the text "False"; any other text reports DHCP as enabled.
        properties.dhcpConfigurationEnabled = !settings.dhcp.is("False");
        properties.subnetMaskSettable = IMA_TRUE;
        properties.subnetMaskValid = !settings.mask.is(unset_ipv4);
        properties.subnetMask = ipv4_address(settings.mask);
        properties.defaultGatewaySettable = IMA_TRUE;
        properties.defaultGatewayValid = !settings.gateway.is(unset_ipv4);
        properties.defaultGateway = ipv4_address(settings.gateway);
        // Fixed answers: the model is not asked about DNS servers.
        properties.primaryDnsServerAddressSettable = IMA_FALSE;
        properties.primaryDnsServerAddressValid = IMA_FALSE;
        properties.alternateDnsServerAddressValid = IMA_FALSE;
    });
}

void describe_ipv4(const Object& object, IMA_VMW_IP_PROPERTIES& properties)
{
    const Ipv4Settings settings = ipv4_settings(object);
    // As in get_ip_properties, nothing is filled in unless all three texts were read.
    if (!object.ok())
        return;
    properties.ipv4Enabled = IMA_TRUE;
    properties.ipv4ConfigurationMethodSettable = IMA_TRUE;
    properties.dhcpv4ConfigurationEnabled = !settings.dhcp.is_caseless("False");
    properties.ipv4subnetMaskSettable = IMA_TRUE;
    properties.ipv4subnetMaskValid = !settings.mask.is(unset_ipv4);
    properties.ipv4subnetMask = ipv4_address(settings.mask);
    properties.defaultGateway4Settable = IMA_TRUE;
    properties.defaultGateway4Valid = !settings.gateway.is(unset_ipv4);
    properties.defaultGateway4 = ipv4_address(settings.gateway);
}

// A group that has not four digits repeats the one before it.
IMA_IP_ADDRESS ipv6_gateway(const Text& text)
{
    constexpr size_t group_digits = 4;
    IMA_IP_ADDRESS address{.ipv4Address = IMA_FALSE};
    // Declared outside the loop so that it carries the last full group forward, and zeroed so that
    // a short first group gives zeros. In "fe80:0000:12:...", the third group has two digits and
    // so takes the 0000 before it.
    IMA_BYTE bytes[ipv6_group_bytes] = {};
    for (size_t i = 0; i < ipv6_groups; ++i) {
        if (const Text group = text.field(':', i); strlen(group.c_str()) == group_digits)
            Covert_Hex_To_Bin(bytes, group);
        memcpy(&address.ipAddress[i * ipv6_group_bytes], bytes, sizeof bytes);
    }
    return address;
}

void describe_ipv6(const char* caller, Node ipv6, IMA_VMW_IP_PROPERTIES& properties)
{
    // This one state decides both automatic flags below: AutoAssign reports link-local and
    // router-advertised configuration as enabled, any other state reports both as disabled.
    const bool automatic = GetKovaPropertyVal(ipv6, "IPv6State").is_caseless("AutoAssign");
    const Text gateway = GetKovaPropertyVal(ipv6, "DefaultIPv6Gateway");
    if (!ipv6.ok())
        return;
    ppdebug("%s:Gateway = %s\n", caller, gateway.c_str());
    ppdebug("%s:Gateway str = %s\n", caller, gateway.field(':', 0).c_str());

    properties.ipv6Supported = IMA_TRUE;
    properties.ipv6Enabled = IMA_TRUE;
    properties.ipv6prefixLengthValid = IMA_TRUE;
    properties.ipv6prefixLength = ipv6_prefix_length;
    properties.linkLocalConfigurationMethodSettable = IMA_TRUE;
    properties.linkLocalAutoConfigEnabled = automatic;
    properties.routerAdvConfigurationMethodSettable = IMA_TRUE;
    properties.routerAdvConfigurationEnabled = automatic;
    properties.ipv6MaxStaticAddressesSupported = 1;
    properties.defaultGateway6Settable = IMA_TRUE;
    // Four texts stand for no gateway: empty, the all-zero address, a lone 0000 and N/A. The
    // address is converted below in any case, so readers must go by this flag.
    properties.defaultGateway6Valid = !is_unset_ipv6(gateway) && !gateway.is("0000") && !gateway.is_caseless("N/A");
    properties.defaultGateway6 = ipv6_gateway(gateway);
}

} // namespace

IMA_STATUS IMA_GetNetworkPortalOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_network_portal(oid, type::lnp, list);
}

IMA_STATUS IMA_VMW_GetNetworkPortalOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_network_portal(oid, type::lhba | type::lnp, list);
}

IMA_STATUS IMA_GetNetworkPortalProperties(IMA_OID oid, IMA_NETWORK_PORTAL_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::network_portal, [&](const Object& portal) {
        properties->ipAddress = ipv4_address(GetKovaPropertyVal(portal, "InitiatorIPAddress"));
        // The portal's id names the TCPIPConfiguration group, two levels below its
        // iSCSIPhysicalHBA. function() climbs those levels, and the port's id is built from the
        // node it reaches.
        properties->associatedLnp = oid_of(IMA_OBJECT_TYPE_LNP, portal.function());
    });
}

IMA_STATUS IMA_VMW_GetNetworkPortalProperties(IMA_OID oid, IMA_VMW_NW_PORTAL_PROPERTIES** properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::phba | type::network_portal, [&, caller = __func__](const Object& object) {
        Block<IMA_VMW_NW_PORTAL_PROPERTIES> block = allocate<IMA_VMW_NW_PORTAL_PROPERTIES>();
        if (!block)
            return object.note(IMA_ERROR_INVALID_PARAMETER);
        describe_addresses(caller, object, *block);
        // Ownership passes to the caller only on success; after a failure the caller's pointer
        // keeps its former value.
        if (object.ok())
            *properties = block.release();
    });
}

IMA_STATUS IMA_SetNetworkPortalIpAddress(IMA_OID oid, const IMA_IP_ADDRESS* address)
{
    if (!address)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::network_portal, [&](const Object& portal) { set_ipv4_address(portal, *address); });
}

IMA_STATUS IMA_VMW_SetNetworkPortalIpAddress(IMA_OID oid, const IMA_IP_ADDRESS* address, IMA_UINT32 subnetMaskLength,
                                             IMA_VMW_ADDRESS_OPERATION operation, IMA_VMW_NP_CONFIG_ERROR*)
{
    if (!address)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::phba, [&](const Object& function) {
        // The mask length tells the two IP versions apart. Zero takes the IPv4 path, which keeps
        // the mask in the model and ignores the operation; any other length means IPv6 and is not
        // used further.
        if (subnetMaskLength == 0)
            return set_ipv4_address(function, *address);
        // An operation other than add clears the slot by writing the all-zero address, which
        // describe_addresses then leaves out of its list.
        const Text text = operation == IMA_VMW_ADDRESS_ADD ? IMA_copy_ipv6_addr(*address) : unset_ipv6;
        ipv6_of(function).command("ConfigureIPv6Address").run({first_routable_address, text});
    });
}

IMA_STATUS IMA_SetSubnetMask(IMA_OID oid, IMA_IP_ADDRESS mask)
{
    return with_object(oid, function_or_port, [&](const Object& object) {
        const Node tcpip = tcpip_of(object);
        // The counterpart of set_ipv4_address: the present address is read so that the command can
        // set the new mask without changing it.
        const Text address = GetKovaPropertyVal(tcpip, "InitiatorIPAddress");
        tcpip.command("ConfigureIPAddress").run({address, ipv4_text(mask)});
    });
}

IMA_STATUS IMA_VMW_SetSubnetMask(IMA_OID oid, IMA_IP_ADDRESS mask)
{
    return IMA_SetSubnetMask(oid, mask);
}

IMA_STATUS IMA_SetDefaultGateway(IMA_OID oid, IMA_IP_ADDRESS gateway)
{
    // Callers need not fill in the version flag. Left at zero, it would send the address down the
    // IPv6 branch of the call below. The parameter is a copy, so the caller's structure is
    // unchanged.
    gateway.ipv4Address = IMA_TRUE;
    return IMA_VMW_SetDefaultGateway(oid, gateway);
}

IMA_STATUS IMA_VMW_SetDefaultGateway(IMA_OID oid, IMA_IP_ADDRESS gateway)
{
    return with_object(oid, function_or_port, [&](const Object& object) {
        // replace_gateway steps down one group itself, so the two branches start at different
        // parents: the IPv4 gateway lies in TCPIPConfiguration, the IPv6 one a level deeper in
        // IPv6Configuration.
        if (gateway.ipv4Address)
            replace_gateway(object.network(), "TCPIPConfiguration", "DefaultGateway", ipv4_text(gateway));
        else
            replace_gateway(tcpip_of(object), "IPv6Configuration", "DefaultIPv6Gateway", IMA_copy_ipv6_addr(gateway));
    });
}

IMA_STATUS IMA_SetIpConfigMethod(IMA_OID oid, IMA_BOOL enableDhcpIpConfiguration)
{
    return with_object(oid, type::pnp, [&](const Object& port) {
        // Checked before a command is chosen, since the conditional below would take any non-zero
        // value as a request to enable.
        if (!is_boolean(enableDhcpIpConfiguration))
            return port.note(IMA_ERROR_INVALID_PARAMETER);
        tcpip_of(port).command(enableDhcpIpConfiguration ? "DHCPEnable" : "DHCPDisable").run();
    });
}

IMA_STATUS IMA_VMW_SetIpv6ConfigMethod(IMA_OID oid, IMA_VMW_IPV6_CONFIG_METHOD method, IMA_BOOL enable)
{
    return with_object(oid, type::phba | type::pnp, [&](const Object& object) {
        const Node ipv6 = ipv6_of(object);
        // Disabling ignores the method. Enabling runs the command only if the state is not yet
        // AutoAssign, so in that state a call with another method succeeds without changing
        // anything.
        if (!enable)
            ipv6.command("AutoAssignDisable").run();
        else if (!GetKovaPropertyVal(ipv6, "IPv6State").is_caseless("AutoAssign"))
            ipv6.command("AutoAssignEnable").run({auto_assign_type(method)});
    });
}

IMA_STATUS IMA_GetIpProperties(IMA_OID oid, IMA_IP_PROPERTIES* properties)
{
    return properties ? get_ip_properties(oid, type::pnp, *properties) : IMA_ERROR_INVALID_PARAMETER;
}

IMA_STATUS IMA_VMW_GetIpProperties(IMA_OID oid, IMA_IP_PROPERTIES* properties)
{
    // Unlike the call above, this also takes a function's id and clears the structure before
    // anything is filled in.
    return clear(properties) ? get_ip_properties(oid, type::phba | type::pnp, *properties)
                             : IMA_ERROR_INVALID_PARAMETER;
}

IMA_STATUS IMA_VMW_GetExtendedIpProperties(IMA_OID oid, IMA_VMW_IP_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::phba | type::pnp, [&, caller = __func__](const Object& object) {
        describe_ipv4(object, *properties);
        // For hardware of another vendor the call ends here with the IPv4 part already filled in.
        // A failed read also arrives here, as an empty text, but the walk keeps its first failure,
        // so the status still names the real cause.
        if (!GetKovaVal(object.function(), "PCI", "VendorID").is_caseless(maker_vendor_id))
            return object.note(IMA_ERROR_NOT_SUPPORTED);
        describe_ipv6(caller, ipv6_of(object), *properties);
    });
}

IMA_STATUS IMA_GetNetworkPortStatus(IMA_OID oid, IMA_NETWORK_PORT_STATUS* status)
{
    return with_object(oid, type::lnp | type::pnp, [&](const Object& object) {
        // Tested inside the lambda, so with_object deals with the id before a null pointer is
        // reported.
        if (!status)
            return object.note(IMA_ERROR_INVALID_PARAMETER);
        const bool down = GetKovaVal(object.network(), "NICConfiguration", "LogicalLinkStatus").is("Down");
        *status = down ? IMA_NETWORK_PORT_STATUS_DISCONNECTED : IMA_NETWORK_PORT_STATUS_WORKING;
    });
}

IMA_STATUS IMA_VMW_GetMtuProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    if (!clear(value))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::phba, [&](const Object& function) {
        value->currentValue = GetKovaVal(function.network(), "NICConfiguration", "MaxMTUSize").number();
        // Validity follows the walk: after a failed read the flag is false and the number above
        // means nothing.
        value->currentValueValid = function.ok();
    });
}

IMA_STATUS IMA_VMW_SetMtu(IMA_OID oid, IMA_UINT32)
{
    // The requested size is not looked at. A bad id gets the error of the id check, and a good one
    // gets IMA_ERROR_NOT_SUPPORTED.
    return not_supported(oid, type::phba);
}

IMA_STATUS IMA_VMW_GetArpRedirectProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    if (!clear(value))
        return IMA_ERROR_INVALID_PARAMETER;
    // No property is read: only the valid flag is set, and the value itself stays as clear left
    // it.
    return with_object(oid, type::phba, [&](Node) { value->currentValueValid = IMA_TRUE; });
}

IMA_STATUS IMA_VMW_SetArpRedirect(IMA_OID oid, IMA_BOOL)
{
    return not_supported(oid, type::phba);
}

// Both versions of IP are always on.
IMA_STATUS IMA_VMW_EnableIP(IMA_OID, IMA_UINT32, IMA_BOOL)
{
    // Neither the id nor the flag is looked at, so a request to switch a version off also succeeds
    // and changes nothing.
    return IMA_STATUS_SUCCESS;
}

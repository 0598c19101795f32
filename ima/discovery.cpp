// The discovery settings, SendTargets discovery addresses, and rediscovery.
#include "ima/discovery.h"

#include "ima/objects.h"
#include "ima/trace.h"

using namespace ima;

namespace {

// The getter and the setters of discovery settings share this set, so an id that one accepts is
// accepted by the others.
constexpr ObjectTypes with_discovery_settings = type::lhba | type::phba | type::network_portal;
constexpr int default_iscsi_port = 3260;

// The flag and the address are set together: a reader of the record looks at `hostnameInUse` first
// to know which form the host has.
void set_host(IMA_HOST_ID& host, const Text& address)
{
    host.hostnameInUse = IMA_FALSE;
    host.id.ipAddress = ip_address(address);
}

// A discovery address keeps its endpoint under other property names than a target's portal does,
// so `portal_endpoint` cannot read it.
Endpoint discovery_endpoint(Node send_target_portal)
{
    return {GetKovaPropertyVal(send_target_portal, "IPAddress"), GetKovaPropertyVal(send_target_portal, "PortNumber")};
}

// The result goes back to the caller, which decides what a refusal means: adding an address
// ignores it, rediscovery notes it.
KOVA_status_t attempt_discovery(Node send_target_portal)
{
    return send_target_portal.command("DiscoverTargets").attempt({absent});
}

void describe_isns(Node isns, IMA_DISCOVERY_PROPERTIES& properties)
{
    properties.iSnsDiscoverySettable = IMA_FALSE;
    properties.iSnsDiscoveryEnabled = GetKovaPropertyVal(isns, "iSNSEnabled").is_caseless("yes");
    // The method is written only while iSNS is on. With it off, the field holds what the caller
    // left there.
    if (properties.iSnsDiscoveryEnabled)
        properties.iSnsDiscoveryMethod = IMA_ISNS_DISCOVERY_METHOD_DHCP;

    // With no server listed, the host is marked as a host name and carries no address. With
    // several, only the first is reported.
    if (const Instances servers = Kova_Get_Child_Tags(isns, "iSNSServer"); servers.empty())
        properties.iSnsHost = {.hostnameInUse = IMA_TRUE};
    else
        set_host(properties.iSnsHost, GetKovaPropertyVal(servers[0], "IPAddress"));
}

// Takes an int so that the result of a command and the result of a walk can both be passed. A
// success leaves an earlier failure standing.
void note_in_discover_status(int result)
{
    if (result != KOVA_STATUS_SUCCESS)
        discover_status = IMA_DISCOVERY_ERRORS;
}

// A portal that refuses does not keep the next from being asked, and the targets are refreshed
// only after every portal was tried.
void discover_again(Node discovery)
{
    for (const Node portal : Kova_Get_Child_Tags(discovery, "SendTargetPortal"))
        note_in_discover_status(attempt_discovery(portal));

    // The refresh is attempted only while the reads of the discovery node are sound. Its own
    // failure is traced and leaves `discover_status` alone.
    const Command refresh = discovery.command("RefreshAvailableTargets");
    if (discovery.ok() && refresh.attempt() != KOVA_STATUS_SUCCESS)
        ppdebug("Failed to do RefreshAvailableTargets \n");
}

void log_in_where_needed(Node target)
{
    const Instances portals = Kova_Get_Child_Tags(target, "TargetPortal");
    const Instances sessions = Kova_Get_Child_Tags(target, "Session");
    // The login command is built on a walk of its own, apart from the one through which the
    // portals and sessions were listed.
    Walk logins;
    const Command login = logins.at(target.tag()).command("Login");
    if (!logins.ok())
        return;

    for (const Node portal : portals) {
        const Endpoint endpoint = portal_endpoint(portal);
        // Each portal gets a fresh walk for the session reads, so that a read that fails for one
        // portal does not stop the check of the next.
        Walk reads;
        // `portal.ok()` is asked after the endpoint was read, so that it covers those two reads as
        // well. A portal with a live session is skipped, since a login would open a second one
        // there.
        if (!portal.ok() || check_session(sessions, endpoint, reads))
            continue;
        // A session that did not read may be live.
        if (!reads.ok()) {
            note_in_discover_status(reads.result());
            continue;
        }
        const KOVA_status_t result = attempt_login(login, endpoint);
        ppdebug("oempmlogin: KOVA_do_action  status is %d \n", result);
        note_in_discover_status(result);
    }
}

} // namespace

// One value serves the whole process, not one for each adapter. Static storage starts it at zero.
IMA_VMW_STATUS ima::discover_status;

bool ima::given_by_ip(Node node, const IMA_TARGET_ADDRESS& address)
{
    // Any value other than IMA_FALSE counts as a host name.
    if (address.hostnameIpAddress.hostnameInUse == IMA_FALSE)
        return true;
    KOVA_set_last_status(__func__, KOVA_STATUS_INVALID_VALUE,
                         "A portal is given by its IP address, with hostnameInUse false: host names are not resolved.");
    node.note(IMA_ERROR_INVALID_PARAMETER);
    return false;
}

// Reads the IP address without looking at `hostnameInUse`, so a caller asks `given_by_ip` first. A
// port of 0 becomes "3260", while 3261 stays "3261".
Endpoint ima::endpoint_of(const IMA_TARGET_ADDRESS& address)
{
    return {address_text(address.hostnameIpAddress.id.ipAddress),
            decimal(address.portNumber != 0 ? address.portNumber : default_iscsi_port)};
}

void ima::set_address(IMA_TARGET_ADDRESS& address, const Endpoint& endpoint)
{
    set_host(address.hostnameIpAddress, endpoint.address);
    // The model holds the port as text, which becomes a number again and is narrowed to the 16
    // bits of the field.
    address.portNumber = static_cast<IMA_UINT16>(endpoint.port.number());
}

IMA_STATUS IMA_GetDiscoveryProperties(IMA_OID oid, IMA_DISCOVERY_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    // Only the iSNS part comes from the model. The rest is fixed: static and SendTargets discovery
    // are on, SLP is off, and none can be set.
    return with_object(oid, with_discovery_settings, [&](const Object& object) {
        describe_isns(object.function().group("iSNS"), *properties);
        properties->slpDiscoverySettable = IMA_FALSE;
        properties->slpDiscoveryEnabled = IMA_FALSE;
        properties->staticDiscoverySettable = IMA_FALSE;
        properties->staticDiscoveryEnabled = IMA_TRUE;
        properties->sendTargetsDiscoverySettable = IMA_FALSE;
        properties->sendTargetsDiscoveryEnabled = IMA_TRUE;
    });
}

IMA_STATUS IMA_SetIsnsDiscovery(IMA_OID oid, IMA_BOOL enable, IMA_ISNS_DISCOVERY_METHOD method, const IMA_HOST_ID*)
{
    // A method beyond the last one is refused before the id is looked at. The host is not read at
    // all.
    if (method > IMA_ISNS_DISCOVERY_METHOD_SLP)
        return IMA_ERROR_INVALID_PARAMETER;
    return flag_not_supported(oid, with_discovery_settings, enable);
}

IMA_STATUS IMA_SetSlpDiscovery(IMA_OID oid, IMA_BOOL enable)
{
    return flag_not_supported(oid, with_discovery_settings, enable);
}

IMA_STATUS IMA_SetStaticDiscovery(IMA_OID oid, IMA_BOOL enable)
{
    return flag_not_supported(oid, with_discovery_settings, enable);
}

IMA_STATUS IMA_GetDiscoveryAddressOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    const auto gather = [](const Object& object, OidList& found) {
        // The group is refreshed before its portals are listed, so that the list follows the
        // addresses held now, not those of an earlier look.
        const Node discovery = object.logical_hba().group("Discovery");
        discovery.refresh();
        found.add(Kova_Get_Child_Tags(discovery, "SendTargetPortal"));
    };
    return list_from(oid, type::lhba | type::pnp, IMA_OBJECT_TYPE_DISCOVERY_ADDRESS, list, gather);
}

IMA_STATUS IMA_GetDiscoveryAddressProperties(IMA_OID oid, IMA_DISCOVERY_ADDRESS_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::discovery_address, [&](const Object& portal) {
        properties->associatedLhbaOid = portal.lhba_oid();
        properties->associatedNodeOid = portal.node_oid();
        set_address(properties->discoveryAddress, discovery_endpoint(portal));
    });
}

// The address stays whether or not it answers now.
IMA_STATUS IMA_AddDiscoveryAddress(IMA_OID oid, IMA_TARGET_ADDRESS address, IMA_OID* added)
{
    if (!added)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba | type::pnp, [&](const Object& object) {
        // The refusal is already noted on the object, so returning is enough to end the call with
        // it.
        if (!given_by_ip(object, address))
            return;
        const Endpoint given = endpoint_of(address);
        const Node discovery = object.logical_hba().group("Discovery");
        discovery.command("AddSendTargetPortal").run({given.address, given.port});

        // The id needs the node of the new portal, so the portal is looked up by its endpoint. An
        // address given as FE80::1 matches one stored as fe80::1.
        for (const Node portal : Kova_Get_Child_Tags(discovery, "SendTargetPortal"))
            if (is_as_given(discovery_endpoint(portal), given)) {
                attempt_discovery(portal);
                *added = oid_of(IMA_OBJECT_TYPE_DISCOVERY_ADDRESS, portal);
                return;
            }
        // Reached when no listed portal matches. There is then no id to hand back, and `added`
        // stays as it was.
        object.note(IMA_STATUS_ERROR);
    });
}

IMA_STATUS IMA_RemoveDiscoveryAddress(IMA_OID oid)
{
    return with_object(oid, type::discovery_address, [](Node portal) {
        // The command belongs to the portal's parent and takes the instance number, not the
        // address.
        portal.parent().command("DeleteSendTargetPortal").run({decimal(portal.instance_number("SendTargetPortal"))});
    });
}

// A refused discovery or login is only noted. An LHBA id has no logical HBAs below it, and so nothing is done for one.
IMA_STATUS IMA_VMW_Rediscover(IMA_OID oid)
{
    ppdebug("IMA_VMW_Rediscover Called\n");
    return with_object(oid, type::lhba | type::phba, [](Node object) {
        // The tree is read through a separate walk. A failure there is noted in `discover_status`
        // and reaches the caller as a general error.
        Walk walk;
        for (const Node logical_hba : Kova_Get_Child_Tags(walk.at(object.tag()), "LogicalHBA")) {
            discover_again(logical_hba.group("Discovery"));
            // The targets are listed after the discovery, so that those it has just found are
            // logged in too.
            for (const Node target : Kova_Get_Child_Tags(logical_hba, "Target"))
                log_in_where_needed(target);
        }
        note_in_discover_status(walk.result());
        if (!walk.ok())
            object.note(IMA_STATUS_ERROR);
    });
}

IMA_STATUS IMA_VMW_GetDiscoveryStatus(IMA_OID oid, IMA_VMW_DISCOVERY_STATUS* status)
{
    if (!status)
        return IMA_ERROR_INVALID_PARAMETER;
    // The id is only checked for its type. Before the first rediscovery the answer is already
    // "done", as nothing has failed yet.
    return with_object(oid, type::phba, [&](Node) {
        *status = discover_status == IMA_DISCOVERY_ERRORS ? IMA_VMW_DISCOVERY_DONE_WITH_ERRORS : IMA_VMW_DISCOVERY_DONE;
    });
}

// Static discovery targets and address keys. Each of them is one portal of a target in the model.
#include "ima/discovery.h"
#include "ima/objects.h"
#include "ima/trace.h"

#include <cwchar>

using namespace ima;

namespace {

void Kova_Get_TargetPortal_Tags(const Instances& targets, OidList& found)
{
    for (const Node target : targets)
        found.add(Kova_Get_Child_Tags(target, "TargetPortal"));
}

IMA_UINT16 group_tag_of(Node portal)
{
    return static_cast<IMA_UINT16>(GetKovaPropertyVal(portal, "PortalGroupTag").number());
}

IMA_STATUS get_portal_properties(const IMA_OID& oid, ObjectTypes accepted,
                                 IMA_STATIC_DISCOVERY_TARGET_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, accepted, [&](const Object& portal) {
        properties->associatedLhbaOid = portal.lhba_oid();
        properties->associatedNodeOid = portal.node_oid();

        IMA_STATIC_DISCOVERY_TARGET& target = properties->staticTarget;
        read_wide(Get_Target_tag(portal), "TargetISCSIName", target.targetName);
        set_address(target.targetAddress, portal_endpoint(portal));
        target.portalGroupTag = group_tag_of(portal);
        target.portalGroupTagValid = portal.ok();
    });
}

KOVA_status_t last_status()
{
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE];
    KOVA_get_last_status(&code, message);
    return code;
}

// Names are compared in any case, as AddTarget does when it looks for a duplicate.
Node target_named(Node logical_hba, const Text& name)
{
    for (const Node target : Kova_Get_Child_Tags(logical_hba, "Target"))
        if (GetKovaPropertyVal(target, "TargetISCSIName").is_caseless(name))
            return target;
    logical_hba.note(IMA_STATUS_ERROR);
    return logical_hba;
}

// A portal that cannot be read is passed over.
Node portal_at(Node target, const Endpoint& given)
{
    for (const Node portal : Kova_Get_Child_Tags(target, "TargetPortal")) {
        Walk probe;
        if (is_as_given(portal_endpoint(probe.at(portal.tag())), given))
            return portal;
    }
    target.note(IMA_STATUS_ERROR);
    return target;
}

// Adds the target, or another portal to the one of that name, and gives the new portal.
Node add_portal(Node logical_hba, const Text& name, const Endpoint& given)
{
    const KOVA_status_t result =
        logical_hba.command("AddTarget").attempt({name, given.address, given.port, "False", "None"});
    const bool is_known = result != KOVA_STATUS_SUCCESS && last_status() == KOVA_STATUS_DUPLICATE_TARGET_ENTRY;
    if (!is_known)
        logical_hba.note(result);

    const Node target = target_named(logical_hba, name);
    if (is_known)
        target.command("AddTargetPortal").run({given.address, given.port});
    return portal_at(target, given);
}

// Runs one of the target's commands on the session or the portal of that number.
void remove_from_target(Node member, const char* command, int number)
{
    const Command removal = Get_Target_tag(member).command(command);
    if (!member.ok())
        return;
    if (const KOVA_status_t result = removal.attempt({decimal(number)})) {
        ppdebug("After KOVA_do_action  status is %d  \n", result);
        member.note(result);
    }
}

void log_out(Node session)
{
    const int number = session.instance_number("Session");
    ppdebug("SessionName is %s\n", session.name().c_str());
    ppdebug("SessionInstNum is %d\n", number);
    remove_from_target(session, "Logout", number);
}

void delete_portal(Node portal)
{
    const int number = portal.instance_number("TargetPortal");
    ppdebug("TargetPortalName is %s\n", portal.name().c_str());
    ppdebug("TargetPortalInst is %d\n", number);
    remove_from_target(portal, "DeleteTargetPortal", number);
}

// A session is the portal's when it leads to the portal's address and port: one on another port of that address is
// another portal's, and stays with its login and its record.
void log_out_of(Node portal)
{
    const Node target = Get_Target_tag(portal);
    target.refresh();
    const Instances sessions = Kova_Get_Child_Tags(target, "Session");
    ppdebug("After Kova_Get_Child_Tags  Scount is %d\n", static_cast<int>(sessions.size()));
    if (sessions.empty())
        return;

    const Endpoint endpoint = portal_endpoint(portal);
    for (const Node session : sessions)
        if (connection_endpoint(connection_of(session)) == endpoint)
            log_out(session);
}

void delete_target(Node target)
{
    const Command command = target.parent().command("DeleteTarget");
    const Text number = decimal(target.instance_number("Target"));
    if (target.ok())
        ppdebug("before KOVA_do_action  status is %d  \n", KOVA_STATUS_SUCCESS);
    command.run({number});
}

IMA_ADDRESS_KEY address_key(Node portal)
{
    const Endpoint endpoint = portal_endpoint(portal);
    return {.ipAddress = ip_address(endpoint.address),
            .portNumberValid = IMA_TRUE,
            .portNumber = static_cast<IMA_UINT16>(endpoint.port.number()),
            .portalGroupTagValid = IMA_TRUE,
            .portalGroupTag = group_tag_of(portal)};
}

} // namespace

IMA_STATUS IMA_GetStaticDiscoveryTargetOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    const auto gather = [](const Object& object, OidList& found) {
        Kova_Get_TargetPortal_Tags(Kova_Get_Child_Tags(object.logical_hba(), "Target"), found);
    };
    return list_from(oid, type::lhba | type::pnp, IMA_OBJECT_TYPE_STATIC_DISCOVERY_TARGET, list, gather);
}

IMA_STATUS IMA_VMW_GetStaticDiscoveryTargetOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return IMA_GetStaticDiscoveryTargetOidList(oid, list);
}

IMA_STATUS IMA_GetStaticDiscoveryTargetProperties(IMA_OID oid, IMA_STATIC_DISCOVERY_TARGET_PROPERTIES* properties)
{
    return get_portal_properties(oid, type::static_target, properties);
}

IMA_STATUS IMA_VMW_GetStaticDiscoveryTargetProperties(IMA_OID oid, IMA_STATIC_DISCOVERY_TARGET_PROPERTIES* properties)
{
    return get_portal_properties(oid, target_portals, properties);
}

IMA_STATUS IMA_AddStaticDiscoveryTarget(IMA_OID oid, IMA_STATIC_DISCOVERY_TARGET target, IMA_OID* added)
{
    if (!clear(added))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba | type::pnp, [&](const Object& object) {
        if (!wmemchr(target.targetName, 0, std::size(target.targetName)))
            return object.note(IMA_ERROR_INVALID_PARAMETER);
        if (!given_by_ip(object, target.targetAddress))
            return;
        const Text name = narrow(object, target.targetName);
        const Node portal = add_portal(object.logical_hba(), name, endpoint_of(target.targetAddress));
        if (portal.ok())
            *added = oid_of(IMA_OBJECT_TYPE_STATIC_DISCOVERY_TARGET, portal);
    });
}

IMA_STATUS IMA_RemoveStaticDiscoveryTarget(IMA_OID oid)
{
    return with_object(oid, target_portals, [](Node portal) {
        const Node target = Get_Target_tag(portal);
        log_out_of(portal);
        if (Kova_Get_Child_Tags(target, "TargetPortal").size() > 1)
            delete_portal(portal);
        else
            delete_target(target);
    });
}

// The parent of a discovery address holds no target portals, so its list is empty.
IMA_STATUS IMA_GetAddressKeys(IMA_OID oid, IMA_ADDRESS_KEYS** keys)
{
    if (!keys)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, target_portals | type::discovery_address, [&](Node object) {
        const Instances portals = Kova_Get_Child_Tags(Get_Target_tag(object), "TargetPortal");
        Block<IMA_ADDRESS_KEYS> block = allocate<IMA_ADDRESS_KEYS>(offsetof(IMA_ADDRESS_KEYS, addressKeys) +
                                                                   portals.size() * sizeof(IMA_ADDRESS_KEY));
        if (!block)
            return object.note(IMA_STATUS_ERROR);

        for (IMA_ADDRESS_KEY* key = block->addressKeys; const Node portal : portals)
            *key++ = address_key(portal);
        block->addressKeyCount = static_cast<IMA_UINT>(portals.size());
        if (object.ok())
            *keys = block.release();
    });
}

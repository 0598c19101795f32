// Listing and describing sessions and connections.
#include "ima/logins.h"
#include "ima/objects.h"

#include <algorithm>

using namespace ima;

namespace {

struct NegotiatedKey {
    const char* property;
    IMA_UINT32 IMA_SESSION_PROPERTIES::*field;
};

constexpr NegotiatedKey negotiated_flags[] = {
    {"DataPDUInOrder", &IMA_SESSION_PROPERTIES::dataPduInOrder},
    {"DataSequenceInOrder", &IMA_SESSION_PROPERTIES::dataSequenceInOrder},
    {"ImmediateData", &IMA_SESSION_PROPERTIES::immediateData},
    {"InitialR2T", &IMA_SESSION_PROPERTIES::initialR2T},
};

constexpr NegotiatedKey negotiated_numbers[] = {
    {"DefaultTime2Retain", &IMA_SESSION_PROPERTIES::defaultTime2Retain},
    {"DefaultTime2Wait", &IMA_SESSION_PROPERTIES::defaultTime2Wait},
    {"ErrorRecoveryLevel", &IMA_SESSION_PROPERTIES::errorRecoveryLevel},
    {"FirstBurstLength", &IMA_SESSION_PROPERTIES::firstBurstLength},
    {"MaxBurstLength", &IMA_SESSION_PROPERTIES::maxBurstLength},
    {"MaxConnections", &IMA_SESSION_PROPERTIES::maxConnections},
    {"MaxOutstandingR2T", &IMA_SESSION_PROPERTIES::maxOutstandingR2T},
};

void add_open_sessions(OidList& found, const Instances& sessions)
{
    for (const Node session : sessions)
        if (GetKovaPropertyVal(session, "SessionStatus").is_caseless("Open"))
            found.add(session);
}

void gather_sessions(const Object& object, OidList& found)
{
    object.for_each_target([&](Node target) {
        if (object.is(type::lhba))
            return add_open_sessions(found, instances_if_any(target, "Session"));
        target.refresh();
        add_open_sessions(found, Kova_Get_Child_Tags(target, "Session"));
    });
}

// The target is named by its first portal on the session's address; the group tag must match the port too.
void describe_portal(Node session, IMA_SESSION_PROPERTIES& properties)
{
    const Instances portals = Kova_Get_Child_Tags(Get_Target_tag(session), "TargetPortal");
    node_tag_t first_on_address = KOVA_ROOT_TAG;
    for (const Node connection : Kova_Get_Child_Tags(session, "Connection")) {
        const Endpoint destination = connection_endpoint(connection);
        for (const Node portal : portals) {
            const Endpoint endpoint = portal_endpoint(portal);
            if (first_on_address == KOVA_ROOT_TAG && endpoint.address.is(destination.address))
                first_on_address = portal.tag();
            if (endpoint == destination)
                properties.targetPortalGroupTag =
                    static_cast<IMA_UINT16>(GetKovaPropertyVal(portal, "PortalGroupTag").number());
        }
    }
    properties.associatedTargetOid = oid_of(IMA_OBJECT_TYPE_TARGET, first_on_address);
}

IMA_DIGEST_TYPE digest_named(const Text& text)
{
    return text.is("None") ? IMA_DIGEST_NONE : IMA_DIGEST_CRC32C;
}

} // namespace

IMA_STATUS IMA_GetSessionOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_from(oid, type::lhba | type::target, IMA_OBJECT_TYPE_SESSION, list, gather_sessions);
}

IMA_STATUS IMA_GetSessionProperties(IMA_OID oid, IMA_SESSION_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::session, [&](const Object& session) {
        properties->tsih = static_cast<IMA_UINT16>(GetKovaPropertyVal(session, "SessionTSIH").number());
        session.note(Covert_Hex_To_Bin(properties->isid, GetKovaPropertyVal(session, "ISID")));
        describe_portal(session, *properties);
        properties->associatedLhbaOid = session.lhba_oid();

        const Node negotiated = session.group("SessionNegotiatedLoginOptions");
        for (const NegotiatedKey& key : negotiated_flags)
            properties->*key.field = !GetKovaPropertyVal(negotiated, key.property).is_off();
        for (const NegotiatedKey& key : negotiated_numbers)
            properties->*key.field = GetKovaPropertyVal(negotiated, key.property).number();

        const Text method = GetKovaVal(session.group("SessionLoginOptions"), "Authentication", "AuthenticationMethod");
        properties->authMethod = method.is_off() ? IMA_AUTHMETHOD_NONE : IMA_AUTHMETHOD_CHAP;
    });
}

IMA_STATUS IMA_GetConnectionOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_from(oid, type::session, IMA_OBJECT_TYPE_CONNECTION, list,
                     [](Node session, OidList& found) { found.add(Kova_Get_Child_Tags(session, "Connection")); });
}

IMA_STATUS IMA_GetConnectionProperties(IMA_OID oid, IMA_CONNECTION_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::connection, [&](const Object& connection) {
        properties->associatedSessionOid = oid_of(IMA_OBJECT_TYPE_SESSION, connection.parent());
        properties->connectionId = GetKovaPropertyVal(connection, "iSCSIConnectionID").number();

        const Node negotiated = connection.group("ConnectionNegotiatedLoginOptions");
        properties->dataDigest = digest_named(GetKovaPropertyVal(negotiated, "DataDigest"));
        properties->headerDigest = digest_named(GetKovaPropertyVal(negotiated, "HeaderDigest"));
        properties->maxTransmitDataSegmentLength = GetKovaPropertyVal(negotiated, "MaxSendDataSegmentLength").number();
        properties->ifMarker = IMA_FALSE;
        properties->ofMarker = IMA_FALSE;
        properties->maxRecvDataSegmentLength =
            GetKovaVal(connection.logical_hba(), "InitiatorDefaultLoginOptions", "MaxRecvDataSegmentLength").number();
    });
}

IMA_STATUS IMA_VMW_GetConnectionStatus(IMA_OID oid, IMA_VMW_CONNECTION_STATUS* status)
{
    if (!status)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::connection, [&](Node connection) {
        const Text state = GetKovaPropertyVal(connection, "Status");
        const Text source = GetKovaPropertyVal(connection, "SourceIPAddress");
        const Text destination = GetKovaPropertyVal(connection, "DestinationIPAddress");
        const Text redirected = GetKovaPropertyVal(connection, "RedirectedDestinationIPAddress");
        if (!connection.ok())
            return;

        if (state.is("Logged-in"))
            status->state = IMA_VMW_CONNECTION_STATE_LOGGED_IN;
        else if (state.is("Connection closed"))
            status->state = IMA_VMW_CONNECTION_STATE_FREE;
        status->isLocalAddressValid = IMA_TRUE;
        status->localAddress = ip_address(source);
        status->isConnectAddressValid = IMA_TRUE;
        status->connectAddress = ip_address(destination);
        status->isRemoteAddressValid = !redirected.is_caseless("N/A");
        if (status->isRemoteAddressValid)
            status->remoteAddress = ip_address(redirected);
    });
}

IMA_STATUS IMA_VMW_GetInternalConfigData(IMA_OID oid, IMA_VMW_INT_CONFIG_DATA, IMA_UINT32* data, IMA_UINT count)
{
    if (!data)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba | type::phba | target_portals | type::session, [&](const Object& object) {
        if (!object.is(target_portals))
            return;
        const Instances sessions = Kova_Get_Child_Tags(Get_Target_tag(object), "Session");
        for (size_t i = 0; i < std::min<size_t>(count, sessions.size()) && object.ok(); ++i)
            data[i] = GetKovaPropertyVal(sessions[i], "iSCSIBoot").is("True");
    });
}

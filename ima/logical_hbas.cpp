// A logical HBA: its properties, the initiator's name and alias, and the targets and logical units that it sees.
#include "ima/objects.h"

#include <cwchar>

using namespace ima;

namespace {

// An extension to the standard record: it travels as raw bytes in the `reserved` field of the LHBA
// properties.
constexpr IMA_VMW_LHBA_RESERVED lhba_capabilities{.initiatorAdapterAuthParmsSettable = IMA_TRUE,
                                                  .mutualAdapterAuthParmsSettable = IMA_FALSE};

// The device name of the last logical HBA whose properties were read.
char MyAdapterName[64] = "vmhba1";

// The name and the alias lie in the same group of the model, and `property` picks between them.
IMA_STATUS set_initiator_text(const IMA_OID& oid, const char* property, const IMA_WCHAR* wide, size_t size)
{
    // `wcsnlen` gives `size` when it finds no terminator within the buffer's length. With a size
    // of 4, "abc" passes and "abcd" is refused. The check also bounds how far the caller's text is
    // read before an object is looked up.
    if (wcsnlen(wide, size) == size)
        return IMA_ERROR_NAME_TOO_LONG;
    return with_object(oid, type::lhba | type::phba, [&](const Object& object) {
        const Node logical_hba = object.logical_hba();
        SetKovaPropertyVal(logical_hba, "InitiatoriSCSIName", property, narrow(object, wide));
    });
}

} // namespace

// Differs from the extension's getter in what a failure leaves behind: here the record is cleared
// first, while the other writes nothing until the device name was read.
IMA_STATUS IMA_GetLhbaProperties(IMA_OID oid, IMA_LHBA_PROPERTIES* properties)
{
    return clear(properties) ? IMA_VMW_GetLhbaProperties(oid, properties) : IMA_ERROR_INVALID_PARAMETER;
}

IMA_STATUS IMA_VMW_GetLhbaProperties(IMA_OID oid, IMA_LHBA_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba, [&](Node logical_hba) {
        const Text device = GetKovaPropertyVal(logical_hba, "IfName");
        // A failed read returns before the kept name or the caller's record is changed.
        if (!logical_hba.ok())
            return;
        memcpy(MyAdapterName, device.c_str(), sizeof MyAdapterName - 1);

        *properties = {.initiatorAuthMethodsSettable = IMA_TRUE,
                       .targetAuthMethodsSettable = IMA_TRUE,
                       .initiatorLocalAuthParmsSupported = IMA_TRUE};
        // Comes after the assignment above, which sets each field that it does not name to zero,
        // `reserved` included. In the other order the capabilities would be lost.
        memcpy(properties->reserved, &lhba_capabilities, sizeof lhba_capabilities);
        widen(logical_hba, MyAdapterName, properties->osDeviceName);
    });
}

IMA_STATUS IMA_VMW_GetNodeProperties(IMA_OID oid, IMA_NODE_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba | type::phba, [&](const Object& object) {
        properties->runningInInitiatorMode = IMA_TRUE;
        properties->runningInTargetMode = IMA_FALSE;
        properties->nameAndAliasSettable = IMA_TRUE;

        const Node names = object.logical_hba().group("InitiatoriSCSIName");
        read_wide(names, "InitiatoriSCSIName", properties->name);
        // The model gives no flag for this, so an empty text is what marks the name, and likewise
        // the alias, as not valid.
        properties->nameValid = properties->name[0] != 0;
        read_wide(names, "InitiatorAlias", properties->alias);
        properties->aliasValid = properties->alias[0] != 0;
    });
}

IMA_STATUS IMA_VMW_SetNodeName(IMA_OID oid, const IMA_WCHAR* name)
{
    // An initiator must have a name, so an empty one is refused before the model is touched.
    // `IMA_VMW_SetNodeAlias` accepts an empty text.
    if (!name || name[0] == 0)
        return IMA_ERROR_INVALID_PARAMETER;
    return set_initiator_text(oid, "InitiatoriSCSIName", name, IMA_NODE_NAME_SIZE);
}

IMA_STATUS IMA_VMW_SetNodeAlias(IMA_OID oid, const IMA_WCHAR* alias)
{
    return alias ? set_initiator_text(oid, "InitiatorAlias", alias, IMA_TEXT_SIZE) : IMA_ERROR_INVALID_PARAMETER;
}

// A target's id carries its first portal, so a target without one cannot be listed.
IMA_STATUS IMA_GetTargetOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_from(
        oid, type::lhba | type::lnp, IMA_OBJECT_TYPE_TARGET, list, [](const Object& object, OidList& found) {
            for (const Node target : Kova_Get_Child_Tags(object.logical_hba(), "Target"))
                if (const Instances portals = Kova_Get_Child_Tags(target, "TargetPortal"); !portals.empty())
                    found.add(portals[0]);
        });
}

IMA_STATUS IMA_VMW_GetTargetOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return IMA_GetTargetOidList(oid, list);
}

IMA_STATUS IMA_GetTargetProperties(IMA_OID oid, IMA_TARGET_PROPERTIES* properties)
{
    if (!properties)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::target, [&](const Object& portal) {
        // The object here is the portal that the target's id carries. The target is found from it,
        // while the node and LHBA ids come from the portal itself.
        const Node target = Get_Target_tag(portal);
        properties->associatedNodeOid = portal.node_oid();
        properties->associatedLhbaOid = portal.lhba_oid();
        read_wide(target, "TargetISCSIName", properties->name);
        read_wide(target, "TargetAlias", properties->alias);
        // Only "Discovered", in upper or lower case, counts as SendTargets. Any other type is
        // reported as static.
        properties->discoveryMethodFlags = GetKovaPropertyVal(target, "TargetType").is_caseless("Discovered")
                                               ? IMA_TARGET_DISCOVERY_METHOD_SENDTARGETS
                                               : IMA_TARGET_DISCOVERY_METHOD_STATIC;
        properties->sendTargetsDiscoverySettable = IMA_FALSE;
        properties->sendTargetsDiscoveryEnabled = IMA_TRUE;
    });
}

// As with the sessions, a target is refreshed first: its LUNs are those of the sessions that the firmware holds now.
// A refresh that could not scan some session of the target shows the units of the others, and its last status says
// so: the list would lack units, and fails with that reason.
IMA_STATUS IMA_GetLuOidList(IMA_OID oid, IMA_OID_LIST** list)
{
    return list_from(oid, type::lhba | type::target, IMA_OBJECT_TYPE_LU, list,
                     [](const Object& object, OidList& found) {
                         object.for_each_target([&](Node target) {
                             // Only a list for one target refreshes. A list for an LHBA takes the
                             // units of its targets as the model holds them.
                             if (!object.is(type::lhba)) {
                                 target.refresh();
                                 KOVA_status_t code = KOVA_STATUS_SUCCESS;
                                 char reason[KOVA_MESSAGE_SIZE] = {};
                                 // `ok()` alone does not tell of a partial scan, because the
                                 // refresh itself can succeed. The last status is asked right
                                 // after it, before a further step on the model can clear it.
                                 if (target.ok() && KOVA_get_last_status(&code, reason) == KOVA_STATUS_SUCCESS &&
                                     code == KOVA_STATUS_PASS_THRU_FAILED)
                                     target.note(KOVA_STATUS_FAILURE);
                             }
                             found.add(Kova_Get_Child_Tags(target, "LUN"));
                         });
                     });
}

IMA_STATUS IMA_GetLuProperties(IMA_OID oid, IMA_LU_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lu, [&](Node lun) {
        // A unit names its target by the target's portal 0, so once that is deleted the unit's id leads to nothing.
        const Node target = Get_Target_tag(lun);
        // The portal is looked up through a separate walk, so that its absence can be told from a
        // failed read of the unit and gets an error of its own.
        Walk lookup;
        const Node portal = lookup.at(target.tag()).group("TargetPortal0");
        // `lun.ok()` comes first so that an earlier failure of the unit keeps its own reason.
        if (lun.ok() && !lookup.ok()) {
            KOVA_set_last_status(__func__, KOVA_STATUS_INVALID_VALUE,
                                 "The unit's target has lost its portal 0, by which the unit's id names the target.");
            lun.note(IMA_ERROR_OBJECT_NOT_FOUND);
        }
        if (!lun.ok())
            return;
        properties->associatedTargetOid = oid_of(IMA_OBJECT_TYPE_TARGET, portal);
        // The conversion's result is noted on the unit, so a LUN number that does not convert
        // fails the call instead of passing as a number.
        lun.note(Covert_Hex_To_Bin(properties->targetLun, GetKovaPropertyVal(lun, "LUNNumber")));
    });
}

IMA_STATUS IMA_LuReportLuns(IMA_OID oid, IMA_BOOL toWellKnownLu, IMA_BYTE, IMA_BYTE* output, IMA_UINT* outputLength,
                            IMA_BYTE* sense, IMA_UINT*)
{
    // An output length of 0 is refused like a missing buffer. The length of the sense buffer is
    // not looked at, and neither buffer is written here.
    if (!output || !outputLength || *outputLength == 0 || !sense)
        return IMA_ERROR_INVALID_PARAMETER;
    return flag_not_supported(oid, type::target | type::lu, toWellKnownLu);
}

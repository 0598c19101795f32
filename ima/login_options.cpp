// The keys that a login negotiates. Only the digests and ImmediateData can be changed.
#include "ima/objects.h"
#include "ima/trace.h"

using namespace ima;

namespace {

constexpr ObjectTypes lhba_or_target = type::lhba | type::target;
// Counts the bytes that lie before `defaultValue`. The interval getters zero only these, so that
// field and those behind it keep the caller's contents.
constexpr size_t cleared_of_an_interval = offsetof(IMA_MARKER_INT_PROPERTIES, defaultValue);

// One digest is held in two properties: `digest` names the algorithm and `policy` says whether it
// may be used. Reading looks at the policy alone, writing sets both.
struct DigestKey {
    const char* digest;
    const char* policy;
};

constexpr DigestKey header_digest{"HeaderDigest", "HeaderParam"};
constexpr DigestKey data_digest{"DataDigest", "DataParam"};

// Says where a flag is read and in which form: the object's own options hold a word such as "No",
// the initiator's defaults hold a number, where 1 is true.
enum class Source { own_options, initiator_defaults };

// `settable` and `default_value` are answers handed to the client as they stand here. Only the
// current value is read from the model.
struct FlagKey {
    const char* property;
    Source source;
    IMA_BOOL settable = IMA_FALSE;
    IMA_BOOL default_value = IMA_FALSE;
};

constexpr FlagKey immediate_data{"ImmediateData", Source::own_options, IMA_TRUE, IMA_TRUE};
constexpr FlagKey initial_r2t{"InitialR2T", Source::own_options};
constexpr FlagKey data_pdu_in_order{"DataPDUInOrder", Source::initiator_defaults};
constexpr FlagKey data_sequence_in_order{"DataSequenceInOrder", Source::initiator_defaults};

// Reads from the logical HBA whatever the object is, so a target gives the same answer as the HBA
// that it belongs to.
uint32_t initiator_default(const Object& object, const char* property)
{
    return GetKovaVal(object.logical_hba(), "InitiatorDefaultLoginOptions", property).number();
}

// Each text other than "None" and "No" counts as on, so "Yes" gives true. The trace changes
// nothing in the result.
bool own_flag(const Object& object, const char* property)
{
    const Text text = GetKovaPropertyVal(object.login_options(), property);
    const bool off = text.is_caseless("None") || text.is_caseless("No");
    if (off && !object.is(type::discovery_address))
        ppdebug("FALSE\n");
    // `object.ok()` is asked after the read, so that a read that failed gives false and does not
    // pass for an option that is on.
    return object.ok() && !off;
}

// The object tells which node holds its options and under what name, so the same setters serve an
// LHBA, a target and the other types with login options.
void set_option(const Object& object, const char* property, const char* value)
{
    SetKovaPropertyVal(object.options_holder(), object.options_name(), property, value);
}

IMA_STATUS GetInitiatorDefaultLoginParameters(const IMA_OID& oid, IMA_MIN_MAX_VALUE* value, const char* property)
{
    if (!clear(value))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, with_login_options, [&](const Object& object) {
        value->currentValue = initiator_default(object, property);
        // Set after the read, so that it tells whether the value above was really obtained. The
        // remaining fields stay as `clear` left them.
        value->currentValueValid = object.ok();
    });
}

IMA_STATUS GetInitiatorParameters(const IMA_OID& oid, IMA_BOOL_VALUE* value, const FlagKey& key)
{
    if (!clear(value))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, with_login_options, [&](const Object& object) {
        value->currentValueValid = IMA_TRUE;
        value->settable = key.settable;
        value->defaultValue = key.default_value;
        // The two sources need different tests: a word is on unless it says otherwise, while a
        // number is on only when it is exactly 1.
        value->currentValue = key.source == Source::own_options ? own_flag(object, key.property)
                                                                : initiator_default(object, key.property) == 1;
    });
}

// The record is zeroed before the id is looked at, so the client finds zeros even when the id is
// wrong. `cleared` must not exceed the size of the record.
IMA_STATUS get_marker(const IMA_OID& oid, void* record, size_t cleared)
{
    if (!record)
        return IMA_ERROR_INVALID_PARAMETER;
    memset(record, 0, cleared);
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS get_digests(const IMA_OID& oid, const DigestKey& key, IMA_UINT* count, IMA_DIGEST_TYPE* digests)
{
    if (!count || !digests)
        return IMA_ERROR_INVALID_PARAMETER;
    // Written before the object is looked up, so the first entry is set even when the call fails.
    // The count is then left alone.
    digests[0] = IMA_DIGEST_NONE;
    return with_object(oid, with_login_options, [&](const Object& object) {
        const Text policy = GetKovaPropertyVal(object.login_options(), key.policy);
        if (!object.ok())
            return;
        *count = 0;
        // "Prohibited" gives one entry, none. Any other policy gives two, CRC32C and then none, in
        // order of preference. The array must therefore have room for two: the count that the
        // client passes in is overwritten, not read.
        if (!policy.is("Prohibited"))
            digests[(*count)++] = IMA_DIGEST_CRC32C;
        digests[(*count)++] = IMA_DIGEST_NONE;
    });
}

// Only the first choice counts. In either order of writing, a digest is never preferred before it is named.
IMA_STATUS set_digests(const IMA_OID& oid, ObjectTypes accepted, const DigestKey& key, IMA_UINT count,
                       const IMA_DIGEST_TYPE* digests)
{
    if (!digests || count == 0)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, accepted, [&](const Object& object) {
        // A list of CRC32C and none makes the digest preferred, while none followed by CRC32C
        // prohibits it. Any first entry other than CRC32C is taken as none.
        if (digests[0] == IMA_DIGEST_CRC32C) {
            set_option(object, key.digest, "CRC32C");
            set_option(object, key.policy, "Preferred");
        } else {
            set_option(object, key.policy, "Prohibited");
            set_option(object, key.digest, "None");
        }
    });
}

} // namespace

IMA_STATUS IMA_GetDigestProperties(IMA_OID oid, IMA_DIGEST_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    // The answer is the same for each object, so the lookup only checks that the id names one with
    // login options.
    return with_object(oid, with_login_options, [&](Node) {
        *properties = {.headerDigestsSettable = IMA_TRUE, .dataDigestsSettable = IMA_TRUE};
    });
}

IMA_STATUS IMA_SetImmediateData(IMA_OID oid, IMA_BOOL value)
{
    // Checked before the id is looked up, so a value that is no boolean is refused whatever the id
    // names.
    if (!is_boolean(value))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, lhba_or_target, [&](const Object& object) {
        // The words match what `own_flag` reads back: "No" is off and "Yes" is on.
        set_option(object, immediate_data.property, value ? "Yes" : "No");
    });
}

IMA_STATUS IMA_VMW_GetHeaderDigest(IMA_OID oid, IMA_UINT* count, IMA_DIGEST_TYPE* digests)
{
    return get_digests(oid, header_digest, count, digests);
}

IMA_STATUS IMA_VMW_GetDataDigest(IMA_OID oid, IMA_UINT* count, IMA_DIGEST_TYPE* digests)
{
    return get_digests(oid, data_digest, count, digests);
}

// Accepts each type that has login options, the same set as the getters.
// `IMA_SetHeaderDigestValues` does the same work for an LHBA or a target only.
IMA_STATUS IMA_VMW_SetHeaderDigest(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests)
{
    return set_digests(oid, with_login_options, header_digest, count, digests);
}

IMA_STATUS IMA_VMW_SetDataDigest(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests)
{
    return set_digests(oid, with_login_options, data_digest, count, digests);
}

// Narrower than the extension's setter in the types that it accepts. What is written for a given
// list is the same.
IMA_STATUS IMA_SetHeaderDigestValues(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests)
{
    return set_digests(oid, lhba_or_target, header_digest, count, digests);
}

IMA_STATUS IMA_SetDataDigestValues(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests)
{
    return set_digests(oid, lhba_or_target, data_digest, count, digests);
}

IMA_STATUS IMA_GetImmediateDataProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    return GetInitiatorParameters(oid, value, immediate_data);
}

// Read from the object's own options like ImmediateData, but reported as not settable, in keeping
// with `IMA_SetInitialR2T`.
IMA_STATUS IMA_GetInitialR2TProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    return GetInitiatorParameters(oid, value, initial_r2t);
}

IMA_STATUS IMA_GetDataPduInOrderProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    return GetInitiatorParameters(oid, value, data_pdu_in_order);
}

IMA_STATUS IMA_GetDataSequenceInOrderProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    return GetInitiatorParameters(oid, value, data_sequence_in_order);
}

// This getter and the numeric ones after it differ only in the property name, which must be
// spelled as the model has it in the group of initiator defaults.
IMA_STATUS IMA_GetDefaultTime2RetainProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "DefaultTime2Retain");
}

IMA_STATUS IMA_GetDefaultTime2WaitProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "DefaultTime2Wait");
}

IMA_STATUS IMA_GetErrorRecoveryLevelProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "ErrorRecoveryLevel");
}

IMA_STATUS IMA_GetFirstBurstLengthProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "FirstBurstLength");
}

IMA_STATUS IMA_GetMaxBurstLengthProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "MaxBurstLength");
}

IMA_STATUS IMA_GetMaxOutstandingR2TProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "MaxOutstandingR2T");
}

IMA_STATUS IMA_GetMaxRecvDataSegmentLengthProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "MaxRecvDataSegmentLength");
}

IMA_STATUS IMA_GetMaxConnectionsProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value)
{
    return GetInitiatorDefaultLoginParameters(oid, value, "MaxConnections");
}

// A boolean marker record is zeroed as a whole, unlike the interval records below.
IMA_STATUS IMA_GetIFMarkerProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    return get_marker(oid, value, sizeof *value);
}

IMA_STATUS IMA_GetOFMarkerProperties(IMA_OID oid, IMA_BOOL_VALUE* value)
{
    return get_marker(oid, value, sizeof *value);
}

IMA_STATUS IMA_GetIFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT_PROPERTIES* value)
{
    return get_marker(oid, value, cleared_of_an_interval);
}

IMA_STATUS IMA_GetOFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT_PROPERTIES* value)
{
    return get_marker(oid, value, cleared_of_an_interval);
}

// The value is passed along with the id here, while the setters that end in `not_supported` leave
// theirs unread.
IMA_STATUS IMA_SetInitialR2T(IMA_OID oid, IMA_BOOL value)
{
    return flag_not_supported(oid, lhba_or_target, value);
}

IMA_STATUS IMA_SetDataPduInOrder(IMA_OID oid, IMA_BOOL value)
{
    return flag_not_supported(oid, lhba_or_target, value);
}

IMA_STATUS IMA_SetDataSequenceInOrder(IMA_OID oid, IMA_BOOL value)
{
    return flag_not_supported(oid, lhba_or_target, value);
}

IMA_STATUS IMA_SetIFMarkerProperties(IMA_OID oid, IMA_BOOL value)
{
    return flag_not_supported(oid, lhba_or_target, value);
}

IMA_STATUS IMA_SetOFMarkerProperties(IMA_OID oid, IMA_BOOL value)
{
    return flag_not_supported(oid, lhba_or_target, value);
}

// The interval has no name because nothing reads it: the answer depends on the id alone.
IMA_STATUS IMA_SetIFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetOFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT)
{
    return not_supported(oid, lhba_or_target);
}

// Like the numeric setters that follow, this one leaves the model unchanged, so the matching
// getter goes on reporting the initiator's default.
IMA_STATUS IMA_SetDefaultTime2Retain(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetDefaultTime2Wait(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetErrorRecoveryLevel(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetFirstBurstLength(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetMaxBurstLength(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetMaxOutstandingR2T(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetMaxRecvDataSegmentLength(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

IMA_STATUS IMA_SetMaxConnections(IMA_OID oid, IMA_UINT)
{
    return not_supported(oid, lhba_or_target);
}

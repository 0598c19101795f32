// The names and secrets of one-way and mutual CHAP.
#include "ima/chap.h"

using namespace ima;

namespace {

using ChapRecord = IMA_CHAP_INITIATOR_AUTHPARMS;

constexpr ObjectTypes with_local_parameters = target_portals | type::discovery_address;

// The bounds that require_plain_secret enforces. Its two messages spell out 12 and 16 in words, so
// a change here needs one there.
constexpr IMA_UINT min_secret_length = 12;
constexpr IMA_UINT max_secret_length = 16;

// What a reader reports beside the credentials. Each has its own, and callers may rely on them.
struct Limits {
    // These values are only copied into the record for the caller to see; no setter tests against
    // them.
    IMA_UINT min_length;
    IMA_UINT max_length;
    IMA_UINT retries;
};

constexpr Limits open_limits{0, Text::size, 0};
// The 18 is what this reader reports; require_plain_secret still stops at 16.
constexpr Limits local_limits{min_secret_length, 18, 3};
constexpr Limits mutual_limits{min_secret_length, max_secret_length, 3};

// Copies no NUL and does not compare sizes: the text must fit the field, and the field must be
// zero beforehand for the text to end in one. The returned length leaves the NUL out.
IMA_UINT put_text(std::span<IMA_BYTE> field, std::string_view text)
{
    memcpy(field.data(), text.data(), text.size());
    return static_cast<IMA_UINT>(text.size());
}

// The record has been cleared.
void report(ChapRecord& record, const Credentials& credentials, const Limits& limits)
{
    record.nameLength = put_text(record.name, credentials.name);
    record.challengeSecretLength = put_text(record.challengeSecret, credentials.secret);
    record.minValueLength = limits.min_length;
    record.maxValueLength = limits.max_length;
    record.retries = limits.retries;
}

// At most as long as a parameter slot, which leaves no room for the NUL of a text that has none.
std::string_view text_in(const IMA_BYTE* field)
{
    // Stops at the first NUL or after Text::size bytes, and does not consult the length members of
    // the record. The view points into the caller's record, so it must not outlive it.
    const auto* const chars = reinterpret_cast<const char*>(field);
    return {chars, strnlen(chars, Text::size)};
}

// A view of exactly Text::size bytes means that no NUL was found, so the longest text accepted has
// Text::size - 1 bytes. The refusal is noted on the object and the function still returns, so the
// callers go on to their configure step with the failure already noted.
Credentials given_credentials(Node object, const ChapRecord& record)
{
    const std::string_view name = text_in(record.name);
    const std::string_view secret = text_in(record.challengeSecret);
    if (name.size() == Text::size || secret.size() == Text::size)
        object.note(IMA_ERROR_INVALID_PARAMETER);
    return {name, secret};
}

// Which parameter of ConfigureCHAP a record's secret becomes, for the reason of its refusal.
enum class SecretOf { target, initiator };

// The calls that leave this test to the command also admit a secret in hexadecimal. A refusal gives the reason that
// the command gives for a plain secret of that length.
void require_plain_secret(const char* caller, Node object, const ChapRecord& record, SecretOf secret)
{
    // Counted up to the NUL: 11 characters are refused, 12 and 16 pass, 17 are refused.
    const size_t length = text_in(record.challengeSecret).size();
    // An object that has already failed is left alone, so that the earlier failure is not overlaid
    // with a message about the secret.
    if (!object.ok() || (length >= min_secret_length && length <= max_secret_length))
        return;
    KOVA_set_last_status(caller, KOVA_STATUS_INVALID_SIZE,
                         secret == SecretOf::target ? "TargetSecret: Number of characters should be from 12 to 16."
                                                    : "InitiatorSecret: Number of characters should be from 12 to 16.");
    object.note(IMA_ERROR_INVALID_PARAMETER);
}

// The CHAP type travels in the reserved bytes of the record. They are copied out rather than cast,
// since a byte array promises neither the alignment nor the type of the extension.
IMA_VMW_CHAP_TYPE chap_type_in(const ChapRecord& record)
{
    IMA_VMW_CHAP_PARM_RESERVED extension;
    memcpy(&extension, record.reserved, sizeof extension);
    return extension.chapType;
}

void set_chap_type(ChapRecord& record, IMA_VMW_CHAP_TYPE chap_type)
{
    // The members not named here become zero, and the copy overwrites as many reserved bytes as
    // the extension has.
    const IMA_VMW_CHAP_PARM_RESERVED extension{.chapType = chap_type};
    memcpy(record.reserved, &extension, sizeof extension);
}

// A CHAP type that names no level leaves the level as it is.
Text level_for(const Authentication& authentication, const ChapRecord& record)
{
    const ChapLevel* const level =
        find_level([&](const ChapLevel& row) { return row.chap_type == chap_type_in(record); });
    return level ? level->text : authentication.kept_level();
}

// Mutual CHAP that is configured is never reported as prohibited, and as required when its level cannot be read.
IMA_VMW_CHAP_TYPE mutual_chap_type(Node login_options)
{
    // A walk of its own, at the same tag, keeps a failed read of the level from failing the call
    // that asked. The failure shows only as the answer below.
    Walk probe;
    const Text text = Authentication(probe.at(login_options.tag())).level();
    if (!probe.ok())
        return IMA_VMW_CHAP_REQUIRED;
    // The prohibited row is left out of the search, so that level text, like an unknown one, finds
    // no row and ends as discouraged.
    const ChapLevel* const level =
        find_level([&](const ChapLevel& row) { return text.is(row.text) && row.chap_type != IMA_VMW_CHAP_PROHIBITED; });
    return level ? level->chap_type : IMA_VMW_CHAP_TYPE{IMA_VMW_CHAP_DISCOURAGED};
}

// Adds the mutual direction to CHAP that is already configured.
void add_mutual(const char* caller, const Object& object, const ChapRecord& record)
{
    // Runs before the mode is looked at, so a secret of the wrong length is refused even where
    // there is no CHAP to add to.
    require_plain_secret(caller, object, record, SecretOf::initiator);
    const Authentication authentication(object.login_options());
    // There must be a one-way direction to build on, and the record must not ask for prohibited.
    // Otherwise none of the record's credentials are passed on.
    if (authentication.mode() == ChapMode::none || chap_type_in(record) == IMA_VMW_CHAP_PROHIBITED)
        return authentication.configure_nothing();

    const Credentials given = given_credentials(object, record);
    // The one-way credentials are read back and passed along with the new ones, since
    // configure_mutual takes both directions at once.
    const Credentials target = authentication.credentials(one_way_direction);
    authentication.configure_mutual(given, target, level_for(authentication, record));
}

Credentials completed_with_defaults(Walk& walk, const Credentials& present)
{
    // With both parts present the defaults file is not read at all, so a file that cannot be read
    // does no harm here.
    if (!present.name.empty() && !present.secret.empty())
        return present;
    const Credentials defaults = default_credentials(walk, one_way_direction);
    // Each part is filled on its own: a present name with an empty secret keeps the name and takes
    // the default secret.
    return {present.name.empty() ? defaults.name : present.name,
            present.secret.empty() ? defaults.secret : present.secret};
}

// The guard of the calls that begin by reading the mode: `steps(object, authentication, mode)`.
template <typename Steps>
IMA_STATUS with_chap(const IMA_OID& oid, ObjectTypes accepted, Steps steps)
{
    // The mode is read before the steps run, also for those that ignore it. The Authentication
    // lives inside this lambda, so steps must not keep a reference to it.
    return with_object(oid, accepted, [&](const Object& object) {
        const Authentication authentication(object.login_options());
        steps(object, authentication, authentication.mode());
    });
}

} // namespace

IMA_STATUS IMA_GetInitiatorAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_INITIATOR_AUTHPARMS* parms)
{
    // The method is tested first, so a call refused for its method leaves the caller's record
    // untouched. The clearing also gives report the zeroed fields it needs.
    if (method != IMA_AUTHMETHOD_CHAP || !clear(parms))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, with_login_options, [&](const Object& object) {
        const Authentication authentication(object.login_options());
        // With CHAP off, and with mutual CHAP too, nothing is filled in and the record stays
        // cleared.
        if (authentication.mode() == ChapMode::one_way)
            report(parms->chapParms, authentication.credentials(one_way_direction), open_limits);
    });
}

IMA_STATUS IMA_GetInitiatorLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_INITIATOR_AUTHPARMS* parms,
                                          IMA_BOOL* enabled)
{
    // Both other arguments are tested before the record is cleared.
    if (method != IMA_AUTHMETHOD_CHAP || !enabled || !clear(parms))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, with_local_parameters, [&](const Object& object) {
        // Reads the settings in force, while the setters below work on the object's login options.
        const Authentication authentication = Authentication::in_force(object);
        *enabled = authentication.mode() != ChapMode::none;
        // The record stays cleared when CHAP is off; the flag alone tells the caller.
        if (!*enabled)
            return;

        // This call reports the room of a text for its length.
        report(parms->chapParms, authentication.credentials(one_way_direction), local_limits);
        // Has to follow report, which stores the real lengths in these two members.
        parms->chapParms.nameLength = Text::size;
        parms->chapParms.challengeSecretLength = Text::size;
    });
}

IMA_STATUS IMA_SetInitiatorAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_INITIATOR_AUTHPARMS* parms)
{
    // Admits both no authentication and CHAP, unlike the calls that insist on CHAP.
    if (!parms || method > IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_chap(oid, type::lhba, [&](Node object, const Authentication& authentication, ChapMode) {
        // Succeeds without a change: asking for no method does not switch CHAP off here.
        if (method == IMA_AUTHMETHOD_NONE)
            return;
        const Credentials given = given_credentials(object, parms->chapParms);
        // The secret has not been through require_plain_secret, and the level is not taken from
        // the record.
        authentication.configure_one_way(given, authentication.kept_level());
    });
}

IMA_STATUS IMA_VMW_SetInitiatorAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_INITIATOR_AUTHPARMS* parms)
{
    if (!parms || method > IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    // Taken outside the lambda, where __func__ would name the lambda's own operator() instead of
    // this call.
    const char* const caller = __func__;
    return with_chap(oid, with_login_options, [&](Node object, const Authentication& authentication, ChapMode) {
        const ChapRecord& record = parms->chapParms;
        // The type in the record decides, not the method: a prohibited type switches CHAP off even
        // when the method is CHAP. It comes before the secret test, so switching off needs no
        // valid secret.
        if (chap_type_in(record) == IMA_VMW_CHAP_PROHIBITED)
            return authentication.switch_off();
        require_plain_secret(caller, object, record, SecretOf::target);
        const Credentials given = given_credentials(object, record);
        authentication.configure_one_way(given, level_for(authentication, record));
    });
}

IMA_STATUS IMA_SetInitiatorLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_INITIATOR_AUTHPARMS* parms,
                                          IMA_BOOL enabled)
{
    // The record is required even when the call only switches CHAP off and does not read it.
    if (!parms || method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    const char* const caller = __func__;
    return with_chap(oid, with_local_parameters, [&](Node object, const Authentication& authentication, ChapMode) {
        if (!enabled)
            return authentication.switch_off();
        // Comes before the configure step, so that a refusal is already noted on the object by
        // then.
        require_plain_secret(caller, object, parms->chapParms, SecretOf::target);
        const Credentials given = given_credentials(object, parms->chapParms);
        authentication.configure_one_way(given, authentication.kept_level(level_required));
    });
}

IMA_STATUS IMA_GetLhbaMutualAuthParmsList(IMA_OID oid, IMA_AUTHMETHOD method, IMA_TARGET_AUTHPARMS_LIST** list)
{
    if (!list || method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_chap(oid, type::lhba, [&](Node object, const Authentication& authentication, ChapMode) {
        // The block owns the list until release below. If reading the credentials fails, the
        // caller's pointer is not written and the block goes away with this scope.
        Block<IMA_TARGET_AUTHPARMS_LIST> block = allocate<IMA_TARGET_AUTHPARMS_LIST>();
        if (!block)
            return object.note(IMA_ERROR_INVALID_PARAMETER);
        // The list has one entry whatever the mode, as the mode is not consulted.
        block->authparmsCount = 1;
        report(block->authparms[0].chapParms, authentication.credentials(mutual_direction), open_limits);
        if (object.ok())
            *list = block.release();
    });
}

IMA_STATUS IMA_GetMutualLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_TARGET_AUTHPARMS* parms)
{
    if (method != IMA_AUTHMETHOD_CHAP || !clear(parms))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, with_local_parameters, [&](const Object& object) {
        // Reported without a look at the mode, so the call itself does not tell whether mutual
        // CHAP is on.
        report(parms->chapParms, Authentication(object.login_options()).credentials(mutual_direction), mutual_limits);
    });
}

IMA_STATUS IMA_VMW_GetMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_INITIATOR_AUTHPARMS* parms)
{
    if (method != IMA_AUTHMETHOD_CHAP || !clear(parms))
        return IMA_ERROR_INVALID_PARAMETER;
    return with_chap(oid, with_login_options,
                     [&](const Object& object, const Authentication& authentication, ChapMode mode) {
                         // Unless CHAP is mutual, the type is the one thing set; names, secrets
                         // and limits stay zero.
                         if (mode != ChapMode::mutual)
                             return set_chap_type(parms->chapParms, IMA_VMW_CHAP_PROHIBITED);
                         report(parms->chapParms, authentication.credentials(mutual_direction), mutual_limits);
                         // Adds the type beside what report filled in, as report does not touch
                         // the reserved bytes.
                         set_chap_type(parms->chapParms, mutual_chap_type(object.login_options()));
                     });
}

IMA_STATUS IMA_AddLhbaMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_TARGET_AUTHPARMS* parms)
{
    if (!parms || method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    const char* const caller = __func__;
    // The type in this record counts too: with a prohibited one, add_mutual configures nothing.
    return with_object(oid, type::lhba, [&](const Object& object) { add_mutual(caller, object, parms->chapParms); });
}

IMA_STATUS IMA_VMW_SetMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_INITIATOR_AUTHPARMS* parms)
{
    if (!parms || method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    const char* const caller = __func__;
    return with_object(oid, with_login_options, [&](const Object& object) {
        // A prohibited type is passed over in silence: no change is made and no error is noted,
        // and the secret is not tested either.
        if (chap_type_in(parms->chapParms) != IMA_VMW_CHAP_PROHIBITED)
            add_mutual(caller, object, parms->chapParms);
    });
}

IMA_STATUS IMA_SetMutualLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_TARGET_AUTHPARMS* parms,
                                       IMA_BOOL mutualAuthEnabled)
{
    if (!parms || method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_chap(oid, with_local_parameters, [&](Node object, const Authentication& authentication, ChapMode mode) {
        // Switches off the one-way direction as well, not just the mutual one.
        if (!mutualAuthEnabled)
            return authentication.switch_off();
        // Only the room for the texts is tested here; the 12 to 16 characters of
        // require_plain_secret are not.
        const Credentials given = given_credentials(object, parms->chapParms);
        // Mutual CHAP needs a one-way direction too. With CHAP off there is none to keep, so its
        // credentials come from the defaults and the level is set to required.
        if (mode == ChapMode::none)
            return authentication.configure_mutual(given, default_credentials(object.walk(), one_way_direction),
                                                   level_required);
        // From one-way or mutual CHAP, the one-way credentials and the level are read back and
        // kept; only the mutual credentials are new.
        const Credentials target = authentication.credentials(one_way_direction);
        authentication.configure_mutual(given, target, authentication.level());
    });
}

// Takes no credentials from the caller: what the object lacks comes from the defaults.
IMA_STATUS IMA_SetMutualLocalAuth(IMA_OID oid, IMA_AUTHMETHOD method, IMA_BOOL enable)
{
    if (method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_chap(oid, with_local_parameters, [&](Node object, const Authentication& authentication, ChapMode mode) {
        if (!enable)
            return authentication.switch_off();
        // Credentials that are already in place for both directions are not replaced by defaults.
        if (mode == ChapMode::mutual)
            return authentication.configure_nothing();

        // With CHAP off this is empty, so completed_with_defaults then takes both the name and the
        // secret from the defaults.
        const Credentials present =
            mode == ChapMode::one_way ? authentication.credentials(one_way_direction) : Credentials{};
        const Credentials target = completed_with_defaults(object.walk(), present);
        // The defaults are read anew for this direction, under its own key. If the file sets no
        // secrets, each direction gets its own random one, while the name is the same default for
        // both.
        const Credentials initiator = default_credentials(object.walk(), mutual_direction);
        authentication.configure_mutual(initiator, target, authentication.kept_level(level_required));
    });
}

// Switches CHAP off altogether, the one-way part too.
IMA_STATUS IMA_RemoveLhbaMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_TARGET_AUTHPARMS* parms)
{
    // The record must be there, but its content is not used to choose what is removed.
    if (!parms || method != IMA_AUTHMETHOD_CHAP)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba,
                       [](const Object& object) { Authentication(object.login_options()).switch_off(); });
}

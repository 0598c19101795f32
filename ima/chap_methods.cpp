// The lists of authentication methods, which stand for the levels of CHAP.
#include "ima/chap.h"

#include <algorithm>

using namespace ima;

namespace {

// get_supported hands out a prefix of this array, and is_sized_list takes its size as the longest
// list a caller may set.
constexpr IMA_AUTHMETHOD supported_methods[] = {IMA_AUTHMETHOD_NONE, IMA_AUTHMETHOD_CHAP};

IMA_STATUS get_supported(const IMA_OID& oid, ObjectTypes accepted, IMA_BOOL settable, IMA_UINT* count,
                         IMA_AUTHMETHOD* methods)
{
    // Tested before the object is looked at, so a null pointer gets this answer whatever the OID.
    if (!count || !methods)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, accepted, [&](Node object) {
        // The flag is only tested for being a boolean; either value yields the same list.
        if (!is_boolean(settable))
            return object.note(IMA_ERROR_INVALID_PARAMETER);
        *count = std::min<IMA_UINT>(*count, std::size(supported_methods));
        // The count goes in as the room in the caller's array and comes out as the number copied:
        // 5 becomes 2, while 1 stays 1 and yields just the first method.
        std::copy_n(supported_methods, *count, methods);
    });
}

// The incoming count is not read here, so the array must have room for the whole method list of a
// level.
IMA_STATUS get_in_use(const IMA_OID& oid, ObjectTypes accepted, IMA_UINT* count, IMA_AUTHMETHOD* methods)
{
    if (!count || !methods)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, accepted, [&](const Object& object) {
        // A session has a method, but no level of its own.
        const ChapMode mode = Authentication::in_force(object).mode();
        const Text configured = Authentication(object.login_options()).level();
        const Text text = mode == ChapMode::none ? level_prohibited : configured;

        // Null when the text matches no row. Then, as after a failure noted on the object, both
        // outputs stay as the caller left them.
        const ChapLevel* const level = find_level([&](const ChapLevel& row) { return text.is(row.text); });
        if (object.ok() && level) {
            *count = level->method_count;
            std::ranges::copy(level->method_list(), methods);
        }
    });
}

// With two supported methods, a count of 1 or 2 passes, and 0 or 3 does not. It has to run before
// a span is built from the pointer and the count.
bool is_sized_list(IMA_UINT count, const IMA_AUTHMETHOD* methods)
{
    return methods && count > 0 && count <= std::size(supported_methods);
}

// Null for a list with an unknown or a repeated method.
const ChapLevel* level_of_list(std::span<const IMA_AUTHMETHOD> methods)
{
    // The comparison goes element by element, so a list matches only in the order in which its row
    // holds the methods.
    return find_level([&](const ChapLevel& row) { return std::ranges::equal(row.method_list(), methods); });
}

// Whether a prohibited level is still carried out on an object whose CHAP is off already.
enum class WhenOff { do_nothing, switch_off_again };

// Brings the object to the level while keeping the credentials it has. Default ones come in only
// when CHAP was off and is to be switched on.
void set_level(const Object& object, const ChapLevel& level, WhenOff when_off)
{
    const Authentication authentication(object.login_options());
    const ChapMode mode = authentication.mode();

    if (level.chap_type == IMA_VMW_CHAP_PROHIBITED) {
        if (mode != ChapMode::none || when_off == WhenOff::switch_off_again)
            authentication.switch_off();
    } else if (mode == ChapMode::none) {
        authentication.configure_one_way(default_credentials(object.walk(), one_way_direction), level.text);
    } else if (mode == ChapMode::one_way) {
        // The present credentials are read back and passed in again, so that only the level
        // changes.
        authentication.configure_one_way(authentication.credentials(one_way_direction), level.text);
    } else {
        // With mutual CHAP in place, neither the requested level nor any credentials are passed
        // on.
        authentication.configure_nothing("");
    }
}

} // namespace

IMA_STATUS IMA_GetSupportedAuthMethods(IMA_OID oid, IMA_BOOL getSettableMethods, IMA_UINT* pMethodCount,
                                       IMA_AUTHMETHOD* pMethodList)
{
    return get_supported(oid, type::lhba, getSettableMethods, pMethodCount, pMethodList);
}

IMA_STATUS IMA_VMW_GetSupportedAuthMethods(IMA_OID oid, IMA_BOOL getSettableMethods, IMA_UINT* pMethodCount,
                                           IMA_AUTHMETHOD* pMethodList)
{
    return get_supported(oid, with_login_options, getSettableMethods, pMethodCount, pMethodList);
}

IMA_STATUS IMA_GetInUseInitiatorAuthMethods(IMA_OID oid, IMA_UINT* pMethodCount, IMA_AUTHMETHOD* pMethodList)
{
    return get_in_use(oid, type::lhba, pMethodCount, pMethodList);
}

IMA_STATUS IMA_VMW_GetInUseInitiatorLocalAuthMethods(IMA_OID oid, IMA_UINT* pMethodCount, IMA_AUTHMETHOD* pMethodList)
{
    return get_in_use(oid, with_login_options, pMethodCount, pMethodList);
}

IMA_STATUS IMA_SetInitiatorAuthMethods(IMA_OID oid, IMA_UINT count, const IMA_AUTHMETHOD* methods)
{
    // The size test comes first in the condition, so level_of_list never sees a null pointer or a
    // count out of range.
    const ChapLevel* const level = is_sized_list(count, methods) ? level_of_list({methods, count}) : nullptr;
    if (!level)
        return IMA_ERROR_INVALID_PARAMETER;
    return with_object(oid, type::lhba, [&](const Object& object) { set_level(object, *level, WhenOff::do_nothing); });
}

IMA_STATUS IMA_VMW_SetInitiatorAuthMethods(IMA_OID oid, IMA_UINT count, const IMA_AUTHMETHOD* methods)
{
    if (!is_sized_list(count, methods))
        return IMA_ERROR_INVALID_PARAMETER;
    // A list of valid size that matches no level is noted on the object here, whereas
    // IMA_SetInitiatorAuthMethods refuses it before it calls with_object.
    return with_object(oid, with_login_options, [&](const Object& object) {
        if (const ChapLevel* const level = level_of_list({methods, count}))
            set_level(object, *level, WhenOff::switch_off_again);
        else
            object.note(IMA_ERROR_INVALID_PARAMETER);
    });
}

IMA_STATUS IMA_VMW_GetSupportedMutualAuthMethods(IMA_OID, IMA_UINT, IMA_UINT*, IMA_AUTHMETHOD*)
{
    // The arguments are not looked at, so even null pointers get this answer.
    return IMA_ERROR_NOT_SUPPORTED;
}

IMA_STATUS IMA_VMW_SetMutualAuthMethods(IMA_OID, IMA_UINT, const IMA_AUTHMETHOD*)
{
    return IMA_ERROR_NOT_SUPPORTED;
}

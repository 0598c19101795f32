// The Authentication group of a logical HBA, a target or a discovery address, and the levels of CHAP.
//
// The model names a direction after the side that checks it: what the initiator presents is the target's name and
// secret. The IMA interface calls those same credentials the initiator's.
#pragma once

#include "ima/chap_defaults.h"
#include "ima/objects.h"

namespace ima {

struct ChapLevel {
    const char* text;
    IMA_VMW_CHAP_TYPE chap_type;
    IMA_UINT method_count;
    IMA_AUTHMETHOD methods[2];

    std::span<const IMA_AUTHMETHOD> method_list() const { return {methods, method_count}; }
};

inline constexpr char level_prohibited[] = "Prohibited";
inline constexpr char level_required[] = "Required";

inline constexpr ChapLevel chap_levels[] = {
    {level_prohibited, IMA_VMW_CHAP_PROHIBITED, 1, {IMA_AUTHMETHOD_NONE}},
    {"Discouraged", IMA_VMW_CHAP_DISCOURAGED, 2, {IMA_AUTHMETHOD_NONE, IMA_AUTHMETHOD_CHAP}},
    {"Preferred", IMA_VMW_CHAP_PREFERRED, 2, {IMA_AUTHMETHOD_CHAP, IMA_AUTHMETHOD_NONE}},
    {level_required, IMA_VMW_CHAP_REQUIRED, 1, {IMA_AUTHMETHOD_CHAP}},
};

// The first level that `matches`, or null.
template <typename Predicate>
const ChapLevel* find_level(Predicate matches)
{
    for (const ChapLevel& level : chap_levels)
        if (matches(level))
            return &level;
    return nullptr;
}

enum class ChapMode { none, one_way, mutual };

class Authentication {
public:
    explicit Authentication(Node login_options) : group_(login_options.group("Authentication")) {}

    // For a target, the group of its first session on any of its portals, and only failing that the target's own.
    static Authentication in_force(const Object& object);

    ChapMode mode() const;
    Text level() const { return GetKovaPropertyVal(group_, "CHAPParam"); }
    Credentials credentials(const Direction& direction) const;

    // ConfigureCHAP prohibits CHAP when it is given no level, so a call that names none must repeat the present one.
    // It does not take "Prohibited" itself; `if_prohibited` goes in its place.
    Text kept_level(const char* if_prohibited = absent) const;

    void configure_one_way(const Credentials& target, Slot level) const;
    void configure_mutual(const Credentials& initiator, const Credentials& target, Slot level) const;
    void switch_off() const { group_.command("DeleteCHAP").run(); }

    // For a change that the present mode does not allow. The command refuses it, and so sets the last status.
    void configure_nothing(Slot each = absent) const;

private:
    Node group_;
};

} // namespace ima

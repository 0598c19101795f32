// ISID qualifiers: the part of a session's identifier that the initiator picks, and keeps unique over all adapters.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/targets.h"

inline constexpr Reason qualifier_in_use{
    KOVA_STATUS_ISID_ALREADY_IN_USE,
    "A session already exists with the given ISID Qualifier. Please provide a different ISID Qualifier."};

// A session's ISIDQualifier is hexadecimal, without a prefix.
inline uint16_t parse_qualifier(std::string_view property_value)
{
    return static_cast<uint16_t>(leading_number(property_value, 16));
}

// Whether any session in the model has it.
bool check_for_isid_existence(uint16_t qualifier);

// The lowest that is free for a new login to the target's portal: no session of the model has it, and the firmware
// holds it for no session of the target at the portal now, whichever process or tool made that. None when the
// firmware's sessions cannot be read, with the reason in the last status.
std::optional<uint16_t> generate_isid_qualifier(node* target, const Destination& portal);

struct IsidChoice {
    uint16_t qualifier;
    node* reused_session = nullptr; // a closed one on the same portal, whose qualifier this is
};

// The qualifier of a login to a portal under an initiator name. `given` is the client's wish, or empty. A closed
// session is taken over only when it is that login's own. The firmware's sessions of the target are read now, whichever
// process or tool made them: a qualifier that it holds for the portal, under any initiator name, is refused when given
// and passed over when generated. None when they cannot be read, with the reason in the last status.
std::optional<IsidChoice> KOVA_get_isid(node* target, const char* given, const Destination& portal,
                                        std::string_view initiator_name);

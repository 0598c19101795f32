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

// The lowest that is free.
uint16_t generate_isid_qualifier();

struct IsidChoice {
    uint16_t qualifier;
    node* reused_session = nullptr; // a closed one on the same portal, whose qualifier this is
};

// The qualifier of a login to a portal. `given` is the client's wish, or empty.
std::optional<IsidChoice> KOVA_get_isid(node* target, const char* given, const Destination& portal);

// What each adapter will boot with, as its firmware last told this library or as the library last chose. A choice that
// cannot be recorded is taken back by sending the one before it again.
#pragma once

#include "kova/model.h"
#include "wire/functions.h"
#include "wire/ports.h"
#include "wire/profiles.h"

#include <optional>

struct NextChoices {
    std::optional<SET_ACTIVE_PROFILE_PARAMS> profile;
    std::optional<SET_RECONFIG_LINK_ID_PARAMS> link_config;
    std::optional<SET_ARI_SETTINGS> max_function_number;
};

// None for an adapter past the port tables.
NextChoices* next_choices_of(const node* adapter);

// What the firmware says it will boot with. A link configuration of 0 is one like the others, though it reads "N/A".
void remember_next_profile(const node* adapter, uint8_t id);
void remember_next_link_config(const node* adapter, uint8_t id);
void remember_next_max_function_number(const node* adapter, uint8_t number);

// The adapters are found anew at each start.
void forget_next_choices();

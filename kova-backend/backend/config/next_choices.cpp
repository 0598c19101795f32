#include "kova-backend/backend/config/next_choices.h"

#include "kova-backend/linux/ports.h"

#include <array>

namespace {

std::array<NextChoices, MAX_ADAPTERS> known;

} // namespace

NextChoices* next_choices_of(const node* adapter)
{
    const int number = instance_number(adapter);
    return is_adapter_number(number) ? &known[number] : nullptr;
}

void remember_next_profile(const node* adapter, uint8_t id)
{
    if (NextChoices* const next = next_choices_of(adapter))
        next->profile = SET_ACTIVE_PROFILE_PARAMS{{.active_profile_id = id}};
}

void remember_next_link_config(const node* adapter, uint8_t id)
{
    if (NextChoices* const next = next_choices_of(adapter))
        next->link_config = SET_RECONFIG_LINK_ID_PARAMS{{.next_link_config_id = id}};
}

void remember_next_max_function_number(const node* adapter, uint8_t number)
{
    if (NextChoices* const next = next_choices_of(adapter))
        next->max_function_number = SET_ARI_SETTINGS{{.next_max_pf_id = number}};
}

void forget_next_choices()
{
    known.fill({});
}

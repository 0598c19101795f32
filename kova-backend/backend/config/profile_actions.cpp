// The choices that shape an adapter at its next reset: its profile, link configuration and highest function number.
#include "kova-backend/hm_data/handlers/profile_actions.h"

#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/next_choices.h"
#include "kova-backend/backend/config/profile_save.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/ioctlinterface/functions.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr Reason profile_configured{
    KOVA_STATUS_ACTIVE_PROFILE_REBOOT,
    "Profile configured successfully. Please reboot your system for the changes to take effect."};
constexpr Reason cannot_set_profile{KOVA_STATUS_SET_ACTIVE_PROFILE,
                                    "Failed to set active profile. Please check kova2d.log file for more information."};
constexpr Reason factory_profile_unsupported{
    KOVA_STATUS_SET_FACT_PRO_CFG_NOT_SUPPORTED,
    "Setting factory profile default settings is not supported on this adapter."};
constexpr Reason factory_reset_unsupported{KOVA_STATUS_RESET_FACTORY_DEFAULTS_NOT_SUPPORTED,
                                           "Reset to factory defaults is not supported on this adapter."};
constexpr Reason factory_reset_failed{KOVA_STATUS_RESET_FACTORY_DEFAULTS_FAILED,
                                      "Failed to reset factory defaults on this adapter."};
constexpr Reason cannot_get_link_configs{
    KOVA_STATUS_GET_LINK_RECONFIG_FAILED,
    "Failed to get Link Reconfiguration information. Please check kova2d.log file for more information."};
constexpr Reason link_configs_unsupported{
    KOVA_STATUS_SET_FACTORY_LINK_CFG_NOT_SUPPORTED,
    "Setting factory Link configuration settings is not supported on this adapter."};
constexpr Reason cannot_set_link_config{
    KOVA_STATUS_SET_LINK_RECONFIG,
    "Failed to set Link Reconfiguration settings. Please check kova2d.log file for more information."};
constexpr Reason cannot_get_ari{KOVA_STATUS_GET_ARI_FAILED,
                                "Failed to get ARI settings. Please check kova2d.log file for more information."};
constexpr Reason ari_not_settable{
    KOVA_STATUS_SET_ARI_NOT_SUPPORTED,
    "Failed to SetMaxFunctionNumber. Because this comamnd is not supported on this adapter."};

// Each command here has at most one parameter.
constexpr size_t only_slot = 0;

// The commands declare 256 as allowed, but the firmware's field is a byte.
constexpr Bounds profile_id_bounds{0, UINT8_MAX};

// Sets the size of the answer buffer in KOVA_get_link_reconfig_details: the response up to its
// list, then room for 33 descriptors.
constexpr size_t max_link_configs = 33;
constexpr size_t link_configs_offset = offsetof(GET_RECONFIG_LINK_INFO_PARAMS, response.link_config_desc);

// Each asks the firmware what the adapter will boot with, and keeps it among the next choices.
void read_next_profile(node* adapter)
{
    // A failed read is silent and leaves the choice unset. That is the sign by which choose() sees
    // that there is nothing to go back to.
    GET_ACTIVE_PROFILE_PARAMS ids{};
    if (const std::optional<Address> to = reference_address(adapter);
        to && ioctl_get_active_profile(*to, ids) == KOVA_STATUS_SUCCESS)
        remember_next_profile(adapter, ids.response.next_active_profile_id);
}

void read_next_link_config(node* adapter)
{
    // With `keep` the call stops before it makes LinkConfig instances, but it still refreshes the
    // group's two ids and remembers the next one.
    KOVA_get_link_reconfig_details(adapter, LinkConfigs::keep);
}

void read_next_max_function_number(node* adapter)
{
    GET_ARI_SETTINGS_PARAMS ari{};
    if (const std::optional<Address> to = reference_address(adapter);
        to && ioctl_get_ari_settings(*to, ari) == KOVA_STATUS_SUCCESS)
        remember_next_max_function_number(adapter, ari.response.next_max_pf_id);
}

// Sends a choice, and shows the profile that comes of it. When the pending settings cannot be written anew, the earlier
// choice is sent again, so that the firmware, the records and the model all stay as they were. So a choice is sent only
// while the earlier one is known: the start may have failed to read it, and then it is read first.
template <typename Record>
KOVA_status_t choose(node* context, const Command<Record>& command, Record choice,
                     std::optional<Record> NextChoices::*earlier, void (*read_earlier)(node* adapter),
                     const Reason& refused)
{
    // The caller's member pointer picks the field of NextChoices that belongs to the command, so
    // one sequence serves the profile, the link configuration and the highest function number
    // alike.
    node* const adapter = adapter_of(context);
    const std::optional<Address> to = adapter_address(context);
    NextChoices* const next = next_choices_of(adapter);
    if (!to)
        return KOVA_STATUS_FAILURE;
    // An adapter without next choices skips this check. Its choice is sent all the same, but
    // cannot be taken back later.
    if (next && !(next->*earlier)) {
        read_earlier(adapter);
        if (!(next->*earlier)) {
            LOG_ERROR("The choice is not sent, since the one before it could not be read.");
            return fail(refused);
        }
    }
    // Copied before anything is sent, because the rebuild below remembers the profile id that the
    // firmware then reports. For a profile choice the field could by then hold the new value, and
    // taking back would send the new choice again.
    std::optional<Record> taken_back = next ? next->*earlier : std::nullopt;
    // A refusal ends here with nothing to undo, as neither the records nor the model have been
    // touched yet.
    if (or_fail(command(*to, choice), refused) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const Rebuilt rebuilt = rebuild_configured_profile(adapter);
    // Just a failed write of the records leads to taking back. After the other results the choice
    // stands and is remembered, even after `unread`, which is still reported as a failure because
    // the ports could not be shown. `partly` counts as success.
    if (rebuilt != Rebuilt::unrecorded) {
        if (next)
            next->*earlier = choice;
        return rebuilt == Rebuilt::unread ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
    }

    // When the earlier choice is unknown or refused this time, the new one is what the firmware
    // still holds, so it is remembered as the one to go back to next time.
    if (taken_back && command(*to, *taken_back) == KOVA_STATUS_SUCCESS) {
        LOG_ERROR("The choice is taken back, since the pending settings could not be written.");
    } else {
        LOG_ERROR("The choice stays in the firmware, though the pending settings could not be written.");
        if (next)
            next->*earlier = choice;
    }
    // The first rebuild has filled the model from the new choice. This one fills it from what the
    // firmware holds now, and `keep` leaves the records alone, as writing them has just failed.
    rebuild_configured_profile(adapter, PendingSettings::keep);
    return fail(refused);
}

// Turns plain success into the status that asks for a reboot; other results pass through, so the
// reason set by choose() is not replaced.
KOVA_status_t ask_for_reboot(KOVA_status_t status)
{
    return status == KOVA_STATUS_SUCCESS ? succeed_with(profile_configured) : status;
}

// Without an id it chooses the factory's.
KOVA_status_t choose_link_config(node* context, const Arguments& arguments)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    if (!features_of(context).profiles)
        return fail(link_configs_unsupported);
    // The factory path counts on getting a number for an absent argument as well. No number means
    // failure, and nothing is sent.
    const std::optional<int32_t> id = arguments.number(only_slot);
    if (!id)
        return KOVA_STATUS_FAILURE;
    // An argument of 3 sends id 3 with `fd` false; no argument sends `fd` true, which makes the
    // firmware take its default.
    return choose(context, ioctl_set_link_reconfig,
                  {{.next_link_config_id = static_cast<uint8_t>(*id), .fd = !arguments.given(only_slot)}},
                  &NextChoices::link_config, read_next_link_config, cannot_set_link_config);
}

// Id 0 stands for no link configuration: 0 gives the not-applicable text, 5 gives "5".
Value link_config_text(uint8_t id)
{
    return id == 0 ? Value(not_applicable) : decimal(id);
}

using AriSettings = decltype(GET_ARI_SETTINGS_PARAMS::response);

// The three ARI properties share this path and differ only in `text_of`, which picks the field to
// show from one and the same answer. It is called only after a successful read.
KOVA_status_t get_ari_property(node* property, char* value, Value (*text_of)(const AriSettings&))
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const ChipType chip = get_tw_type(property);
    const std::optional<Address> to = adapter_address(property);
    // An undetermined chip is a failure rather than "not applicable", since its features cannot be
    // told.
    if (chip == chip_undetermined || !to)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).profiles)
        return publish(property, value, not_applicable);

    GET_ARI_SETTINGS_PARAMS ari{};
    const KOVA_status_t status = ioctl_get_ari_settings(*to, ari);
    // Firmware that does not know the command has no such setting to show, so this is an answer
    // and not an error.
    if (status == KOVA_STATUS_INVALID_OPCODE)
        return publish(property, value, not_applicable);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_ari);
    // Done for whichever property is read, so that choose() has a recent value to go back to.
    remember_next_max_function_number(adapter_of(property), ari.response.next_max_pf_id);
    return publish(property, value, text_of(ari.response));
}

} // namespace

KOVA_status_t handle_RebootRequired(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const std::optional<Address> to = adapter_address(property);
    // There are three outcomes: needed, not needed and unknown. Unknown, or no address to ask, is
    // a failure and publishes nothing.
    const std::optional<bool> needed = to ? is_reset_needed(*to) : std::nullopt;
    return needed ? publish(property, value, yes_text(*needed)) : KOVA_STATUS_FAILURE;
}

KOVA_status_t do_SetProfileId(node* context, node* command, Params params)
{
    const ChipType chip = get_tw_type(context);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).profiles)
        return fail(command_unsupported);
    // The bounds make the cast to a byte below lossless: 255 passes, while 256, which would turn
    // into 0, is refused here.
    const std::optional<int32_t> id = read_number(Arguments(command, params).text(only_slot), profile_id_bounds);
    if (!id)
        return KOVA_STATUS_FAILURE;
    return ask_for_reboot(choose(context, ioctl_set_active_profile, {{.active_profile_id = static_cast<uint8_t>(*id)}},
                                 &NextChoices::profile, read_next_profile, cannot_set_profile));
}

KOVA_status_t do_SetFactoryDefaults(node* context, node*, Params)
{
    const ChipType chip = get_tw_type(context);
    if (!features_of(chip).profiles)
        return fail(factory_profile_unsupported);
    if (vm_flag)
        return refuse_in_virtual_function();
    if (!reference_function(context))
        return KOVA_STATUS_FAILURE;
    // A chip can have profiles and still lack this command, so this second test narrows the first
    // one down to a single chip type.
    if (chip != chip_orvale)
        return fail(factory_profile_unsupported);

    // The record carries the flag and no id. choose() remembers it in this form, so taking back a
    // later choice sends the factory flag again, not the id that came of it.
    if (choose(context, ioctl_set_active_profile, {{.factory_default = true}}, &NextChoices::profile, read_next_profile,
               cannot_set_profile) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // Comes after the choice has been accepted, so a refused one leaves the virtual addresses as
    // they are.
    if (node* const adapter = adapter_of(context); KOVA_DetermineIfCorvelSystem(adapter) == KOVA_STATUS_SUCCESS)
        reset_virtual_addresses(adapter, FirstFunctions::reset);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_ResetFactoryDefaults(node* adapter, node* command, Params params)
{
    const ChipType chip = get_tw_type(adapter);
    const std::optional<Address> to = reference_address(adapter);
    if (chip == chip_undetermined || !to)
        return KOVA_STATUS_FAILURE;
    if (is_tidewell(chip))
        return fail(factory_reset_unsupported);

    const Arguments arguments(command, params);
    // The default text "0" lets a missing id pass the same parsing. Whether it was given is asked
    // separately below, because 0 is a valid id too.
    const std::optional<int32_t> id = read_number(arguments.text(only_slot, "0"), profile_id_bounds);
    if (!id)
        return KOVA_STATUS_FAILURE;
    // An argument of "4" resets profile 4 alone; without an argument the id is 0 and the whole
    // adapter is reset.
    SET_FACTORY_PROFILE_CONFIG_PARAMS_V1 reset{
        {static_cast<uint8_t>(*id), arguments.given(only_slot) ? factory_reset_profile : factory_reset_all}};

    // Firmware that has made the change always asks for a reboot.
    if (ioctl_set_factory_profile_config_v1(*to, reset) != KOVA_STATUS_REBOOT_REQUIRED)
        return fail(factory_reset_failed);
    return succeed_with(reboot_immediately);
}

// Reads the link configurations once and uses the answer three ways: for the group's two ids, for
// the remembered next choice and, unless told to keep the instances, for one LinkConfig node per
// offered configuration.
KOVA_status_t KOVA_get_link_reconfig_details(node* adapter, LinkConfigs instances)
{
    node* const group = find_group(adapter, "LinkReconfiguration");
    if (!group)
        return KOVA_STATUS_FAILURE;
    // The property gets a text to show, yet the result is a failure, so callers must not take a
    // failure to mean that the group was left untouched.
    if (!features_of(adapter).profiles) {
        set_cached(group, "ActiveLinkConfigID", not_applicable);
        return KOVA_STATUS_FAILURE;
    }
    const std::optional<Address> to = reference_address(adapter);
    if (!to)
        return KOVA_STATUS_FAILURE;

    Payload<GET_RECONFIG_LINK_INFO_PARAMS> answer(link_configs_offset + max_link_configs * sizeof(LINK_CONFIG_DESC));
    if (!answer)
        return fail(insufficient_buffer);
    if (ioctl_get_link_reconfig(*to, answer) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_link_configs);
    set_cached(group, {{"ActiveLinkConfigID", link_config_text(answer->response.active_link_config_id)},
                       {"ConfiguredLinkConfigID", link_config_text(answer->response.next_link_config_id)}});
    // Stands before the early return, since read_next_link_config relies on it while asking to
    // keep the instances.
    remember_next_link_config(adapter, answer->response.next_link_config_id);
    if (instances == LinkConfigs::keep)
        return KOVA_STATUS_SUCCESS;

    // The list gets the buffer as well as the firmware's count. Nothing here removes the nodes of
    // an earlier call, so a mere refresh should pass `keep`.
    for (const LINK_CONFIG_DESC& offered : CountedList<LINK_CONFIG_DESC>(
             answer.bytes(), link_configs_offset, answer->response.link_config_descriptor_count)) {
        node* const link_config = initialize_LinkConfig(group);
        if (!link_config)
            return KOVA_STATUS_FAILURE;
        set_cached(link_config, {{"LinkConfigID", decimal(offered.link_config_id)},
                                 {"LinkConfigDescription", fixed_text(offered.link_config_desc_string)}});
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_ConfiguredLinkConfigID(node* property, char* value, int)
{
    if (!features_of(property).profiles)
        return publish(property, value, not_applicable);
    // The refresh stores the new id in the group, and its status decides what becomes of the
    // property, so the value comes from the firmware at each request.
    return publish_after(KOVA_get_link_reconfig_details(adapter_of(property), LinkConfigs::keep), property, value);
}

KOVA_status_t do_SetLinkConfigFactoryDefaults(node* context, node* command, Params)
{
    // Null parameters make the argument count as not given, and that is what selects the factory's
    // configuration in choose_link_config.
    return choose_link_config(context, Arguments(command, nullptr));
}

KOVA_status_t do_SetLinkConfigID(node* context, node* command, Params params)
{
    return choose_link_config(context, Arguments(command, params));
}

KOVA_status_t handle_IPLMaxFunctionNumber(node* property, char* value, int)
{
    return get_ari_property(property, value, [](const AriSettings& ari) { return decimal(ari.max_pf_id); });
}

KOVA_status_t handle_SettableMaxFunctionNumber(node* property, char* value, int)
{
    return get_ari_property(property, value, [](const AriSettings& ari) { return Value(yes_text(ari.cari)); });
}

KOVA_status_t handle_MaxFunctionNumber(node* property, char* value, int)
{
    return get_ari_property(property, value, [](const AriSettings& ari) { return decimal(ari.next_max_pf_id); });
}

KOVA_status_t do_SetMaxFunctionNumber(node* context, node* command, Params params)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    if (!features_of(context).profiles)
        return fail(ari_not_settable);
    // Looks at the cached text and asks the firmware nothing. Just "No" stops the command; with
    // another text it goes on, and the firmware decides.
    if (equal_caseless(cached_value(context, "SettableMaxFunctionNumber"), "No"))
        return fail(ari_not_settable);

    const Arguments arguments(command, params);
    const std::optional<int32_t> number = arguments.number(only_slot);
    if (!number)
        return KOVA_STATUS_FAILURE;
    // Two values are allowed, the highest function numbers with and without ARI. The test is
    // skipped when no number was given, as the firmware's default is then asked for and the number
    // has no say.
    if (arguments.given(only_slot) && *number != max_pf_without_ari && *number != max_pf_with_ari)
        return fail(KOVA_STATUS_INVALID_VALUE, "Invalid Value.");
    return ask_for_reboot(choose(context, ioctl_set_ari_settings,
                                 {{.next_max_pf_id = static_cast<uint8_t>(*number), .fd = !arguments.given(only_slot)}},
                                 &NextChoices::max_function_number, read_next_max_function_number, cannot_get_ari));
}

/*
 * Lets a driver read and choose two settings that take effect at the next boot: the link
 * configuration and the highest function number. Each has a factory, an active and a next value. A
 * set command changes only the next one, and reboot makes it active. Until then, the get commands
 * show the two side by side.
 */
#include "sim/firmware/boot_choices.h"

#include "wire/ports.h"

namespace sim {
namespace {

const TopicRegistration<BootChoices> registration;

} // namespace

BootChoices::BootChoices(Firmware& firmware)
{
    // Other chips get no handlers from this topic.
    if (firmware.chip() != ChipKind::orvale)
        return;
    firmware.handle(op::common::get_link_reconfig, this, &BootChoices::get_link_configs);
    firmware.handle(op::common::set_link_reconfig, this, &BootChoices::set_link_config);
    firmware.handle(op::common::get_ari_settings, this, &BootChoices::get_ari);
    firmware.handle(op::common::set_ari_settings, this, &BootChoices::set_ari);
}

void BootChoices::reboot()
{
    for (Choice* choice : {&link_config, &max_function_number})
        choice->active = choice->next;
}

Status BootChoices::get_link_configs(Command& command) const
{
    Bytes answer;
    append(answer, GET_RECONFIG_LINK_INFO_PARAMS{{.active_link_config_id = link_config.active,
                                                  .next_link_config_id = link_config.next,
                                                  .link_config_descriptor_count = uint32_t(link_configs.size())}});
    // The parameters are declared with one descriptor at their end. It is cut off so that the real
    // ones follow the counts directly; with three configurations the reply has exactly three
    // descriptors.
    answer.resize(answer.size() - sizeof(LINK_CONFIG_DESC));
    for (const auto& [id, description] : link_configs) {
        LINK_CONFIG_DESC entry{.link_config_id = id};
        set_text(entry.link_config_desc_string, description);
        append(answer, entry);
    }
    return command.reply_bytes(answer);
}

Status BootChoices::set_link_config(Command& command)
{
    const auto request = command.read<SET_RECONFIG_LINK_ID_PARAMS>().request;
    // The factory flag wins over any id in the request. The factory id is also looked up in the
    // table, so it has to be listed there to be accepted.
    const uint8_t id = request.fd ? link_config.factory : uint8_t(request.next_link_config_id);
    return link_configs.contains(id) ? choose(link_config, id) : illegal_field;
}

Status BootChoices::get_ari(Command& command) const
{
    // The plain maximum is the factory value, not the one in force, which has a field of its own.
    return command.reply(GET_ARI_SETTINGS_PARAMS{.response = {.next_max_pf_id = max_function_number.next,
                                                              .max_pf_id = max_function_number.factory,
                                                              .active_max_pf_id = max_function_number.active,
                                                              .cari = ari_settable}});
}

Status BootChoices::set_ari(Command& command)
{
    if (!ari_settable)
        return not_supported;
    const auto request = command.read<SET_ARI_SETTINGS>().request;
    const uint8_t number = request.fd ? max_function_number.factory : uint8_t(request.next_max_pf_id);
    // Just two limits exist, with and without ARI; a number between them is refused and the
    // earlier choice stands.
    return number == max_pf_without_ari || number == max_pf_with_ari ? choose(max_function_number, number)
                                                                     : illegal_field;
}

Status BootChoices::choose(Choice& choice, uint8_t value)
{
    choice.next = value;
    return success;
}

} // namespace sim

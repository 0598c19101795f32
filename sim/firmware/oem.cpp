/*
 * Holds the attributes and the FFV name in memory and answers the commands that ask for them. The
 * constructor fills the attributes and registers the handlers, so later requests only copy out
 * what is stored. On a Tidewell board the FFV command is refused, and the name keeps its default
 * unless code outside the command changes it.
 */
#include "sim/firmware/oem.h"

#include "wire/vpd.h"

namespace sim {
namespace {

const TopicRegistration<Oem> registration;

constexpr uint32_t every_personality_allowed = 0x0000001F;

} // namespace

Oem::Oem(Firmware& firmware)
{
    // Two letters for the factory, then a number that is not text.
    const std::array<uint8_t, sizeof attributes.norvane_serial_number> serial{'N',  'V',  0x26,
                                                                              0x01, 0x00, firmware.board().bus};
    std::ranges::copy(serial, attributes.norvane_serial_number);
    set_text(attributes.oem_serial_number, "OEM-" + firmware.board().serial_number());
    attributes.oem_personality_mgmt_word = every_personality_allowed;

    firmware.handle(op::common::get_oem_attributes, [this](Command& command) { return command.reply(attributes); });
    if (firmware.board().is_tidewell())
        firmware.refuse(op::vendor_data::manage_ffv);
    else
        firmware.handle(op::vendor_data::manage_ffv, this, &Oem::manage_ffv);
}

Status Oem::report_management_application(Command& command) const
{
    return command.reply(SET_FEATURES_PARAMS{
        .response = {.feature = feature_management_application, .params = {.oem = {.ov = management_application}}}});
}

Status Oem::manage_ffv(Command& command)
{
    const auto request = command.read<MANAGE_FFV_PARAMS>().request;
    if (request.wr) {
        if (request.ffv_length > sizeof request.ffv_string)
            return illegal_field;
        // The check above keeps the length within the field. `substr` also stops at the end of the
        // text, so a length beyond it keeps the whole text.
        ffv_name = text_of(request.ffv_string).substr(0, request.ffv_length);
    }
    // Reads and writes share this answer, so a write gets back the name as it was stored.
    MANAGE_FFV_PARAMS answer{.response = {.ffv_length = uint8_t(ffv_name.size())}};
    set_text(answer.response.ffv_string, ffv_name);
    return command.reply(answer);
}

} // namespace sim

#include "sim/firmware/oem.h"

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
}

} // namespace sim

/*
 * Fills an image of seeprom_size bytes with a pattern from a fixed seed and, unless the chip is
 * Korrin, answers reads with it.
 */
#include "sim/firmware/seeprom.h"

#include "sim/firmware/pattern.h"
#include "wire/nic_commands.h"

namespace sim {
namespace {

const TopicRegistration<Seeprom> registration;

constexpr uint32_t image_seed = 'S';

} // namespace

Seeprom::Seeprom(Firmware& firmware) : image(pattern_bytes(image_seed, seeprom_size))
{
    if (firmware.chip() != ChipKind::korrin)
        firmware.handle(op::common::read_seeprom, [this](Command& command) { return command.reply_bytes(image); });
}

} // namespace sim

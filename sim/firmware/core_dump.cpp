#include "sim/firmware/core_dump.h"

#include "wire/diagnostics.h"

namespace sim {
namespace {

const TopicRegistration<CoreDump> registration;

} // namespace

CoreDump::CoreDump(Firmware& firmware)
{
    firmware.handle(op::low_level::get_coredump_properties, this, &CoreDump::get_properties);
}

Status CoreDump::get_properties(Command& command) const
{
    return command.reply(IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS{
        .response = {.high_version = 1, .chip_state = chip_state_alive, .max_components = components}});
}

} // namespace sim

/*
 * Holds what each function's driver has negotiated: capabilities, UE recovery and the wake-up
 * address. A function reset and a close both go through drop_resources, which removes queues and
 * interfaces and forgets the capabilities; the first then counts the reset, and the second marks
 * the session as no longer open. The rest of the session outlives both and is cleared by a reboot.
 */
#include "sim/firmware/driver_sessions.h"

#include "sim/firmware/config_spaces.h"
#include "sim/firmware/hardware.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/oem.h"
#include "sim/firmware/queues.h"
#include "wire/controller.h"

namespace sim {
namespace {

const TopicRegistration<DriverSessions> registration;

} // namespace

DriverSessions::DriverSessions(Firmware& firmware) : firmware_(firmware)
{
    // One opcode has two handlers, told apart by the last argument: 0 arms and 1 queries. Both are
    // registered ahead of the Korrin return, so that chip has them too.
    firmware.handle(op::nic::configure_wake_on_lan, this, &DriverSessions::arm_wake_on_lan, 0);
    firmware.handle(op::nic::configure_wake_on_lan, this, &DriverSessions::query_wake_on_lan, 1);

    // Korrin is reset, and recovers, through its port registers.
    if (firmware.chip() == ChipKind::korrin) {
        firmware.refuse(op::common::set_features, not_supported);
        return;
    }
    firmware.handle(op::common::set_features, this, &DriverSessions::set_features);
    firmware.handle(op::common::set_function_capabilities, this, &DriverSessions::set_capabilities);
    firmware.handle(op::common::set_interrupt_enable, this, &DriverSessions::set_interrupt_enable);
    firmware.handle(op::common::reset_function, [this](Command& command) {
        reset_function(command.function.number);
        return success;
    });
}

void DriverSessions::reset_function(uint8_t function)
{
    drop_resources(function);
    of(function).function_resets++;
}

void DriverSessions::close(uint8_t function)
{
    drop_resources(function);
    of(function).open = false;
}

// With the capabilities back at 0, a driver has to negotiate them again after a reset.
void DriverSessions::drop_resources(uint8_t function)
{
    firmware_.topic<Queues>().drop(function);
    firmware_.topic<Interfaces>().drop_own(function);
    of(function).capabilities = 0;
}

Status DriverSessions::set_capabilities(Command& command)
{
    auto params = command.read<DriverCapabilitiesParams>();
    // Granted is what is asked for, marked valid and offered: asking 0x7 with valid 0x3 and
    // offered 0x5 grants 0x1. The result replaces the earlier grant and is not added to it.
    params.response.cap_flags = params.request.cap_flags & params.request.valid_flags & offered_capabilities;
    of(command.function.number).capabilities = params.response.cap_flags;
    return command.reply(params);
}

Status DriverSessions::set_interrupt_enable(Command& command)
{
    const uint8_t function = command.function.number;
    ConfigSpace& space = firmware_.topic<ConfigSpaces>().of(function);
    // The register holds other bits as well, so only the host interrupt bit is replaced.
    const uint32_t others = space.read(pci_config::membar_control) & ~pci_config::membar_host_interrupt;
    const bool enable = command.read<EnableParams>().request.enable != 0;
    space.write(pci_config::membar_control, others | (enable ? pci_config::membar_host_interrupt : 0));

    // Told after the write, so that the register already has its new value. A function can be
    // without hardware, and then only the register changes.
    if (FunctionHardware* hardware = firmware_.topic<Hardware>().of(function))
        hardware->host_interrupt_changed();
    return success;
}

Status DriverSessions::set_features(Command& command)
{
    const auto request = command.read<SET_FEATURES_PARAMS>().request;
    // This feature belongs to another topic, which gets the whole command and gives the answer.
    if (request.feature == feature_management_application)
        return firmware_.topic<Oem>().report_management_application(command);
    if (request.feature != feature_ue_recovery)
        return not_supported;

    // Recovery is on only if the driver asks and the firmware offers it. The reply carries the
    // agreed state, not the requested one, with the two delays as plain millisecond counts, 10000
    // and 5000.
    const bool recovery = request.params.uer.uer && offers_ue_recovery;
    of(command.function.number).ue_recovery = recovery;
    return command.reply(SET_FEATURES_PARAMS{
        .response = {
            request.feature,
            request.params_length,
            {.uer = {.uer = recovery, .ue2rp = ue_to_ready_poll.count(), .ue2sr = ue_to_soft_reset.count()}}}});
}

Status DriverSessions::arm_wake_on_lan(Command& command)
{
    const Mac mac = mac_of(command.read<MagicWolParams>().request.mac);
    // An all-zero address disarms the function, and any other replaces the one armed before.
    of(command.function.number).wake_on_lan = mac == Mac{} ? std::nullopt : std::optional{mac};
    return success;
}

Status DriverSessions::query_wake_on_lan(Command& command)
{
    if (command.read<WolCapabilityParams>().request.query != wol_query_capabilities)
        return illegal_field;
    return command.reply(decltype(WolCapabilityParams::response){.capabilities = wol_capabilities});
}

} // namespace sim

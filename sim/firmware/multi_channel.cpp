#include "sim/firmware/multi_channel.h"

#include "sim/firmware/ports.h"
#include "sim/firmware/profiles.h"
#include "wire/functions.h"

namespace sim {
namespace {

const TopicRegistration<MultiChannel> registration;

constexpr uint32_t tidewell_modes = capability_qmx | capability_divr | capability_vqm1 | capability_zqp;
constexpr uint32_t orvale_modes = tidewell_modes | capability_qsqmx | capability_qsweave | capability_qsweave_qbg;

constexpr uint32_t qos_unit_mbps = 10;

} // namespace

MultiChannel::MultiChannel(Firmware& firmware)
    : capabilities(firmware.chip() == ChipKind::orvale ? orvale_modes : tidewell_modes), firmware_(firmware)
{
    if (firmware.chip() == ChipKind::tidewell2 || firmware.chip() == ChipKind::korrin) {
        for (const Opcode opcode :
             {op::common::get_capabilities, op::common::get_function_name, op::common::get_physical_function_config})
            firmware.refuse(opcode);
        return;
    }
    firmware.handle(op::common::get_capabilities, [this](Command& command) {
        return command.reply(IOCTL_COMMON_GET_CAPABILITY_PARAMS{{capabilities}});
    });
    firmware.handle(op::common::get_function_name, this, &MultiChannel::get_function_name);
    firmware.handle(op::common::get_physical_function_config, this, &MultiChannel::get_vnic_config);
}

bool MultiChannel::is_vnic(const FunctionPlan& function)
{
    const uint8_t mc_type = firmware_.topic<Profiles>().port(function.port).mc_type;
    return mc_type == mc_type_vqm1 || mc_type == mc_type_zqp;
}

Status MultiChannel::get_function_name(Command& command)
{
    IOCTL_COMMON_GET_FUNCTION_NAME_INFO_PARAMS info{};
    if (is_vnic(command.function)) {
        info.response.function_status = function_status_vnic;
        set_text(info.response.function_name, vnic_names[command.function.number]);
    }
    return command.reply(info);
}

Status MultiChannel::get_vnic_config(Command& command)
{
    if (!is_vnic(command.function))
        return illegal_request;

    const ChannelSettings& channel = firmware_.topic<Profiles>().of(command.function.number).channel;
    const Port& port = firmware_.topic<Ports>().at(command.function.port);
    const auto share = [&](uint32_t percent) { return port.speed_mbps() * percent / 100 / qos_unit_mbps; };
    return command.reply(
        IOCTL_COMMON_GET_PHYSICAL_FUNCTION_CONFIG_PARAMS{{.function_status = function_status_vnic,
                                                          .vlan_id = channel.channel_id,
                                                          .qos_min = share(channel.bw_min),
                                                          .qos_max = share(channel.bw_max),
                                                          .link_status = port.is_up() && !channel.link_disabled}});
}

} // namespace sim

#include "sim/firmware/ncsi.h"

#include "sim/firmware/identity.h"

namespace sim {
namespace {

const TopicRegistration<Ncsi> registration;

constexpr uint32_t config_magic = 0x4E435349;
constexpr uint16_t highest_vlan_id = 4095;

// Generation 2 reports numbers where later chips have a text.
std::string version_field(ChipKind chip)
{
    if (chip != ChipKind::tidewell2)
        return "1.0.1";
    constexpr std::array<uint16_t, 5> numbers{1, 0, 1, 2, 300};
    const auto bytes = bytes_of(numbers);
    return {bytes.begin(), bytes.end()};
}

} // namespace

Ncsi::Ncsi(Firmware& firmware)
    : static_config{.magic = config_magic,
                    .port0_mac = {0x02, 0x4E, 0x43, 0x00, firmware.board().bus, 0},
                    .port1_mac = {0x02, 0x4E, 0x43, 0x00, firmware.board().bus, 1}},
      dynamic_config{.magic = config_magic, .valid = ncsi_on}
{
    if (firmware.chip() == ChipKind::korrin) {
        firmware.refuse(op::common::get_ncsi_config);
        firmware.refuse(op::common::set_ncsi_config);
        return;
    }
    firmware.topic<Identity>().ncsi_version = version_field(firmware.chip());
    firmware.handle(op::common::get_ncsi_config, this, &Ncsi::get_config);
    firmware.handle(op::common::set_ncsi_config, this, &Ncsi::set_config);
}

Status Ncsi::get_config(Command& command) const
{
    if (!supported)
        return command.reply(IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS{});
    return command.reply(IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS{{.ncsi_state = ncsi_on,
                                                                     .ncsi_handshake_status = handshake,
                                                                     .nemo_static_cfg = static_config,
                                                                     .nemo_dynamic_cfg = dynamic_config}});
}

Status Ncsi::set_config(Command& command)
{
    const auto config = command.read<IOCTL_COMMON_SET_NCSI_DYNAMIC_CONFIGURATION_PARAMS>().request.nemo_dynamic_cfg;
    if (!supported)
        return not_supported;
    if (config.magic != config_magic || config.default_vlanid > highest_vlan_id)
        return illegal_field;
    dynamic_config = config;
    return success;
}

} // namespace sim

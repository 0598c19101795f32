#include "sim/firmware/boot_code.h"

#include "sim/firmware/flash.h"
#include "wire/flash.h"
#include "wire/mac.h"

namespace sim {
namespace {

const TopicRegistration<BootCode> registration;

} // namespace

BootCode::BootCode(Firmware& firmware) : board_(firmware.board())
{
    firmware.handle(op::common::get_boot_config,
                    [this](Command& command) { return command.reply(of(command.function.number).config); });
    firmware.handle(op::common::set_boot_config, [this](Command& command) {
        of(command.function.number).config = command.read<IOCTL_COMMON_SET_BOOT_CONFIG_PARAMS>().request;
        return success;
    });
    firmware.handle(op::common::get_pci_function_mapping, this, &BootCode::get_function_mapping);
    if (firmware.chip() == ChipKind::tidewell2)
        firmware.refuse(op::oem::exec_config);
    else
        firmware.handle(op::oem::exec_config, this, &BootCode::execution_config);

    firmware.topic<Flash>().on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [this] {
        for (const FunctionPlan& function : board_.functions)
            if (function.protocol == Protocol::iscsi)
                of(function.number).config = {};
    });
}

void BootCode::reboot()
{
    for (auto& [number, function] : functions_)
        function.volatile_mac = {};
}

Status BootCode::get_function_mapping(Command& command)
{
    IOCTL_COMMON_GET_PCI_FUNCTION_MAPPING_PARAMS mapping{};
    for (const FunctionPlan& function : board_.functions) {
        if (function.number >= std::size(mapping.response.port_function_map))
            continue;
        mapping.response.port_function_map[function.number] = function.port;
        mapping.response.expansion_ROM_enabled |= uint32_t{of(function.number).has_expansion_rom} << function.number;
    }
    return command.reply(mapping);
}

// A write changes only the fields that it marks as valid.
Status BootCode::execution_config(Command& command)
{
    const auto request = command.read<OEM_EXEC_CFG_CMD_PARAMS>().request;
    Function& function = of(command.function.number);
    if (request.set && request.macv)
        function.volatile_mac = mac_of(request.mac);
    if (request.set && request.vlv) {
        function.vlan_enabled = request.vle;
        function.vlan_id = request.vlan_id;
        function.vlan_priority = request.vlan_prio;
    }

    OEM_EXEC_CFG_CMD_PARAMS answer{
        .response = {.vlan_id = function.vlan_id, .vlan_prio = function.vlan_priority, .vle = function.vlan_enabled}};
    std::ranges::copy(function.volatile_mac, answer.response.mac);
    return command.reply(answer);
}

} // namespace sim

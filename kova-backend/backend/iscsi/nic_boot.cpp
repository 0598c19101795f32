// Booting the host over the network through a NIC function: its method, its state and its VLAN.
#include "kova-backend/backend/common/boot_config.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/network_boot.h"
#include "kova-backend/ioctlinterface/ports.h"

#include <climits>

namespace {

constexpr Reason no_expansion_rom{KOVA_STATUS_NTWK_BOOT_NOT_SUPPORTED_ON_FUNC,
                                  "Configuring Network boot is not supported on this function."};
constexpr Reason unsupported_method{KOVA_STATUS_NTWK_BOOT_NOT_SUPPORTED, "Give Network Boot method is not supported."};
constexpr Reason method_needed{KOVA_STATUS_NTWK_BOOT_METHOD_NEEDED,
                               "Failed to configure NetworkBoot. When NetworkBootState is enabled, need to provide "
                               "valid NetworkBootMethod."};
constexpr Reason cannot_set_vlan{KOVA_STATUS_CANNOT_SET_VLAN, "Cannot set VLAN priority."};

// The bits of a PCI function number, which has eight of them with ARI. Tidewell does not count that way.
constexpr uint32_t function_mask = 0x07;
constexpr uint32_t ari_function_mask = 0xFF;

// There is no answer when the firmware or the function's number cannot be read.
std::optional<bool> has_expansion_rom(node* function, ChipType chip)
{
    if (chip == chip_korrin)
        return true;

    const std::optional<Value> text = read_property(function, "PCI/FunctionNumber");
    const std::optional<uint32_t> number = text ? whole_number(text->c_str(), 0) : std::nullopt;
    if (!number)
        return std::nullopt;
    IOCTL_COMMON_GET_PCI_FUNCTION_MAPPING_PARAMS mapping{};
    if (ioctl_get_pci_func_mapping(nic_address(function), mapping) != KOVA_STATUS_SUCCESS) {
        fail(cannot_get_boot_status);
        return std::nullopt;
    }

    const uint32_t roms = mapping.response.expansion_ROM_enabled;
    const uint32_t bit = *number & (is_tidewell(chip) ? function_mask : ari_function_mask);
    return bit < CHAR_BIT * sizeof roms && (roms >> bit & 1);
}

// Only the firmware knows the priority in force: nothing that sets it updates the cached value.
std::optional<int32_t> current_vlan_priority(node* group)
{
    const std::optional<Value> text = read_property(group, "VLANPriority");
    return text ? std::optional(static_cast<int32_t>(leading_number(*text))) : std::nullopt;
}

} // namespace

KOVA_status_t handle_AvailableNetworkBootMethods(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    return publish(property, value, chip == chip_korrin ? "PXE,iBFT" : "PXE");
}

KOVA_status_t handle_networkboot_config(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (vm_flag)
        return refuse_in_virtual_function(value);

    const std::optional<MGMT_BOOT_CONFIG> config = read_boot_config(property);
    if (!config)
        return KOVA_STATUS_FAILURE;
    if (has_name(property, "NetworkBootMethod"))
        return publish(property, value, config->boot_method > boot_method_pxe ? "iBFT" : "PXE");

    const std::optional<bool> can_boot = has_expansion_rom(function_of(property), chip);
    if (!can_boot)
        return KOVA_STATUS_FAILURE;
    return publish(property, value, *can_boot ? enabled_text(config->boot_status == boot_enabled) : not_applicable);
}

KOVA_status_t do_SetNetworkBoot(node* group, node* command, Params params)
{
    enum { slot_state, slot_method };
    const Arguments arguments(command, params);
    const ChipType chip = get_tw_type(group);
    if (chip == chip_other)
        return KOVA_STATUS_FAILURE;

    const bool enable = is_enabled(arguments.text(slot_state));
    if (enable && !arguments.given(slot_method))
        return fail(method_needed);
    if (enable && arguments.is(slot_method, "iBFT") && chip != chip_korrin)
        return fail(unsupported_method);

    // In a virtual function the read fails, but still answers "N/A".
    Value state;
    const KOVA_status_t status = internal_get_property(group, "NetworkBootState", state.data());
    if (state == not_applicable)
        return fail(no_expansion_rom);
    std::optional<MGMT_BOOT_CONFIG> config = status == KOVA_STATUS_SUCCESS ? read_boot_config(group) : std::nullopt;
    if (!config)
        return KOVA_STATUS_FAILURE;

    const uint8_t method = arguments.is(slot_method, "PXE") ? boot_method_pxe : boot_method_ibft;
    config->boot_status = enable ? boot_enabled : boot_disabled;
    config->boot_method = enable ? method : boot_method_none;
    if (write_boot_config(group, *config) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(group, "NetworkBootState", arguments.text(slot_state));
}

KOVA_status_t do_NICPhysicalHBA_NetworkBootConfiguration_ConfigureVLAN(node* group, node* command, Params params)
{
    enum { slot_vlan_id, slot_priority };
    if (vm_flag)
        return refuse_in_virtual_function();
    if (get_tw_type(group) == chip_tidewell2)
        return fail(unsupported_on_adapter);

    const Arguments arguments(command, params);
    const std::optional<int32_t> vlan_id = arguments.number(slot_vlan_id);
    if (!vlan_id)
        return KOVA_STATUS_FAILURE;
    const std::optional<int32_t> priority =
        arguments.given(slot_priority) ? arguments.number(slot_priority) : current_vlan_priority(group);
    if (!priority)
        return KOVA_STATUS_FAILURE;

    OEM_EXEC_CFG_CMD_PARAMS vlan{.request = {.vlv = 1,
                                             .set = 1,
                                             .vlan_id = static_cast<uint16_t>(*vlan_id),
                                             .vlan_prio = static_cast<uint8_t>(*priority),
                                             .vle = 1}};
    return or_fail(ioctl_set_oem_exec_cfg(nic_address(group), vlan), cannot_set_vlan);
}

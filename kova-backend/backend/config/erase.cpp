// The commands that erase the settings of a NIC function, of a port, and of a whole adapter.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/profile_save.h"
#include "kova-backend/hm_data/handlers/profile_actions.h"
#include "kova-backend/ioctlinterface/flash.h"
#include "kova-backend/ioctlinterface/profiles.h"

namespace {

constexpr Reason configuration_erased{
    KOVA_STATUS_ERASED_REBOOT, "Erased the Configuration. Please reboot your system for the changes to take effect."};
constexpr Reason cannot_erase_nic{KOVA_STATUS_NIC_ERASE_FAILED,
                                  "Failed to erase nic settings. Please check kova2d.log file for more information."};
constexpr Reason cannot_erase_port{
    KOVA_STATUS_PORTDISC_ERASE_FAILED,
    "Failed to erase port and discovery configuration. Please check kova2d.log file for more information."};

// An erase that asks for a reboot has been done.
bool is_erased(KOVA_status_t status)
{
    return status == KOVA_STATUS_SUCCESS || status == KOVA_STATUS_REBOOT_REQUIRED;
}

KOVA_status_t KOVA_EraseNICConfiguration(node* function)
{
    const KOVA_status_t status = erase_flash_area(nic_address(function), ENUM_MGMT_FLASHROM_OPTYPE_CFG_NIC);
    if (is_erased(status))
        succeed_with(status == KOVA_STATUS_SUCCESS ? configuration_erased : reboot_immediately);
    else
        fail(cannot_erase_nic);
    return status;
}

struct EraseStep {
    const char* class_name;
    KOVA_status_t (*erase)(node* instance);
};

constexpr EraseStep erase_steps[] = {
    {iscsi_function_class, [](node* function) { return run_command(function, "EraseConfiguration"); }},
    {port_class, [](node* port) { return run_command(port, "ErasePortandDiscoveryConfiguration"); }},
    {nic_function_class, KOVA_EraseNICConfiguration},
};

// Its outcome is only logged.
void reset_active_profile(node* adapter)
{
    const KeepLastStatus of_the_erases;
    if (get_tw_type(adapter) != chip_orvale)
        return;
    const std::optional<Address> to = reference_address(adapter);
    SET_FACTORY_PROFILE_CONFIG_PARAMS reset{};
    const KOVA_status_t status = to ? ioctl_set_factory_profile_config(*to, reset) : KOVA_STATUS_FAILURE;
    if (!is_erased(status))
        LOG_AS("do_EraseAllConfiguration", log_error, "ioctl_set_factory_profile_config failed with status = %d",
               status);
}

} // namespace

KOVA_status_t erase_flash_area(const Address& to, MGMT_FLASHROM_OPTYPE area)
{
    FLASHROM_PARAMS erase{.op_code = flash_op_erase, .op_type = area};
    return ioctl_erase_ROM(to, erase);
}

KOVA_status_t do_EraseNICConfiguration(node* function, node*, Params)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    const KOVA_status_t status = KOVA_EraseNICConfiguration(function);
    return is_erased(status) ? KOVA_STATUS_SUCCESS : status;
}

KOVA_status_t do_ErasePortandDiscoveryConfiguration(node* port, node*, Params)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    const KOVA_status_t status = erase_flash_area(port_address(port), ENUM_MGMT_FLASHROM_OPTYPE_CFG_DCBX);
    if (status == KOVA_STATUS_SUCCESS)
        return succeed_with(configuration_erased);
    fail(cannot_erase_port);
    return status;
}

// Every step runs. The caller hears of the first that failed, or else of the last.
KOVA_status_t do_EraseAllConfiguration(node* adapter, node*, Params)
{
    if (vm_flag)
        return refuse_in_virtual_function();

    KOVA_status_t result = KOVA_STATUS_SUCCESS;
    std::optional<KeepLastStatus> first_failure;
    for (const EraseStep& step : erase_steps) {
        for (node* instance : instances(adapter, step.class_name)) {
            reset_last_status();
            const KOVA_status_t status = step.erase(instance);
            if (is_erased(status))
                continue;
            LOG_ERROR("Erasing %s failed with status = %d", display_name(instance).c_str(), status);
            if (!first_failure) {
                first_failure.emplace();
                result = status;
            }
        }
    }
    reset_active_profile(adapter);
    return result;
}

// VEPA, in which the adapter's switch sends even the traffic between its own virtual functions out through the port.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"
#include "kova-backend/ioctlinterface/functions.h"

namespace {

constexpr Reason vepa_not_supported{KOVA_STATUS_VEPA_NOT_SUPPORTED,
                                    "Failed to configure VEPAState. VEPA is not supported on this adapter."};

KOVA_status_t get_vepa_state(node* property, char* value)
{
    const Address function = nic_address(property);
    GET_HSW_CONFIG_PARAMS config{.response = {}};
    config.request = {.intf_pport_id = function.phba_port, .pport = true};
    const KOVA_status_t status = ioctl_get_hsw_config(function, config);
    if (status == KOVA_STATUS_SUCCESS)
        return publish(property, value, enabled_text(config.response.port_fwd_type == port_forwarding_vepa));
    if (status == KOVA_STATUS_NOT_SUPPORTED)
        publish(property, value, not_applicable);
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t set_vepa_state(node* property, const char* value)
{
    const std::optional<Value> sriov = read_property(property->parent, "SRIOVState");
    if (!sriov)
        return KOVA_STATUS_FAILURE;
    if (!is_enabled(*sriov))
        return fail(vepa_not_supported);

    Value present;
    if (get_vepa_state(property, present.data()) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (equal_caseless(present, value))
        return KOVA_STATUS_SUCCESS;

    const Address function = nic_address(property);
    SET_HSW_CONFIG_PARAMS config{{.intf_pport_id = function.phba_port,
                                  .pport = true,
                                  .port_fwd_type = is_enabled(value) ? port_forwarding_vepa : port_forwarding_veb}};
    return ioctl_set_hsw_config(function, config) == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

} // namespace

KOVA_status_t handle_VEPAState(node* property, char* value, int operation)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).vepa)
        return operation == op_get ? publish(property, value, not_applicable) : fail(vepa_not_supported);
    return operation == op_get ? get_vepa_state(property, value) : set_vepa_state(property, value);
}

#include "kova-backend/backend/config/flow_control.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr char transmit_property[] = "TxFlowControl";
constexpr char receive_property[] = "RxFlowControl";

KOVA_status_t KOVA_update_flow_control_props(node* port, uint16_t transmit, uint16_t receive)
{
    LOG_DEBUG("tx_flow_control = %d,rx_flow_control = %d", transmit, receive);
    return set_cached(port, {{transmit_property, enabled_text(transmit == flow_control_on)},
                             {receive_property, enabled_text(receive == flow_control_on)}});
}

// Only the NIC driver carries this command, whichever driver serves the port otherwise.
KOVA_status_t manage_flow_control(node* port, IOCTL_COMMON_MANAGE_FLOW_CONTROL& record)
{
    const Address to = port_address(port, Driver::nic);
    record.request.flow_ctrl_in_params.port_number = to.phba_port;
    return ioctl_mgmt_flow_control(to, record);
}

KOVA_status_t read_flow_control(node* port, ChipType chip)
{
    if (chip == chip_tidewell3) {
        IOCTL_COMMON_GET_FLOW_CONTROL flow{};
        if (ioctl_common_get_flow_control(port_address(port), flow) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        return KOVA_update_flow_control_props(port, flow.response.tx_flow_control, flow.response.rx_flow_control);
    }

    IOCTL_COMMON_MANAGE_FLOW_CONTROL flow{};
    if (manage_flow_control(port, flow) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const MANAGE_FLOW_CTRL_OUT_PARAMETERS& answer = flow.response.flow_ctrl_out_params;
    return KOVA_update_flow_control_props(port, answer.tx_flow_control, answer.rx_flow_control);
}

KOVA_status_t write_flow_control(node* port, std::string_view transmit, std::string_view receive,
                                 std::string_view mc_type)
{
    const bool locked = equal_caseless(mc_type, "DIVR");
    IOCTL_COMMON_MANAGE_FLOW_CONTROL flow{};
    flow.request.flow_ctrl_in_params = {.tx_flow_control = is_enabled(transmit),
                                        .rx_flow_control = is_enabled(receive),
                                        .lock = locked,
                                        .active = locked,
                                        .mode = flow_control_mode_set};
    return manage_flow_control(port, flow);
}

// The command sets both directions, so the other one is read first.
KOVA_status_t set_one_direction(node* property, std::string_view value)
{
    node* const port = port_of(property);
    const std::optional<Value> mc_type =
        read_property(find_group(adapter_of(port), configured_profile_path), "Port0/MCType");
    if (!mc_type)
        return KOVA_STATUS_FAILURE;

    const bool transmit = has_name(property, transmit_property);
    const std::optional<Value> other = read_property(port, transmit ? receive_property : transmit_property);
    if (!other)
        return KOVA_STATUS_FAILURE;
    return transmit ? write_flow_control(port, value, *other, *mc_type)
                    : write_flow_control(port, *other, value, *mc_type);
}

} // namespace

KOVA_status_t handle_flow_control_properties(node* property, char* value, int operation)
{
    node* const port = port_of(property);
    const ChipType chip = get_tw_type(port);
    if (!features_of(chip).flow_control) {
        if (operation == op_set)
            return answer_inapplicable(property, value, operation);
        set_cached(port, {{transmit_property, not_applicable}, {receive_property, not_applicable}});
    } else if (operation == op_set)
        return chip == chip_tidewell3 ? fail(unsupported_on_adapter) : set_one_direction(property, value);
    else if (read_flow_control(port, chip) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return publish_cached(property, value);
}

KOVA_status_t KOVA_reset_flow_control_properties(node* port, std::string_view mc_type)
{
    const std::optional<Value> transmit = read_property(port, transmit_property);
    const std::optional<Value> receive = transmit ? read_property(port, receive_property) : std::nullopt;
    return receive ? write_flow_control(port, *transmit, *receive, mc_type) : KOVA_STATUS_FAILURE;
}

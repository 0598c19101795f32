// The switches of a port: its state, its beacon and its transmit throttle.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr Reason cannot_get_state{KOVA_STATUS_GET_PORT_STATE,
                                  "Failed to get port status. Application internal error occurred. Please check "
                                  "kova2d.log file for more information."};
constexpr Reason cannot_set_state{KOVA_STATUS_SET_PORT_STATE,
                                  "Failed to set port status. Application internal error occurred. Please check "
                                  "kova2d.log file for more information."};

constexpr Reason cannot_get_beacon{KOVA_STATUS_GET_BEACON_FAILED, "Failed to get beacon state."};
constexpr Reason cannot_set_beacon{KOVA_STATUS_SET_BEACON_FAILED, "Failed to enable/disable beacon."};
constexpr Reason no_beacon{KOVA_STATUS_BEACON_NOT_SUPPORTED,
                           "Beaconing is not supported on this model of Tidewell controller."};
constexpr Reason beacon_refusals[] = {
    {KOVA_STATUS_NOT_SUPPORTED, "This Operation is not supported."},
    {KOVA_STATUS_BEACON_OPERATION_ALREADY_ACTIVE, "Failed set Beacon. Beacon operation is already in active state."},
};
constexpr Reason beacon_already_off{KOVA_STATUS_BEACON_ALREADY_DISABLED, "Beacon is already in disabled state."};
constexpr Reason duration_missing{KOVA_STATUS_MISSING_PARAMETER,
                                  "BeaconDuration or StatusDuration parameter is missing. Please provide the "
                                  "parameter value while enabling the beacon state."};

constexpr Reason cannot_get_throttle{
    KOVA_STATUS_GET_TX_THROTTEL,
    "Failed to get TXThrottel property. Please check kova2d.log file for more information."};
constexpr Reason cannot_set_throttle{
    KOVA_STATUS_SET_TX_THROTTEL,
    "Failed to set TXThrottel property. Please check kova2d.log file for more information."};
constexpr Reason no_throttle{KOVA_STATUS_CANNOT_SET_TX_THROTTEL,
                             "Setting TXThrottel is not Supported on this type of adapter."};
constexpr Reason invalid_throttle{KOVA_STATUS_INVALID_VALUE, "Invalid Value. Valid values are 1 or 2."};

constexpr char beacon_not_supported[] = "Not Supported";

std::optional<uint32_t> read_port_status(const char* caller, const Address& port, ChipType chip)
{
    if (chip == chip_korrin) {
        KORRIN_IOCTL_COMMON_GET_PORT_STATUS_PARAMS state{.request = {.linkNumber = port.phba_port}};
        LOG_AS(caller, log_info, "request = %d", state.request.linkNumber);
        if (ioctl_korrin_get_port_state(port, state) != KOVA_STATUS_SUCCESS)
            return std::nullopt;
        return uint32_t{state.response.port_status};
    }

    IOCTL_COMMON_GET_PORT_STATUS_PARAMS state{};
    if (ioctl_get_port_state(port, state) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return uint32_t{state.response.port_status};
}

KOVA_status_t enable_port(const Address& port, ChipType chip, bool on)
{
    if (chip == chip_korrin) {
        KORRIN_IOCTL_COMMON_SET_PORT_STATUS_PARAMS state{{.linkEnable = on, .linkNumber = port.phba_port}};
        return ioctl_korrin_set_port_state(port, state);
    }
    IOCTL_COMMON_ENABLE_DISABLE_PORT_PARAMS state{{.port_status = on}};
    return ioctl_set_port_state(port, state);
}

KOVA_status_t set_throttle(node* property, const char* value, bool supported)
{
    if (already_holds(property, value))
        return KOVA_STATUS_SUCCESS;
    if (!supported)
        return fail(no_throttle);
    const int64_t setting = leading_number(value);
    if (setting != tx_throttle_slow && setting != tx_throttle_fast)
        return fail(invalid_throttle);

    SET_TX_THROTTLE_PARAMS throttle{{.tx_throttle = static_cast<uint32_t>(setting)}};
    return or_fail(ioctl_set_tx_throttel(port_address(property), throttle), cannot_set_throttle);
}

} // namespace

KOVA_status_t handle_PortState(node* property, char* value, int operation)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined) {
        LOG_ERROR(" Failed to get the tw_type");
        return KOVA_STATUS_FAILURE;
    }
    if (vm_flag)
        return refuse_in_virtual_function();

    const Address port = port_address(property);
    if (operation == op_set) {
        if (already_holds(property, value))
            return KOVA_STATUS_SUCCESS;
        return or_fail(enable_port(port, chip, is_enabled(value)), cannot_set_state);
    }

    const std::optional<uint32_t> status = read_port_status(__func__, port, chip);
    if (!status)
        return fail(cannot_get_state);
    LOG_DEBUG("port state = %d", *status);
    return publish(property, value, enabled_text(*status == port_status_enabled));
}

KOVA_status_t handle_BeaconState(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function();

    const Address port = port_address(property);
    IOCTL_COMMON_GET_BEACON_STATE_PARAMS beacon{.request = {.port_num = port.phba_port}};
    const KOVA_status_t status = ioctl_get_beacon_state(port, beacon);
    if (status == KOVA_STATUS_NOT_SUPPORTED)
        return publish(property, value, beacon_not_supported);
    if (status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR(" ioctl_get_beacon_state failed with status = %d.", status);
        return fail(cannot_get_beacon);
    }
    LOG_INFO(" beacon_state = %d", beacon.response.beacon_state);
    return publish(property, value, enabled_text(beacon.response.beacon_state == beacon_state_on));
}

KOVA_status_t do_Beacon(node* port, node* command, Params params)
{
    enum { slot_beacon_duration, slot_status_duration, slot_state };
    const Arguments arguments(command, params);
    const std::optional<Value> state = read_property(port, "BeaconState");
    if (!state)
        return KOVA_STATUS_FAILURE;
    if (*state == beacon_not_supported)
        return fail(no_beacon);

    const bool on = is_enabled(arguments.text(slot_state));
    if (!on && !is_enabled(*state))
        return succeed_with(beacon_already_off);
    if (on && !(arguments.given(slot_beacon_duration) && arguments.given(slot_status_duration)))
        return fail(duration_missing);
    const std::optional<int32_t> beacon_duration = arguments.number(slot_beacon_duration);
    const std::optional<int32_t> status_duration = arguments.number(slot_status_duration);
    if (!beacon_duration || !status_duration)
        return KOVA_STATUS_FAILURE;

    const Address to = port_address(port);
    IOCTL_COMMON_ENABLE_DISABLE_BEACON_PARAMS beacon{{.port_num = to.phba_port,
                                                      .beacon_state = on,
                                                      .beacon_duration = static_cast<uint8_t>(*beacon_duration),
                                                      .status_duration = static_cast<uint8_t>(*status_duration)}};
    const KOVA_status_t status = ioctl_set_beacon_state(to, beacon);
    return or_fail(status, reason_for(status, beacon_refusals, cannot_set_beacon));
}

KOVA_status_t handle_TXThrottle(node* property, char* value, int operation)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_orvale)
        return answer_inapplicable(property, value, operation);
    const std::optional<Value> personality = read_property(adapter_of(property), "Personality/CurrentPersonality");
    if (!personality)
        return KOVA_STATUS_FAILURE;

    // Korrin takes a setting, but cannot report it.
    const bool readable = chip == chip_tidewell2 && equal_caseless(*personality, "FcoE");
    if (operation == op_set)
        return set_throttle(property, value, readable || !is_tidewell(chip));
    if (!readable)
        return publish(property, value, not_applicable);

    GET_TX_THROTTLE_PARAMS throttle{};
    const KOVA_status_t status = ioctl_get_tx_throttel(port_address(property), throttle);
    LOG_INFO("status of ioctl_get_tx_throttel = %d", status);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_throttle);
    LOG_INFO("tx_throttel = %d", throttle.response.tx_throttle);
    return publish_format(property, value, "%d", throttle.response.tx_throttle);
}

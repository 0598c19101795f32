// The DCBX exchange itself: its mode, its sequence numbers and its frame counters.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/ioctlinterface/dcb.h"

namespace {

constexpr Reason cannot_get_mode{KOVA_STATUS_GET_DCBX_MODE_FAILED,
                                 "Cannot get DCBX mode. Application internal error occurred. Please check kova2d.log "
                                 "file for more information."};
constexpr Reason cannot_set_mode{KOVA_STATUS_SET_DCBX_MODE_FAILED,
                                 "Cannot set DCBX mode. Application internal error occurred. Please check kova2d.log "
                                 "file for more information."};
constexpr Reason cannot_get_counters{KOVA_STATUS_GET_DCBX_MIB_FAILED,
                                     "Cannot obtain DCBX MIB params. Application internal error occurred. Please check "
                                     "kova2d.log file for more information."};
constexpr Reason mode_needs_reboot{KOVA_STATUS_DCBX_CHANGED_REBOOT,
                                   "DCBX mode has changed. Please, reboot the system for the new mode to take effect."};

constexpr CodeName dcbx_modes[] = {
    {dcbx_mode_cee, "CEE"},
    {dcbx_mode_cin, "CIN"},
    {dcbx_mode_auto_cee, "Auto-CEE"},
    {dcbx_mode_auto_ieee, "Auto-IEEE"},
};

KOVA_status_t get_mode(node* property, char* value)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    DCBX_GET_DCBX_MODE_PARAMS mode{};
    if (const KOVA_status_t status = ioctl_get_dcbx_mode(port_address(property), mode); status != KOVA_STATUS_SUCCESS)
        return with_reason(status, cannot_get_mode);
    return publish(property, value, name_for(dcbx_modes, mode.response.dcbx_mode, cached_value(property)));
}

KOVA_status_t set_mode(node* property, const char* value)
{
    const std::optional<uint32_t> code = code_for(dcbx_modes, value);
    if (!code)
        return fail(invalid_value);
    Value present;
    if (get_mode(property, present.data()) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (equal_caseless(present, value))
        return KOVA_STATUS_SUCCESS;

    DCBX_SET_DCBX_MODE_PARAMS mode{{.dcbx_mode = static_cast<uint8_t>(*code)}};
    if (const KOVA_status_t status = ioctl_set_dcbx_mode(port_address(property), mode); status != KOVA_STATUS_SUCCESS)
        return with_reason(status, cannot_set_mode);
    set_cached(property, value);
    return succeed_with(mode_needs_reboot);
}

// Korrin has all of these fields in one record, under the same names.
KOVA_status_t show_counters(node* dcbx, const auto& port, const auto& features, const auto& frames)
{
    return set_cached(dcbx, {{"DCBXPortVars/OperatingVersion", decimal(port.port_operating_version)},
                             {"DCBXPortVars/MaxVersion", decimal(port.port_max_version)},
                             {"DCBXPortVars/SequenceNumber", decimal(port.sequence_number)},
                             {"DCBXPortVars/AckNumber", decimal(port.ack_number)},
                             {"DCBXPortVars/PeerSequenceNumber", decimal(port.Peer_sequence_number)},
                             {"DCBXPortVars/PeerAckNumber", decimal(port.peer_ack_number)},
                             {"DCBXPortVars/PFCFeatureSequenceNumber", decimal(features.pfc_feature_sequence_number)},
                             {"DCBXPortVars/PGFeatureSequenceNumber", decimal(features.pg_feature_sequence_number)},
                             {"DCBXPortVars/AppFeatureSequenceNumber", decimal(features.app_feature_sequence_number)},
                             {"DCBXStatistics/TxPacketCount", decimal(frames.num_tx_packets)},
                             {"DCBXStatistics/RxPacketCount", decimal(frames.num_rx_packets)},
                             {"DCBXStatistics/NumPacketsDropped", decimal(frames.num_packets_dropped)}});
}

KOVA_status_t get_port_vars(node* port)
{
    const ChipType chip = get_tw_type(port);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    node* const dcbx = find_group(port, "DCBX");
    KOVA_status_t status;
    if (chip == chip_korrin) {
        KORRIN_IOCTL_GET_DCBX_MIB_INFO_PARAMS mib{};
        status = ioctl_korrin_get_dcbx_mib_params(port_address(port), mib);
        if (status == KOVA_STATUS_SUCCESS)
            return show_counters(dcbx, mib.response, mib.response, mib.response);
    } else {
        GET_DCBX_MIB_INFO_PARAMS mib{};
        status = ioctl_get_dcbx_mib_params(port_address(port), mib);
        if (status == KOVA_STATUS_SUCCESS)
            return show_counters(dcbx, mib.response.port_vars, mib.response.feature_vars, mib.response.dcbx_stats);
    }
    LOG_PLAIN(log_error, "ioctl_get_dcbx_mib_params failed.\n");
    return with_reason(status, cannot_get_counters);
}

KOVA_status_t handle_counter(const char* handler, node* property, char* value, int operation)
{
    if (operation != op_get)
        return KOVA_STATUS_SUCCESS;
    if (vm_flag)
        return refuse_in_virtual_function();
    if (const KOVA_status_t status = get_port_vars(port_of(property)); status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s, get_port_vars failed.\n", handler);
        return status;
    }
    return publish_cached(property, value);
}

} // namespace

KOVA_status_t handle_DCBXMode(node* property, char* value, int operation)
{
    return operation == op_get ? get_mode(property, value) : set_mode(property, value);
}

KOVA_status_t handle_dcbx_port_vars(node* property, char* value, int operation)
{
    return handle_counter(__func__, property, value, operation);
}

KOVA_status_t handle_dcbx_stats_props(node* property, char* value, int operation)
{
    return handle_counter(__func__, property, value, operation);
}

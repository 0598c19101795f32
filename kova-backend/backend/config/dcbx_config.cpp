#include "kova-backend/backend/config/dcbx_config.h"

#include "kova-backend/ioctlinterface/dcb.h"

namespace {

struct StateFlag {
    const char* property;
    uint32_t bit;
    const char* (*text)(bool);
};

constexpr StateFlag state_flags[] = {
    {"Enabled", dcbx_feature_enabled, yes_text},     {"OperationalMode", dcbx_feature_enabled, true_text},
    {"Advertise", dcbx_feature_advertise, yes_text}, {"Willing", dcbx_feature_willing, yes_text},
    {"Synced", dcbx_feature_synced, yes_text},       {"Error", dcbx_feature_error, yes_text},
};

template <typename Record>
KOVA_status_t read_in_layout(const Command<Record>& command, node* n, DcbxView view, DcbxConfig& config)
{
    Record record{.response = {}};
    record.request.parameter_type = view;
    const KOVA_status_t status = command(port_address(n), record);

    // The basic layout is the start of the other one.
    config = {};
    memcpy(&config, &record, sizeof record);
    return status;
}

// The fields that both layouts of the write take from a read.
template <typename Record>
Record write_request(const DcbxConfig& config)
{
    Record record{{.dcbx_state = config.dcbx_state,
                   .num_app_entries_valid = config.num_app_entries_valid,
                   .pg_state = config.pg_state,
                   .pfc_state = config.pfc_state,
                   .appl_state = config.appl_state,
                   .priority_in_bwg = config.priority_in_bwg,
                   .pfc = config.pfc}};
    std::ranges::copy(config.app_settings, record.request.app_settings);
    return record;
}

bool has_priority(uint32_t bitmap, int priority)
{
    return bitmap >> priority & 1;
}

} // namespace

DcbxView dcbx_view_of(const node* group)
{
    const node* const setting = is_instance(group) ? group->parent : group;
    if (starts_with_caseless(setting->node_name, "Administrator"))
        return dcbx_view_admin;
    return starts_with_caseless(setting->node_name, "Peer") ? dcbx_view_peer : dcbx_view_operational;
}

KOVA_status_t read_dcbx(node* n, DcbxView view, DcbxLayout layout, DcbxConfig& config)
{
    if (layout == DcbxLayout::with_qcn)
        return read_in_layout(ioctl_get_dcbx_cfg_params_v1, n, view, config);
    const KOVA_status_t status = read_in_layout(ioctl_get_dcbx_cfg_params, n, view, config);
    config.qcn_state = 0;
    return status;
}

KOVA_status_t write_dcbx(node* n, DcbxLayout layout, const DcbxConfig& config)
{
    if (layout == DcbxLayout::basic) {
        auto record = write_request<DCBX_SET_DCBX_CFG_PARAMS>(config);
        return ioctl_set_dcbx_cfg_params(port_address(n), record);
    }
    auto record = write_request<DCBX_SET_DCBX_CFG_PARAMS_V1>(config);
    record.request.qcn_state = config.qcn_state;
    record.request.qcn_cnpv_bv = config.qcn_cnpv_bv;
    return ioctl_set_dcbx_cfg_params_v1(port_address(n), record);
}

KOVA_status_t fetch_dcbx(const char* caller, node* n, DcbxView view, DcbxConfig& config)
{
    const KOVA_status_t status = read_dcbx(n, view, DcbxLayout::basic, config);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_AS(caller, log_error, "Get DCBX CFG params failed.");
    return with_reason(status, cannot_get_dcbx);
}

KOVA_status_t store_dcbx(const char* caller, node* n, DcbxLayout layout, const DcbxConfig& config)
{
    const KOVA_status_t status = write_dcbx(n, layout, config);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_AS(caller, log_error, "Set DCBX CFG params failed.");
    return with_reason(status, cannot_set_dcbx);
}

void show_feature_state(node* setting, uint32_t state)
{
    for (const StateFlag& flag : state_flags)
        set_cached(setting, flag.property, flag.text(state & flag.bit));
}

uint32_t with_feature_flag(uint32_t state, const node* property, std::string_view value)
{
    for (const StateFlag& flag : state_flags)
        if (has_name(property, flag.property))
            return is_yes(value) ? state | flag.bit : state & ~flag.bit;
    return state;
}

uint8_t priority_bitmap(const uint8_t (&priorities)[dcbx_priorities])
{
    uint8_t bitmap = 0;
    for (int priority = 0; priority < dcbx_priorities; ++priority)
        if (priorities[priority] == dcbx_on)
            bitmap |= 1U << priority;
    return bitmap;
}

void set_priorities(uint8_t (&priorities)[dcbx_priorities], uint32_t bitmap)
{
    for (int priority = 0; priority < dcbx_priorities; ++priority)
        priorities[priority] = has_priority(bitmap, priority);
}

uint8_t members_of(const DcbxConfig& config, int priority_group)
{
    uint8_t bitmap = 0;
    for (int priority = 0; priority < dcbx_priorities; ++priority)
        if (config.priority_in_bwg.pg_up_settings[priority].bwg_id == priority_group)
            bitmap |= 1U << priority;
    return bitmap;
}

void move_priorities(DcbxConfig& config, uint32_t bitmap, int priority_group)
{
    for (int priority = 0; priority < dcbx_priorities; ++priority)
        if (has_priority(bitmap, priority))
            config.priority_in_bwg.pg_up_settings[priority].bwg_id = static_cast<uint8_t>(priority_group);
}

Value dcbx_hex(uint32_t number)
{
    return formatted("0x%02x", number);
}

std::optional<uint32_t> parse_dcbx_number(const char* text, const char* label)
{
    if (text[0] == '\0')
        return 0;
    const std::optional<uint32_t> number = whole_number(text, any_base);
    if (!number)
        fail(KOVA_STATUS_INVALID_VALUE, "%sInvalid Value.", label);
    return number;
}

/*
 * Shows a port's DCBX priority groups in the model and carries out the command that changes one of
 * them. The showing functions take a configuration that the caller has read and put its values
 * into cached properties; for the operational view, the port's QoS mode is asked for as well, to
 * tell whether priority groups apply at all. The command edits a fetched copy of the admin view,
 * checks the sum of the shares, writes the whole copy back and then shows the sister groups from
 * it. The check has to come before the write, since nothing here undoes a write.
 */
#include "kova-backend/backend/config/priority_groups.h"

#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/ioctlinterface/dcb.h"

namespace {

constexpr size_t operating_parameters_size = 2080;
constexpr int whole_bandwidth = 100;

constexpr Reason bandwidth_exceeded{KOVA_STATUS_CANNOT_SET_BWG,
                                    "Cannot set bandwidth as total bandwidth exceeds 100 percent."};

// Sets `inapplicable` when the port shares its bandwidth out by other means than priority groups.
KOVA_status_t KOVA_get_operating_value(node* setting, bool& inapplicable)
{
    Payload<GET_OPERATING_PARAMS> parameters(operating_parameters_size);
    if (!parameters) {
        LOG_ERROR("Insufficent Memory.");
        return KOVA_STATUS_FAILURE;
    }
    const Address port = port_address(setting, Driver::nic);
    parameters->request.op_query_type = op_query_port_qos;
    parameters->request.link_num = get_phba_port_number(setting);
    if (const KOVA_status_t status = ioctl_get_opg_params(port, parameters); status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Get Operating Params IOCTL failed with status = %d", status);
        return KOVA_STATUS_FAILURE;
    }

    // The count comes from the firmware, so the walk has two more ends: no descriptor can be read
    // from what is left, or a length of 0, which would read the same one again.
    ByteView rest = clip(parameters.bytes(), offsetof(GET_OPERATING_PARAMS, response.op_descriptors));
    for (unsigned left = parameters->response.op_desc_cnt; left > 0; --left) {
        const auto descriptor = read_at<OP_PARM_ELEMENT_DESC>(rest);
        if (!descriptor)
            break;
        const OP_PARM_ELEMENT_DESC_PORT qos = descriptor->op_param_descriptor.port_qos_type;
        LOG_INFO("type = %d len = %d link_num = %d link_type = %d qos_mode = %d", descriptor->type, descriptor->len,
                 qos.link_num, qos.link_type, qos.qos_mode);
        // The flag is only ever raised, so one descriptor without a matching mode is enough, and
        // the caller must start it as false.
        inapplicable |= (qos.qos_mode & qos_modes_with_priority_groups) == 0;
        if (descriptor->len == 0)
            break;
        rest = clip(rest, descriptor->len);
    }
    return KOVA_STATUS_SUCCESS;
}

// Multi-channel modes have bandwidth shares of their own, which take the place of the priority groups.
KOVA_status_t mark_inapplicable_mode(const char* caller, node* setting, const DcbxConfig& config)
{
    bool inapplicable = false;
    KOVA_get_operating_value(setting, inapplicable);
    LOG_AS(caller, log_error, "op_flag = %d", inapplicable);

    node* const channels = find_group(adapter_of(setting), "ChannelManagement");
    const std::optional<Value> mode = channels ? read_property(channels, "ConfiguredManagementType") : Value();
    if (!mode)
        return KOVA_STATUS_FAILURE;
    // One sign of three is enough. Otherwise OperationalMode is left as it is.
    if (inapplicable || !equal_caseless(*mode, not_applicable) || (config.pg_state & dcbx_feature_inapplicable))
        return set_cached(setting, "OperationalMode", not_applicable);
    return KOVA_STATUS_SUCCESS;
}

// The priorities that the group gives up, and any that are in no known group, go to the one without a share.
void set_members(DcbxConfig& config, int priority_group, uint32_t members)
{
    // For example, group 0 holds mask 0x07 and group 1 holds 0x08. Giving group 1 the mask 0x10
    // makes this 0x07; the rest, 0x08 included, goes to the strict group, and then 0x10 goes to
    // group 1.
    uint32_t elsewhere = 0;
    for (int other = 0; other < dcbx_priority_groups; ++other)
        if (other != priority_group)
            elsewhere |= members_of(config, other);
    // This must come first: after the other move it would sweep the new members out of the group
    // again.
    move_priorities(config, ~elsewhere, dcbx_strict_priority_group);
    move_priorities(config, members, priority_group);
}

int total_bandwidth(const DcbxConfig& config)
{
    int total = 0;
    for (const uint8_t share : config.priority_in_bwg.bwg_percentage)
        if (share != dcbx_unlimited_bandwidth)
            total += share;
    return total;
}

} // namespace

KOVA_status_t show_pg_setting(const char* caller, node* setting, const DcbxConfig& config)
{
    show_feature_state(setting, config.pg_state);
    if (dcbx_view_of(setting) == dcbx_view_operational &&
        mark_inapplicable_mode(caller, setting, config) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(setting, {{"NumPGSupported", decimal(config.num_pgs_supported)},
                                {"PG15PriorityMemberShip", dcbx_hex(members_of(config, dcbx_strict_priority_group))}});
}

KOVA_status_t show_priority_group(node* instance, const DcbxConfig& config)
{
    // The number serves as group id and as array index alike.
    const int number = instance_number(instance);
    return set_cached(instance, {{"PriorityMembership", dcbx_hex(members_of(config, number))},
                                 {"Bandwidth", decimal(config.priority_in_bwg.bwg_percentage[number])}});
}

KOVA_status_t do_ConfigurePGSettings(node* instance, node* command, Params params)
{
    enum { slot_members, slot_bandwidth };
    const Arguments arguments(command, params);
    const std::optional<uint32_t> members = parse_dcbx_number(arguments.text(slot_members));
    // Read only when the members were readable, so the one test below covers both arguments.
    const std::optional<int32_t> bandwidth = members ? arguments.number(slot_bandwidth) : std::nullopt;
    if (!bandwidth || !has_name(instance, priority_group_class))
        return KOVA_STATUS_FAILURE;

    DcbxConfig config;
    if (const KOVA_status_t status = fetch_dcbx(__func__, instance, dcbx_view_admin, config);
        status != KOVA_STATUS_SUCCESS)
        return status;

    const int number = instance_number(instance);
    set_members(config, number, *members);
    // Stored before the sum is taken, so the old share no longer counts. With shares 50, 30 and
    // 20, changing 30 to 40 gives 110 and is refused; changing it to 25 gives 95 and passes.
    config.priority_in_bwg.bwg_percentage[number] = static_cast<uint8_t>(*bandwidth);
    if (*bandwidth != dcbx_unlimited_bandwidth && total_bandwidth(config) > whole_bandwidth)
        return fail(bandwidth_exceeded);

    if (const KOVA_status_t status = write_dcbx(instance, DcbxLayout::basic, config); status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s, ioctl_set_dcbx_cfg_params failed.\n", __func__);
        return with_reason(status, cannot_set_dcbx);
    }
    // Sisters are shown too, since the new members may have come from them.
    for (node* sister : instances(instance->parent, priority_group_class))
        show_priority_group(sister, config);
    return KOVA_STATUS_SUCCESS;
}

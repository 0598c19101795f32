// The properties that live in the basic DCBX configuration: DCBXState, and the PFC, priority-group and application
// settings. A read refreshes the property's whole group.
#include "kova-backend/backend/config/app_tlv.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/priority_groups.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "wire/controller.h"

namespace {

KOVA_status_t show_pfc_setting(node* setting, const DcbxConfig& config)
{
    show_feature_state(setting, config.pfc_state);
    const bool idle = dcbx_view_of(setting) == dcbx_view_operational && !(config.pfc_state & dcbx_feature_enabled);
    return set_cached(setting, "PriorityBitMap",
                      idle ? Value(not_applicable) : dcbx_hex(priority_bitmap(config.pfc.pfc_settings)));
}

KOVA_status_t KOVA_get_feature_vars(node* group)
{
    DcbxConfig config;
    if (const KOVA_status_t status = fetch_dcbx(__func__, group, dcbx_view_of(group), config);
        status != KOVA_STATUS_SUCCESS)
        return status;

    if (has_name(group, "DCBXPortVars"))
        return set_cached(group, "DCBXState", enabled_text(config.dcbx_state == dcbx_on));
    if (has_name(group, priority_group_class))
        return show_priority_group(group, config);
    if (has_name(group, application_tlv_class))
        return show_application_tlv(group, entry_of(group, config));
    if (has_name(group->parent, "PFC"))
        return show_pfc_setting(group, config);
    if (has_name(group->parent, "PriorityGroups"))
        return show_pg_setting(__func__, group, config);
    show_feature_state(group, config.appl_state);
    return KOVA_STATUS_SUCCESS;
}

void change_flag(DcbxConfig& config, const node* property, const char* value)
{
    const node* const group = property->parent;
    if (has_name(property, "DCBXState"))
        config.dcbx_state = is_enabled(value) ? config.dcbx_state | dcbx_on : 0;
    else if (has_name(group, "AdministratorPFCSetting"))
        config.pfc_state = with_feature_flag(config.pfc_state, property, value);
    else if (has_name(group, "AdministratorPGSetting"))
        config.pg_state = with_feature_flag(config.pg_state, property, value);
    else if (has_name(group, "AdministratorTLVSetting"))
        config.appl_state = with_feature_flag(config.appl_state, property, value);
}

void change_priorities(DcbxConfig& config, const node* group, uint32_t bitmap)
{
    if (has_name(group, "AdministratorPFCSetting"))
        set_priorities(config.pfc.pfc_settings, bitmap);
    else if (has_name(group, "AdministratorPGSetting"))
        move_priorities(config, bitmap, dcbx_strict_priority_group);
    else if (has_name(group, application_tlv_class) && dcbx_view_of(group) == dcbx_view_admin)
        set_priorities(entry_of(group, config).user_priority, bitmap);
}

KOVA_status_t KOVA_set_feature_vars(node* property, const char* value)
{
    DcbxConfig config;
    if (const KOVA_status_t status = fetch_dcbx(__func__, property, dcbx_view_admin, config);
        status != KOVA_STATUS_SUCCESS)
        return status;

    if (has_name(property, "PriorityBitMap") || has_name(property, "PG15PriorityMemberShip")) {
        const std::optional<uint32_t> bitmap = parse_dcbx_number(value);
        if (!bitmap)
            return KOVA_STATUS_FAILURE;
        change_priorities(config, property->parent, *bitmap);
    } else {
        change_flag(config, property, value);
    }
    return store_dcbx(__func__, property, DcbxLayout::basic, config);
}

// Answers with the refreshed value, or keeps the one that the firmware has taken.
KOVA_status_t exchange_feature(node* property, char* value, int operation)
{
    const KOVA_status_t status =
        operation == op_get ? KOVA_get_feature_vars(property->parent) : KOVA_set_feature_vars(property, value);
    return status == KOVA_STATUS_SUCCESS ? handle_internal_property(property, value, operation) : status;
}

KOVA_status_t handle_feature(const char* handler, node* property, char* value, int operation)
{
    if (operation == op_get && vm_flag)
        return refuse_in_virtual_function();
    const KOVA_status_t status = exchange_feature(property, value, operation);
    if (status != KOVA_STATUS_SUCCESS && operation == op_get)
        LOG_AS(handler, log_error, "KOVA_get_feature_vars failed with status %d.", status);
    else if (status != KOVA_STATUS_SUCCESS)
        LOG_AS(handler, log_error, "KOVA_set_feature_vars failed with status %d.", status);
    return status;
}

} // namespace

KOVA_status_t handle_DCBXState(node* property, char* value, int operation)
{
    if (operation == op_get && !vm_flag && get_tw_type(property) != chip_korrin) {
        const bool fixed = has_fixed_configuration(port_address(property));
        LOG_INFO("function_caps = %d", fixed ? function_caps_fixed_configuration : 0);
        if (fixed)
            return publish(property, value, not_applicable);
    }
    return handle_feature(__func__, property, value, operation);
}

KOVA_status_t handle_pfc_feature_vars(node* property, char* value, int operation)
{
    return handle_feature(__func__, property, value, operation);
}

KOVA_status_t handle_pg_feature_vars(node* property, char* value, int operation)
{
    return handle_feature(__func__, property, value, operation);
}

KOVA_status_t handle_pg15_membership(node* property, char* value, int operation)
{
    if (operation == op_get && !vm_flag && get_tw_type(property) != chip_orvale)
        return publish(property, value, not_applicable);
    return handle_feature(__func__, property, value, operation);
}

KOVA_status_t handle_bwg_props(node* property, char* value, int operation)
{
    return operation == op_get ? handle_feature(__func__, property, value, operation) : KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_app_feature_vars(node* property, char* value, int operation)
{
    return handle_feature(__func__, property, value, operation);
}

// Unlike the others, this one lets a virtual function read, and refuses its changes.
KOVA_status_t handle_apptlv_feature_vars(node* property, char* value, int operation)
{
    if (operation == op_set && vm_flag)
        return refuse_in_virtual_function();
    const KOVA_status_t status = exchange_feature(property, value, operation);
    if (status != KOVA_STATUS_SUCCESS && operation == op_get)
        LOG_ERROR("Failed to get feature vars with status %d.", status);
    else if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to set feature vars with status %d.", status);
    return status;
}

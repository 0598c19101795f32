#include "kova-backend/backend/iscsi/initiator_name.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/iscsi_options.h"
#include "kova-backend/ioctlinterface/iscsi_initiator.h"

namespace {

constexpr char name_property[] = "InitiatoriSCSIName";
constexpr char alias_property[] = "InitiatorAlias";

constexpr Reason cannot_read_names{KOVA_STATUS_GET_INTR_NAME_FAILED,
                                   "Failed to obtain initiator name and initiator alias. Application internal error "
                                   "occurred. Please check kova2d.log file for more information."};
constexpr Reason cannot_save_names{KOVA_STATUS_SET_INTR_NAME_FAILED,
                                   "Failed to set initiator name and initiator alias. Application internal error "
                                   "occurred. Please check kova2d.log file for more information."};

// Older firmware knows the name commands only in version 0. `label` names the first try in the log.
KOVA_status_t fetch_names(const char* caller, const char* label, const Address& to, ISCSI_HBA_NAME_PARAMS& names)
{
    KOVA_status_t status = ioctl_fetch_initiator_name_params_v1(to, names);
    LOG_AS(caller, log_debug, " %s status = %d", label, status);
    if (status == KOVA_STATUS_INVALID_OPCODE) {
        LOG_AS(caller, log_error, " initiator_name_params_v1 failed trying V0");
        names = {};
        status = ioctl_fetch_initiator_name_params(to, names);
    }
    return with_reason(status, cannot_read_names);
}

KOVA_status_t get_name_params(node* property)
{
    const Address to = iscsi_address(property);
    ISCSI_HBA_NAME_PARAMS names{};
    if (const KOVA_status_t status = fetch_names(__func__, "ioctl_fetch_initiator_name_params_v1", to, names))
        return status;

    const auto name = fixed_text(names.iscsiname);
    const Text<sizeof names.iscsialias> alias = fixed_text(names.iscsialias).view();
    LOG_DEBUG("tw_port_number = %d,InitiatoriSCSIName = %s", to.tw_port_number, name.c_str());
    return set_cached(property->parent, {{alias_property, alias}, {name_property, name}});
}

// One command writes both, so the other is read first.
KOVA_status_t KOVA_set_initatorIQN_alias(node* property, std::string_view value)
{
    const Address to = iscsi_address(property);
    ISCSI_HBA_NAME_PARAMS names{};
    if (const KOVA_status_t status = fetch_names(__func__, "initiator_name_params_v1", to, names))
        return status;

    if (has_name(property, name_property))
        set_fixed_text(names.iscsiname, value, sizeof names.iscsiname);
    else
        set_fixed_text(names.iscsialias, value, sizeof names.iscsialias);
    names.flags &= ~hba_name_flag_firmware_only;
    LOG_INFO("iscsiname=%s iscsialias=%s", fixed_text(names.iscsiname).c_str(), fixed_text(names.iscsialias).c_str());

    ISCSI_HBA_NAME_PARAMS first_try = names;
    const KOVA_status_t status = ioctl_save_initiator_name_params_v1(to, first_try);
    LOG_DEBUG(" save_initiator_name_params_v1 status = %d", status);
    if (status != KOVA_STATUS_INVALID_OPCODE)
        return status;
    LOG_ERROR(" save_initiator_name_params_v1 failed trying V0");
    return with_reason(ioctl_save_initiator_name_params(to, names), cannot_save_names);
}

} // namespace

std::optional<Value> read_initiator_name(node* n)
{
    return read_property(logical_hba_of(n), "InitiatoriSCSIName/InitiatoriSCSIName");
}

const char* shown_initiator_name(node* n)
{
    return cached_value(logical_hba_of(n), "InitiatoriSCSIName/InitiatoriSCSIName");
}

std::optional<Value> read_initiator_alias(node* n)
{
    return read_property(logical_hba_of(n), "InitiatoriSCSIName/InitiatorAlias");
}

KOVA_status_t get_initiator_name(node* group, char* name, int logical_hba)
{
    const std::optional<Value> own =
        read_initiator_name(get_instance(function_of(group), logical_hba_class, logical_hba));
    if (!own)
        return KOVA_STATUS_FAILURE;
    memset(name, 0, iscsi_name_size);
    copy_text({name, iscsi_name_size}, *own);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t check_iscsi_enabled(node* n)
{
    const std::optional<Value> enabled = read_property(logical_hba_of(n), "Enabled");
    if (!enabled)
        return KOVA_STATUS_FAILURE;
    if (equal_caseless(*enabled, true_text(false)))
        return fail(KOVA_STATUS_ISCSI_NOT_ENABLED,
                    "iSCSI is not enabled for this LogicalHBA. Please enable iSCSI before issuing this command.");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_name_params(node* property, char* value, int operation)
{
    if (operation == op_get) {
        const KOVA_status_t status = get_name_params(property);
        return status != KOVA_STATUS_SUCCESS ? status : publish_cached(property, value);
    }
    if (operation != op_set)
        return KOVA_STATUS_SUCCESS;

    if (has_name(property, name_property)) {
        Text<iscsi_name_buffer_size> folded;
        if (validateISCSIName(value, folded.data()) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        LOG_DEBUG(" value = %s, initiator_name = %s.", value, folded.c_str());
        copy_value(value, folded);
    }
    return KOVA_set_initatorIQN_alias(property, value) == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS
                                                                              : KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_iSCSIPhysicalHBA_LogicalHBA_Enabled(node* property, char* value, int operation)
{
    if (operation == op_get)
        return publish_cached(property, value);
    if (operation != op_set)
        return KOVA_STATUS_SUCCESS;
    if (equal_caseless(value, true_text(false)))
        return fail(KOVA_STATUS_CANNOT_DISABLE, "LogicalHBA0 is always enabled. It cannot be disabled.");
    return set_cached(property, value);
}

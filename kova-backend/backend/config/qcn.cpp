// Congestion notification, which only the longer layout of the DCBX configuration holds.
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/dcbx_config.h"
#include "kova-backend/hm_data/handlers/dcb.h"

namespace {

constexpr Reason qcn_not_supported{KOVA_STATUS_QCN_NOT_SUPPORTED,
                                   "Configuring QCN parameters are not supported on this adapter."};

KOVA_status_t KOVA_get_QCN_props(node* setting)
{
    const DcbxView view = dcbx_view_of(setting);
    DcbxConfig config;
    if (const KOVA_status_t status = read_dcbx(setting, view, DcbxLayout::with_qcn, config);
        status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Get DCBX CFG command failed with status 0x%x.", status);
        return with_reason(status, cannot_get_dcbx);
    }
    LOG_DEBUG("qcn_state = 0x%x qcn_cnpv_bv = 0x%x qcn_ready_priority_bv = 0x%x", config.qcn_state, config.qcn_cnpv_bv,
              config.qcn_ready_priority_bv);

    show_feature_state(setting, config.qcn_state);
    if (view == dcbx_view_operational && (config.qcn_state & dcbx_feature_inapplicable))
        set_cached(setting, "OperationalMode", not_applicable);
    if (view != dcbx_view_admin)
        set_prop_val(setting, "ReadyBitMap", "0x%x", config.qcn_ready_priority_bv);
    return set_prop_val(setting, "CNPVBitMap", "0x%x", config.qcn_cnpv_bv);
}

KOVA_status_t KOVA_set_QCN_props(node* property, const char* value)
{
    DcbxConfig config;
    KOVA_status_t status = read_dcbx(property, dcbx_view_admin, DcbxLayout::with_qcn, config);
    if (status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to get DCBX CFG params.");
        return with_reason(status, cannot_get_dcbx);
    }
    LOG_DEBUG("qcn_state = 0x%x", config.qcn_state);

    // A replayed save text also sets read-only properties. What the peer sent must not become the administrator's.
    if (dcbx_view_of(property->parent) == dcbx_view_admin) {
        config.qcn_state = with_feature_flag(config.qcn_state, property, value);
        if (has_name(property, "CNPVBitMap"))
            config.qcn_cnpv_bv = static_cast<uint8_t>(leading_number(value, any_base));
    }
    LOG_DEBUG("new qcn_state = 0x%x qcn_cnpv_bv = 0x%x", config.qcn_state, config.qcn_cnpv_bv);

    status = write_dcbx(property, DcbxLayout::with_qcn, config);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to Set DCBX CFG params.");
    return with_reason(status, cannot_set_dcbx);
}

} // namespace

KOVA_status_t handle_update_qcn_props(node* property, char* value, int operation)
{
    if (!features_of(property).qcn)
        return fail(qcn_not_supported);

    if (operation == op_set) {
        if (vm_flag)
            return refuse_in_virtual_function();
        const KOVA_status_t status = KOVA_set_QCN_props(property, value);
        if (status == KOVA_STATUS_SUCCESS)
            return set_cached(property, value);
        LOG_ERROR("KOVA_set_QCN_props failed with status %d.", status);
        return status;
    }

    node* const setting = property->parent;
    if (const KOVA_status_t status = KOVA_get_QCN_props(setting); status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("KOVA_get_QCN_props failed with status %d.", status);
        if (status != KOVA_STATUS_INVALID_REQUEST || dcbx_view_of(setting) != dcbx_view_operational)
            return status;
        set_cached(setting, "OperationalMode", not_applicable);
    }
    return publish_cached(property, value);
}

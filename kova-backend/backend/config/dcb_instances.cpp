#include "kova-backend/backend/config/dcb_instances.h"

#include "kova-backend/backend/config/app_tlv.h"
#include "kova-backend/hm_data/port_classes.h"

namespace {

struct PgSetting {
    const char* path;
    node* (*build)(node* parent, const Origin& origin);
};

constexpr PgSetting pg_settings[] = {
    {"DCBX/PriorityGroups/AdministratorPGSetting", initialize_AdministratorPGSetting_PG},
    {"DCBX/PriorityGroups/OperationalPGSettings", initialize_OperationalPGSettings_PG},
    {"DCBX/PriorityGroups/PeerPGSetting", initialize_PeerPGSetting_PG},
};

struct TlvSetting {
    const char* path;
    const char* read_failure;
};

constexpr TlvSetting tlv_settings[] = {
    {"DCBX/ApplicationTLVGroups/AdministratorTLVSetting", "Get DCBX CFG params failed for Administrator TLV."},
    {"DCBX/ApplicationTLVGroups/OperationalTLVSettings", "Get DCBX CFG params failed for Operational TLV."},
    {"DCBX/ApplicationTLVGroups/PeerTLVSetting", "Get DCBX CFG params failed for Peer TLV."},
};

} // namespace

KOVA_status_t build_dcb_instances(const char* caller, node* port)
{
    for (const auto& [path, build] : pg_settings)
        for (int count = 0; count < dcbx_priority_groups; ++count)
            build(find_group(port, path), {});

    for (const auto& [path, read_failure] : tlv_settings) {
        node* const setting = find_group(port, path);
        DcbxConfig config;
        if (read_dcbx(port, dcbx_view_of(setting), DcbxLayout::basic, config) != KOVA_STATUS_SUCCESS) {
            LOG_AS(caller, log_error, "%s", read_failure);
            return KOVA_STATUS_FAILURE;
        }
        build_application_tlvs(setting, config);
    }
    return KOVA_STATUS_SUCCESS;
}

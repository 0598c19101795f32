#include "kova-backend/backend/common/startup.h"

#include "host.h"
#include "kova-backend/backend/common/enumeration.h"
#include "kova-backend/backend/common/folders.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/record_store.h"
#include "kova-backend/backend/common/restore.h"
#include "kova-backend/backend/config/ncsi.h"
#include "kova-backend/backend/config/next_choices.h"
#include "kova-backend/backend/config/personality.h"
#include "kova-backend/backend/config/port_build.h"
#include "kova-backend/backend/config/profile_records.h"
#include "kova-backend/backend/config/profile_save.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/maintenance/attributes.h"
#include "kova-backend/backend/maintenance/event_log.h"
#include "kova-backend/backend/maintenance/loopback.h"
#include "kova-backend/backend/maintenance/trace_log.h"
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/linux/transport.h"
#include "kova/backend_hooks.h"
#include "kova/log_level.h"
#include "kova/public_call.h"

#include <cerrno>
#include <cstring>

int kova_client_count = 0;

namespace {

constexpr char service_version[] = "1.0.99.0";
constexpr char hierarchy_version[] = "10.6";

constexpr schema::Child root_properties[] = {
    schema::string("KOVAServiceVersion", schema::read_only, {5, 32}, "0", handle_internal_property,
                   "This property specifies the version number of the KovaService."),
    schema::string("KOVAHierarchyVersion", schema::read_only, {3, 32}, "0", handle_internal_property,
                   "This property specifies the version number of the KOVA hierarchy."),
    schema::list("KOVADebugLevel", schema::settable, {5, 11}, "3", "0,1,2,3,4,5,6", handle_KOVADebugLevel,
                 "This property specifies the KOVADebugLevel. Possible values are 0 - Disabled, 1 - FATAL, "
                 "2 - CRITICAL, 3 - ERROR, 4 - WARNING, 5 - INFORMATION, 6 - DEBUG."),
};

// No result counts here: an adapter keeps whatever could be read. Later steps lean on the groups of earlier ones.
void fill_adapter(node* adapter)
{
    KOVA_get_all_eventlog(adapter);
    KOVA_list_available_profiles(adapter);
    KOVA_get_active_profiles(adapter);
    KOVA_get_configured_profiles(adapter);
    KOVA_get_link_reconfig_details(adapter, LinkConfigs::build);
    KOVA_get_port_discovery_config(adapter);
    KOVA_extfat_modules(adapter);
    if (node* const ncsi = find_group(adapter, "NCSI"))
        KOVA_get_ncsi_attributes(ncsi, ncsi, NcsiInstances::build);
    KOVA_update_oem_props(adapter);
    KOVA_update_available_personalities(adapter);
    KOVA_update_current_personality(adapter);
    KOVA_update_diagnostics_prop(adapter);
    KOVA_update_cntr_additional_attribs(adapter);
}

void backend_init()
{
    LOG_DEBUG("Called.");
    LOG_PLAIN(log_debug, "KOVAServiceVersion   = %s\n", service_version);
    LOG_PLAIN(log_debug, "KOVAHierarchyVersion = %s\n", hierarchy_version);

    memset(kova_glob.port_bitmap, 0, sizeof kova_glob.port_bitmap);
    memset(kova_glob.protocols_bitmap, 0, sizeof kova_glob.protocols_bitmap);
    kova_glob.ioctl_version = 0;
    kova_glob.pf_number = 0;

    KOVA_config_dir_permssions();
    KOVA_save_file_configuration();

    kova_glob.iscsi.valid_hba = os_get_port_instances();
    LOG_DEBUG("iscsi_valid_hba = %d", kova_glob.iscsi.valid_hba);
    kova_glob.nic.valid_hba = os_get_nic_port_instances();
    LOG_DEBUG("nic_valid_hba = %d", kova_glob.nic.valid_hba);
    if (kova_glob.iscsi.valid_hba == 0 && kova_glob.nic.valid_hba == 0) {
        LOG_CRITICAL("Veltrix Adapter Not Found.");
        kova_set_last_status(KOVA_STATUS_VELTRIX_ADAPTER_NOT_FOUND,
                             "Veltrix Adapter Not found. Please make sure Norvane NIC/iSCSI drivers are installed "
                             "properly or Veltrix adapter inserted on PCIe Slot.");
        return;
    }

    KOVA_enumerate_iscsi_functions();
    KOVA_enumerate_nic_functions();
    set_port_bitmap();

    remove_all_pending_settings();
    forget_next_choices();
    forget_recorded_targets();
    for (node* adapter : adapters())
        if (!property_reads(adapter, "ControllerStatus", "Dead"))
            fill_adapter(adapter);

    set_cached(&ROOT, {{"KOVAServiceVersion", service_version}, {"KOVAHierarchyVersion", hierarchy_version}});
    KOVA_set_lhba_prop();
}

// The node handles need no care, because each goes with its group.
void backend_exit()
{
    release_port_handles();
    forget_recorded_targets();
    forget_all_pending_edits();
}

} // namespace

void release_port_handles()
{
    os_put_port_instances();
    os_put_nic_port_instances();
}

KOVA_status_t init_hm_data()
{
    if (hm_setup_hierarchy(&hierarchy_name_) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!build_children(&ROOT, root_properties)) {
        hm_release_hierarchies();
        return KOVA_STATUS_FAILURE;
    }
    // A model built without a lock that another process holds would lack what only the lock lets a start do, such as
    // the sessions that it registers again; the last status names the lock.
    const int given_up = locks_given_up();
    backend_init();
    if (locks_given_up() != given_up) {
        backend_exit();
        hm_release_hierarchies();
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

void exit_hm_data()
{
    cancel_rebuild();
    backend_exit();
}

KOVA_status_t replace_model()
{
    exit_hm();
    const KOVA_status_t status = init_hm();
    // Without a model no command is sent, so nothing else would ever ask for another attempt.
    if (status != KOVA_STATUS_SUCCESS)
        request_rebuild();
    return status;
}

void rebuild_hm_data()
{
    replace_model();
    os_put_nic_port_instances();
}

KOVA_status_t refresh_kova_hierarchy()
{
    // Once the rows have moved, the model's port numbers may name other functions, even if the count comes back.
    if (rebuild_pending())
        return KOVA_STATUS_FAILURE;
    if (os_get_nic_port_instances() == kova_glob.nic.valid_hba)
        return KOVA_STATUS_SUCCESS;
    request_rebuild();
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_init()
{
    const PublicCall call;
    LOG_ENTERING();
    reset_last_status();

    if (KOVA_check_scratch_folder() != KOVA_STATUS_SUCCESS) {
        // No log may be open yet, so the client hears which folder stopped the start, and why.
        const int error = errno;
        LOG_PLAIN(log_error, "scratch folder is not ready!");
        const char* why = host_kept_refusal();
        return fail(KOVA_STATUS_FAILURE, "The scratch folder is not ready: %s.", *why ? why : strerror(error));
    }
    // A start without its records would show no targets and fail every change; its log level lies there too.
    if (KOVA_check_config_folder() != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "configuration folder is not ready!");
        return KOVA_STATUS_FAILURE;
    }
    if (!log_is_open()) {
        KOVA_config_log_dir_permissions();
        open_log();
    }
    KOVA_update_loglevel();

    ++kova_client_count;
    LOG_CORE(log_info, "New client #%d!\n", kova_client_count);
    if (kova_client_count > 1)
        return KOVA_STATUS_SUCCESS;

    kova_current_hierarchy[0] = '\0';
    const KOVA_status_t status = call.answer(init_hm());
    LOG_LEAVING();
    if (status != KOVA_STATUS_SUCCESS) {
        --kova_client_count;
        close_log();
    }
    return status;
}

KOVA_status_t KOVA_exit()
{
    LOG_ENTERING();
    reset_last_status();
    if (kova_client_count == 0)
        return KOVA_STATUS_SUCCESS;

    LOG_CORE(log_info, "Client disconnecting #%d\n", kova_client_count);
    if (--kova_client_count == 0) {
        exit_hm();
        LOG_LEAVING();
        close_log();
    }
    return KOVA_STATUS_SUCCESS;
}

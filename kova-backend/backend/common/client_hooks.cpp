// What a long-running service calls when its first client attaches and when its last one leaves.
#include "kova-backend/backend/common/adapter_matching.h"
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/startup.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova/public_call.h"

namespace {

// Hardware that answers differently every time must not hold the client for ever.
constexpr int max_rebuilds = 4;

// A target without a session has no time-out of its own, and shows the one that a login would get.
void reset_idle_timeouts(node* logical_hba)
{
    const std::optional<Value> timeout = default_eto(logical_hba);
    for (node* target : instances(logical_hba, "Target"))
        if (timeout && !get_first_instance(target, "Session"))
            set_cached(target, "ETO", *timeout);
}

void KOVA_refresh_backend_client_iscsi_targets()
{
    for (node* adapter : adapters())
        for (node* function : instances(adapter, iscsi_function_class))
            for (node* logical_hba : instances(function, logical_hba_class))
                reset_idle_timeouts(logical_hba);
}

// Enumerates the ports of both drivers again.
bool model_is_stale(const char* caller)
{
    if (os_get_port_instances() != kova_glob.iscsi.valid_hba) {
        LOG_AS(caller, log_critical, "There is a change in KOVA iSCSI hierarchy.");
        return true;
    }
    if (os_get_nic_port_instances() != kova_glob.nic.valid_hba) {
        LOG_AS(caller, log_critical, "There is a change in KOVA NIC hierarchy.");
        return true;
    }
    return KOVA_backend_client_bdf(Driver::iscsi) || KOVA_backend_client_bdf(Driver::nic);
}

KOVA_status_t refresh_from_drivers()
{
    KOVA_refresh_backend_client_iscsi_targets();
    if (kova_glob.nic.valid_hba == 0)
        return kova_glob.iscsi.valid_hba > 0 ? KOVA_STATUS_SUCCESS
                                             : fail(KOVA_STATUS_NO_CONTROLLER, "System has no controller.");
    if (!get_first_instance(&ROOT, adapter_class))
        return KOVA_STATUS_FAILURE;

    for (node* adapter : adapters()) {
        for (node* function : instances(adapter, nic_function_class)) {
            KOVA_update_nic_ifname(function);
            KOVA_update_nic_port_number(function);
        }
    }
    return KOVA_STATUS_SUCCESS;
}

void end_beacons_and_loopbacks(node* adapter)
{
    for (node* port : instances(adapter, port_class))
        if (property_reads(port, "BeaconState", enabled_text(true)))
            run_command(port, "Beacon", {"", "", enabled_text(false)});

    if (node* const diagnostics = find_group(adapter, "Diagnostics"))
        for (int source = 0; source < MAX_PHYSICAL_PORTS; ++source)
            for (int destination = 0; destination < MAX_PHYSICAL_PORTS; ++destination)
                run_command(diagnostics, "ExitLoopBackMode", {decimal(source), decimal(destination)});
}

} // namespace

KOVA_status_t backend_client_init(int client_count)
{
    if (client_count > 1)
        return KOVA_STATUS_SUCCESS;

    // A model that was built for a closed library would have nobody to free it.
    if (kova_client_count == 0)
        return KOVA_STATUS_FAILURE;

    const PublicCall call;
    for (int rebuilds = 0; model_is_stale(__func__); ++rebuilds) {
        if (rebuilds == max_rebuilds || replace_model() != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
    return refresh_from_drivers();
}

void backend_client_exit(int client_count)
{
    if (client_count != 0 || kova_client_count == 0)
        return;

    const PublicCall call;
    for (node* adapter : adapters())
        end_beacons_and_loopbacks(adapter);
    release_port_handles();
}

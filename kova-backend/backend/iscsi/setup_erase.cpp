#include "kova-backend/backend/iscsi/setup_erase.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/ipv4.h"
#include "kova-backend/backend/iscsi/ipv6.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/portals.h"
#include "kova-backend/backend/iscsi/route_arp.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/ioctlinterface/flash.h"

namespace {

// The levels come first, because a digest cannot be switched off while its level is Preferred.
constexpr const char* options_to_reset[] = {"HeaderParam",   "DataParam",    "InitialR2T",
                                            "ImmediateData", "HeaderDigest", "DataDigest"};

// The name in which the steps of the erase log.
constexpr char erase_name[] = "do_EraseConfiguration";

// An open boot session cannot be logged out.
KOVA_status_t unmark_boot_session(node* session)
{
    const std::optional<Value> boot = read_property(session, "iSCSIBoot");
    if (!boot) {
        LOG_AS(erase_name, log_error, "Failed to get Boot session property value.");
        return KOVA_STATUS_FAILURE;
    }
    LOG_AS(erase_name, log_info, "boot_session = %s", boot->c_str());
    if (is_true(*boot) && internal_set_property(session, "iSCSIBoot", true_text(false)) != KOVA_STATUS_SUCCESS) {
        LOG_AS(erase_name, log_error, "Failed to Set Boot session property value for session %d.",
               instance_number(session));
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t log_out_of(node* target)
{
    LOG_AS(erase_name, log_info, "Target Instance = %d", instance_number(target));
    if (!find_command(target, "Logout")) {
        LOG_AS(erase_name, log_error, "Failed to get logout_action");
        return KOVA_STATUS_FAILURE;
    }

    // The deletion of a portal leaves the groups of its closed sessions, which the firmware has forgotten.
    for (node* session : instances(target, "Session"))
        if (has_vanished(session))
            delete_node(session);
    if (!get_first_instance(target, "Session"))
        return KOVA_STATUS_SUCCESS;

    for (node* session : instances(target, "Session"))
        if (unmark_boot_session(session) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    LOG_AS(erase_name, log_info, "session_count = %d", instance_count(target, "Session"));

    for (node* session : instances(target, "Session")) {
        const int number = instance_number(session);
        LOG_AS(erase_name, log_info, "Session Instance = %d", number);
        if (const KOVA_status_t status = run_command(target, "Logout", {decimal(number)})) {
            LOG_AS(erase_name, log_error, "Logout Failed");
            return status;
        }
    }
    return KOVA_STATUS_SUCCESS;
}

// Much of what is deleted here may never have been set, so only the iSNS switch decides the result.
KOVA_status_t erase_network(node* function)
{
    node* const tcpip = find_group(function, tcpip_path);
    const std::optional<IpInterface> interface = interface_of(tcpip);
    if (!interface)
        return KOVA_STATUS_FAILURE;

    if (get_tw_type(function) == chip_orvale) {
        node* const ipv6 = find_group(tcpip, "IPv6Configuration");
        run_command(ipv6, "AutoAssignDisable");
        delete_static_routable_addresses(*interface, ipv6);
        KOVA_delete_IPv6Gateway(ipv6);
    }

    node* const isns = find_group(function, "iSNS");
    if (internal_set_property(isns, "iSNSEnabled", yes_text(false)) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    purge_nodes_within(isns, "iSNSServer");

    get_if_info_params(*interface, tcpip);
    run_command(tcpip, "DeleteDefaultGateway");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t reset_login_options(node* options)
{
    bool failed = false;
    for (const char* name : options_to_reset)
        failed |= internal_set_property(options, name, find_login_option(name)->initial) != KOVA_STATUS_SUCCESS;
    failed |= run_command(find_group(options, authentication_group), "DeleteCHAP") != KOVA_STATUS_SUCCESS;
    return failed ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
}

KOVA_status_t erase_function(node* function)
{
    KOVA_delete_available_routes(function);

    node* const logical_hba = get_first_instance(function, logical_hba_class);
    if (!logical_hba) {
        LOG_AS(erase_name, log_error, "Could not get the node");
        return KOVA_STATUS_FAILURE;
    }
    for (node* target : instances(logical_hba, "Target"))
        if (const KOVA_status_t status = log_out_of(target))
            return status;

    if (erase_network(function) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    node* const discovery = find_group(logical_hba, "Discovery");
    for (node* portal : instances(discovery, send_target_portal_class))
        if (const KOVA_status_t status =
                run_command(discovery, "DeleteSendTargetPortal", {decimal(instance_number(portal))}))
            return status;

    if (remove_target_records(instance_key(logical_hba)) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    purge_nodes_within(logical_hba, "Target");
    return reset_login_options(option_group_of(logical_hba, initiator_file));
}

} // namespace

KOVA_status_t setup_iscsi(node* logical_hba, const char* enabled)
{
    node* const function = function_of(logical_hba);
    LOG_DEBUG("tw_port_number = %d", get_port_number(function));
    if (set_cached(logical_hba, "Enabled", enabled) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    Value mac;
    if (const KOVA_status_t status =
            internal_get_property(function, "Network/NICConfiguration/MACAddress", mac.data())) {
        LOG_ERROR("Failed to get iSCSI MACAddress.");
        return status;
    }

    node* const tcpip = find_group(function, tcpip_path);
    // An address that cannot be read now is read again whenever it is asked for.
    for (size_t place = 0; place < std::size(routable_address_names); ++place)
        if (load_routable_address(__func__, find_group(tcpip, "IPv6Configuration"), ip_type_v6_static, place) !=
            KOVA_STATUS_SUCCESS)
            LOG_ERROR("Failed to read routable address %zu.", place + 1);

    KOVA_status_t status = get_all_interfaces(tcpip);
    status |= get_routeEntry_attribs(tcpip);
    status |= get_Arp_Entry_attribs(tcpip);
    status |= get_all_targets(logical_hba, false);
    if (status != KOVA_STATUS_SUCCESS)
        return status;

    get_all_sessions(logical_hba);
    for (node* target : instances(logical_hba, "Target"))
        rescan_luns(target);
    return KOVA_STATUS_SUCCESS;
}

// The functions of an adapter share one configuration region, so all of them are erased.
KOVA_status_t do_EraseConfiguration(node* function, node* command, Params)
{
    if (!function || !command)
        return KOVA_STATUS_FAILURE;
    if (vm_flag)
        return refuse_in_virtual_function();

    for (node* sibling : instances(adapter_of(function), iscsi_function_class))
        if (const KOVA_status_t status = erase_function(sibling))
            return status;

    FLASHROM_PARAMS erase{.op_code = flash_op_erase, .op_type = ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI};
    const KOVA_status_t status = ioctl_erase_ROM(iscsi_address(function), erase);
    if (status == KOVA_STATUS_SUCCESS)
        LOG_DEBUG("Success");
    return status;
}

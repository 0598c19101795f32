#include "kova-backend/backend/iscsi/targets.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/ioctlinterface/controller.h"

namespace {

bool portal_has(node* portal, std::string_view property, std::string_view wanted)
{
    const std::optional<Value> own = read_property(portal, property);
    return wanted.empty() || (own && *own == wanted);
}

} // namespace

node* find_target(node* logical_hba, const char* name)
{
    return get_matchnode_by_propvalue(logical_hba, "Target", "TargetISCSIName", name);
}

node* find_target_portal(node* target, const char* address, const char* port)
{
    for (node* portal : instances(target, "TargetPortal"))
        if (portal_has(portal, "TargetIPAddress", address) && portal_has(portal, "TargetPortNumber", port))
            return portal;
    return nullptr;
}

std::optional<Value> default_eto(node* logical_hba)
{
    const Address address = iscsi_address(logical_hba);
    MGMT_CONTROLLER_ATTRIBUTES attributes{};
    if (ioctl_fetch_controller_attribs(address, attributes) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "ioctl_fetch_controller_attribs for ETO failed\n");
        return std::nullopt;
    }
    return is_managed(address) ? not_applicable : decimal(attributes.hba_attribs.default_extended_timeout);
}

node* setup_target(node* logical_hba, const char* name, const Origin& origin, TargetType type)
{
    if (find_target(logical_hba, name))
        return nullptr;

    PendingInstance target(initialize_Target(logical_hba, origin));
    if (!target) {
        kova_set_last_status(KOVA_STATUS_MAX_TARGETS_REACHED, "Failed to add a target. Max targets are reached.");
        LOG_ERROR(" initialize_Target failed ,MAX Targets Reached!!");
        return nullptr;
    }

    LOG_DEBUG("target_type = %d", type);
    internal_set_property(target, "TargetISCSIName", name);
    set_cached(target, "TargetType", type == target_static ? "Static" : "Discovered");

    const std::optional<Value> timeout = default_eto(logical_hba);
    if (!timeout)
        return nullptr;
    if (set_cached(target, "ETO", *timeout) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "set ETO failed\n");
        return nullptr;
    }
    return option_group_of(target, target_file) && option_group_of(logical_hba, initiator_file) ? target.keep()
                                                                                                : nullptr;
}

node* setup_portal(node* target, const char* address, const char* port, const char* group_tag, const Origin& origin)
{
    LOG_DEBUG("ip:port = %s:%s", address, port);
    PendingInstance portal(initialize_TargetPortal(target, origin));
    const bool filled = internal_set_property(portal, "TargetIPAddress", address) == KOVA_STATUS_SUCCESS &&
                        internal_set_property(portal, "TargetPortNumber", port) == KOVA_STATUS_SUCCESS &&
                        internal_set_property(portal, "PortalGroupTag", group_tag) == KOVA_STATUS_SUCCESS;
    return filled ? portal.keep() : nullptr;
}

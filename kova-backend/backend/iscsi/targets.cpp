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

std::optional<Destination> read_destination(node* group, const char* address_property, const char* port_property)
{
    const std::optional<Value> address = read_property(group, address_property);
    const std::optional<Value> port = address ? read_property(group, port_property) : std::nullopt;
    if (!port)
        return std::nullopt;
    return Destination{*address, *port};
}

} // namespace

std::optional<Destination> portal_destination(node* portal)
{
    return read_destination(portal, "TargetIPAddress", "TargetPortNumber");
}

std::optional<Destination> session_destination(node* session)
{
    return read_destination(get_first_instance(session, "Connection"), "DestinationIPAddress", "DestinationPortNumber");
}

bool is_ipv6_text(std::string_view address)
{
    return address.size() > max_dotted_quad_length;
}

IP_ADDRESS_FORMAT portal_address_record(std::string_view address)
{
    IpAddress ip{.type = is_ipv6_text(address) ? ip_type_v6 : ip_type_v4};
    if (ip.is_v6()) {
        StrToU8IPv6(address, ip.bytes.data());
    } else {
        int octets[ipv4_bytes];
        kova_getip(address, octets);
        std::ranges::transform(octets, ip.bytes.begin(), [](int octet) { return static_cast<uint8_t>(octet); });
    }
    return ip.record();
}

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

std::optional<int> validate_target_portal(node* target, const char* address, const char* port)
{
    LOG_INFO("ip = %s port = %s", address, port);
    for (node* portal : instances(target, "TargetPortal")) {
        const Destination own = portal_destination(portal).value_or(Destination{});
        LOG_INFO("tip = %s tport = %s", own.address.c_str(), own.port.c_str());
        if (own.address == address && (!*port || own.port == port))
            return instance_number(portal);
    }
    return std::nullopt;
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

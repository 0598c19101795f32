// The link of a port, and the speed that its functions get of it.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/channel_modes.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/backend/iscsi/nic_parameters.h"
#include "kova-backend/backend/maintenance/attributes.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/ports.h"

#include <cinttypes>

namespace {

// Answers reads of link properties: the state of a port's link, the speed of a function, the FCoE
// share of a port, the active port and the FCoE WWPN. A handler typically asks the driver through
// an ioctl, turns the answer into text and publishes it for its property. Speeds are carried as
// megabits and become text only in speed_text and share_text, so a unit or a percentage has to be
// applied before those are called. Where several sources could give a speed, they are tried in a
// fixed order and the first that applies decides.
constexpr Reason cannot_get_active_port{KOVA_STATUS_ACTIVE_PORT,
                                        "Failed to get physical port. Application internal error occurred. Please "
                                        "check kova2d.log file for more information."};

constexpr char link_down[] = "0 (Link Down)";
constexpr char no_wwpn[] = "00:00:00:00:00:00:00:00";

// A qos_link_speed of 250 therefore stands for 2500 Mb.
constexpr uint64_t qos_link_speed_unit_mbps = 10;
// MaxBitsPerSecond counts in steps of this size, so a cap of 25 stands for 2500 Mb.
constexpr uint64_t bandwidth_cap_unit_mbps = 100;
constexpr uint64_t whole_link_percent = 100;

constexpr CodeName active_ports[] = {{0, "0"}, {1, "1"}, {15, "None"}};

Value speed_text(uint64_t mbps)
{
    // Zero has to be caught first: it is also less than a gigabit and would otherwise read "0Mb".
    if (mbps == 0)
        return link_down;
    if (mbps < mb_per_gb)
        return formatted("%" PRIu64 "Mb", mbps);
    if (mbps % mb_per_gb == 0)
        return formatted("%" PRIu64 "Gb", mbps / mb_per_gb);
    return formatted("%.1fGb", static_cast<double>(mbps) / mb_per_gb);
}

// Only a share of the slowest link can be a fraction of a megabit.
Value share_text(uint64_t link_mbps, uint64_t percent)
{
    // Counting in hundredths of a megabit shows in integers whether a fraction is left. A 10 Mb
    // link at 33 percent gives 330, which shows as "3.3Mb"; a 100 Mb link gives 3300, which
    // divides evenly and goes to speed_text as 33.
    const uint64_t hundredths = link_mbps * percent;
    if (hundredths % whole_link_percent != 0)
        return formatted("%.1fMb", static_cast<double>(hundredths) / whole_link_percent);
    return speed_text(hundredths / whole_link_percent);
}

// Of a NIC function or an iSCSI function's NICConfiguration.
bool is_down_with_its_port(node* group)
{
    // Read in every case, before the port is looked up. A function that is down while its port is
    // up does not count as down here, and get_portspeed goes on to find its speed.
    const bool function_is_down = property_reads(group, "LogicalLinkStatus", "Down");
    node* const port = find_port(adapter_of(group), get_phba_port_number(group));
    return property_reads(port, "PhysicalLinkStatus", "Down") && function_is_down;
}

// Caches the speed as the group's PortSpeed and leaves publishing to handle_portspeed. The order
// is: a link that is down, the bandwidth cap of an Orvale, the QoS speed, and last the speed of
// the physical port.
KOVA_status_t get_portspeed(node* group, ChipType chip)
{
    node* const function = function_of(group);
    // A NIC function holds its own cap, while an iSCSI function's NICConfiguration has it in a
    // sibling group. Without that group the read fails on every chip, even one whose cap is not
    // used.
    node* const rates = group == function ? function : find_group(function, "LogicalHBA0/iSCSIQoS");
    if (!rates)
        return KOVA_STATUS_FAILURE;
    const auto show = [&](uint64_t mbps) { return set_cached(group, "PortSpeed", speed_text(mbps)); };
    // Done before the ioctl, so a link that is down needs no query.
    if (is_down_with_its_port(group))
        return show(0);

    LINK_STATUS_QUERY_PARAMS_V1 link{};
    if (ioctl_get_link_status_v1(function_address(group), link) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_nic_config);
    LOG_INFO("qos_link_speed = %d", link.response.qos_link_speed);

    // An Orvale's function runs at its bandwidth cap, which a guest cannot read.
    if (chip == chip_orvale && !vm_flag) {
        const std::optional<Value> cap = read_property(rates, "MaxBitsPerSecond");
        // Without a readable cap the cached PortSpeed stays as it is, and the caller publishes
        // that.
        if (!cap)
            return KOVA_STATUS_SUCCESS;
        LOG_INFO("max_bps = %s", cap->c_str());
        return show(static_cast<uint16_t>(leading_number(*cap)) * bandwidth_cap_unit_mbps);
    }
    // Zero means that no QoS speed is reported, and the physical speed below takes over. That one
    // is a code for link_speed_mbps to translate, not a count of units.
    if (link.response.qos_link_speed != 0)
        return show(link.response.qos_link_speed * qos_link_speed_unit_mbps);

    LOG_INFO("physical_port_speed = %d", link.response.physical_port_speed);
    return show(link_speed_mbps(link.response.physical_port_speed));
}

// The most that the port's FCoE function may take of the link, or 0 without a limit.
std::optional<uint32_t> fcoe_percent(node* port, std::string_view channel_mode)
{
    const ProfileConfig config = read_channel_configuration(port, channel_mode);
    // Kept apart from 0: an empty result is a failed read, while 0 lets FCoE have the whole link.
    if (!config)
        return std::nullopt;

    const uint32_t link_number = get_phba_port_number(port);
    // The configuration can describe other links too, so both type and link number must match. The
    // first match decides.
    for (const Descriptor descriptor : config)
        if (descriptor.type() == descriptor_fcoe && descriptor.link_number() == link_number)
            return descriptor.bw_max();
    return 0;
}

} // namespace

KOVA_status_t handle_PhysicalLinkStatus(node* property, char* value, int)
{
    LINK_STATUS_QUERY_PARAMS_V1 link{};
    const KOVA_status_t status = ioctl_get_link_status_v1(port_address(property), link);
    LOG_INFO("status = %d", status);
    if (status != KOVA_STATUS_SUCCESS)
        return with_reason(status, cannot_get_nic_config);
    return publish(property, value, link.response.physical_port_speed != 0 ? "Up" : "Down");
}

KOVA_status_t handle_portspeed(node* property, char* value, int)
{
    node* const group = property->parent;
    // In any other group PortSpeed is only a cached value, and no query is made.
    if (!has_name(group, nic_function_class) && !has_name(group, "NICConfiguration"))
        return publish_cached(property, value);
    const ChipType chip = get_tw_type(group);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    return publish_after(get_portspeed(group, chip), property, value);
}

KOVA_status_t handle_activeport(node* property, char* value, int)
{
    LINK_STATUS_QUERY_PARAMS link{};
    if (ioctl_get_NIC_link_params(iscsi_address(property), link) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_active_port);
    LOG_PLAIN(log_info, "ActivePort = %d\n", link.response.physical_port);
    return publish(property, value, name_for(active_ports, link.response.physical_port, cached_value(property)));
}

KOVA_status_t handle_FCoEWWPN(node* property, char* value, int)
{
    const Address port = port_address(property);
    GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS attributes{};
    // Without a driver the attributes stay zeroed, and the WWPN is still published, as zeros.
    // handle_FCoELinkSpeed takes that text for a port without FCoE.
    if (port.driver != Driver::none) {
        const KOVA_status_t status = ioctl_get_cnt_additional_attribs(port, attributes);
        if (status != KOVA_STATUS_SUCCESS)
            return with_reason(status, cannot_get_additional_attributes);
    }
    const Value wwpn = hex_text(attributes.response.fcoe_default_wwpn, ":");
    LOG_INFO("FCoEWWPN = %s", wwpn.c_str());
    return publish(property, value, wwpn);
}

KOVA_status_t handle_FCoELinkSpeed(node* property, char* value, int)
{
    node* const port = port_of(property);
    Value wwpn;
    if (const KOVA_status_t status = internal_get_property(port, "FCoEWWPN", wwpn.data());
        status != KOVA_STATUS_SUCCESS)
        return status;
    if (wwpn == no_wwpn)
        return publish(property, value, not_applicable);

    LINK_STATUS_QUERY_PARAMS_V1 link{};
    if (const KOVA_status_t status = ioctl_get_link_status_v1(port_address(port), link);
        status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR(" Failed to get the physical port speed");
        return with_reason(status, cannot_get_nic_config);
    }
    const uint32_t link_mbps = link_speed_mbps(link.response.physical_port_speed);
    const ChipType chip = get_tw_type(port);
    // A link that is down, or a chip without channels, has no share to work out, so the link's own
    // speed is the answer.
    if (link_mbps == 0 || !features_of(chip).channels)
        return publish(property, value, speed_text(link_mbps));

    const std::optional<ChannelModes> modes = read_channel_modes(port, current_mode);
    if (!modes)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_orvale)
        LOG_INFO("channel_state = %s conf_state = %s reboot_state = %s", modes->current.c_str(),
                 modes->configured.c_str(), modes->reboot_required.c_str());
    const std::optional<uint32_t> percent = fcoe_percent(port, modes->current);
    if (!percent) {
        // The client still gets the last known speed along with the failure.
        publish_cached(property, value);
        return KOVA_STATUS_FAILURE;
    }
    // No limit counts as 100 percent. A 10000 Mb link with a limit of 40 gives 1000000 / 100 * 40
    // / 100, or 4000 Mb.
    return publish(property, value, share_text(link_mbps, *percent != 0 ? *percent : whole_link_percent));
}

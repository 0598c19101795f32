// What each of the firmware's asynchronous events changes.
#include "nrvnet/commands/events.h"

#include "nrvnet/datapath/ethernet.h"
#include "nrvnet/device/link.h"
#include "nrvnet/uplink/shared_data.h"

namespace {

constexpr uint32_t USUAL_PORT_SPEED_MBPS = 10000;

void nrvnet_linkStateEvent(nrvnet_adapter& adapter, const LinkStateEvent& event)
{
    adapter.transceiverRefresh = true;
    if (adapter.chip.isKorrin() && !(event.link_status & link_event_logical))
        return;

    ++adapter.linkEvents;
    const bool up = event.link_status & link_event_up;
    const uint32_t portSpeed = event.port_speed < port_speeds_mbps.size() ? port_speeds_mbps[event.port_speed] : 0;
    const uint32_t speed = event.logical_speed != 0 ? event.logical_speed * logical_speed_unit_mbps : portSpeed;
    adapter.linkDownType = event.link_down_type;
    adapter.logicalLinkSpeed = event.logical_speed;
    adapter.physLinkSpeed = up ? speed : 0;
    adapter.physLinkUp = up;

    // These functions have no say in the port's speed.
    if (adapter.chip.isTidewell2() || adapter.physPort != adapter.pciFuncNum)
        nrvnet_setSingleSupportedMode(adapter, portSpeed != 0 ? portSpeed : USUAL_PORT_SPEED_MBPS);

    nrvnet_linkStatusUpdate(adapter);
    if (event.link_down_type != 0)
        NRVNET_ERR(adapter, "Link down event type: %d", event.link_down_type);
}

void nrvnet_qosSpeedEvent(nrvnet_adapter& adapter, const QosSpeedEvent& event)
{
    if (event.port != adapter.portNum || event.logical_speed == adapter.logicalLinkSpeed)
        return;
    adapter.logicalLinkSpeed = event.logical_speed;
    adapter.physLinkSpeed = event.logical_speed * logical_speed_unit_mbps;
    // Events come from the moment that the command queue exists, which is before there is any shared data.
    if (adapter.uplink.handle)
        nrvnet_updateUplinkLinkStatus(adapter, /*forceDown=*/false, /*defer=*/false);
}

void nrvnet_group5Event(nrvnet_adapter& adapter, const nrvnet_mccCompl& event)
{
    switch (event.event_type()) {
    case event_type_qos_speed:
        nrvnet_qosSpeedEvent(adapter, event.qos_speed);
        break;
    case event_type_cos_priority:
        if (event.cos_priority.valid) {
            adapter.vlanPrioBitmap = event.cos_priority.available_priorities;
            adapter.defaultVlanPrio = static_cast<uint16_t>(event.cos_priority.default_priority << VLAN_PRIORITY_SHIFT);
        }
        break;
    case event_type_pvid:
        adapter.pvid = event.vlan.enabled ? event.vlan.vlan_id : uint16_t{0};
        break;
    case event_type_os2bmc:
        if (event.os2bmc.flags & os2bmc_event_enabled) {
            adapter.os2bmcFilters = event.os2bmc.filters;
            adapter.featureFlags.set(NRVNET_FEATURE_OS2BMC);
        }
        break;
    case event_type_debug_data:
        NRVNET_MODULE_WARN("%s: Debug Data Event - 0x%x, 0x%x, 0x%x, 0x%x", adapter.pciName, event.words[0],
                           event.words[1], event.words[2], event.flags);
        break;
    default:
        NRVNET_ERR(adapter, "Unknown grp5 event!");
    }
}

void nrvnet_qnqEvent(nrvnet_adapter& adapter, const nrvnet_mccCompl& event)
{
    if (event.event_type() != event_type_qnq) {
        NRVNET_ERR(adapter, "Unknown debug event");
        return;
    }
    if (event.vlan.enabled)
        adapter.qnq_vid = event.vlan.vlan_id;
    adapter.hwVlanTagging = true;
}

// Looking at the optics takes commands, so it is left to the worker.
void nrvnet_portMisconfigEvent(nrvnet_adapter& adapter, const PortMisconfigEvent& event)
{
    const uint32_t port = adapter.portNum;
    if (port >= std::size(event.optics_state))
        return;
    adapter.opticsLinkEffect = event.link_effect[port];
    if (event.optics_state[port] != adapter.opticsState) {
        adapter.opticsState = event.optics_state[port];
        adapter.state.set(NRVNET_STATE_SFP_PENDING);
    }
}

} // namespace

void nrvnet_asyncEventProcess(nrvnet_adapter& adapter, const nrvnet_mccCompl& event)
{
    switch (event.event_code()) {
    case EventCode::link_state:
        nrvnet_linkStateEvent(adapter, event.link_state);
        break;
    case EventCode::group5:
        nrvnet_group5Event(adapter, event);
        break;
    case EventCode::qnq:
        nrvnet_qnqEvent(adapter, event);
        break;
    case EventCode::port:
        if (event.event_type() == event_type_port_misconfig)
            nrvnet_portMisconfigEvent(adapter, event.port_misconfig);
        break;
    default:
        NRVNET_ERR(adapter, "Unknown grp5 event!");
    }
}

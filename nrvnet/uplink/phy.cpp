// What the PHY makes of the uplink: its link modes, cable and transceiver, its speed and its flow control.
#include "nrvnet/uplink/phy.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/uplink/io.h"
#include "nrvnet/uplink/shared_data.h"
#include "wire/opcodes.h"
#include "wire/ports.h"

#include <algorithm>
#include <optional>

namespace {

struct Speed {
    vmk_LinkSpeed mbps;
    PhySpeed phyBit;
    PortSpeedSetting setting;
};

constexpr Speed M10{10, phy_speed_10m, port_speed_10m};
constexpr Speed M100{100, phy_speed_100m, port_speed_100m};
constexpr Speed G1{1000, phy_speed_1g, port_speed_1g};
constexpr Speed G10{10000, phy_speed_10g, port_speed_10g};
constexpr Speed G20{20000, phy_speed_20g, port_speed_20g};
constexpr Speed G40{40000, phy_speed_40g, port_speed_40g};
constexpr Speed speeds[] = {M10, M100, G1, G10, G20, G40};

enum PhyQuality : uint8_t {
    NEGOTIATES = 0x01,     // its speed
    FIXED_PAUSE = 0x02,    // flow control is not negotiated
    INTERNAL = 0x04,       // it drives a backplane, and has no transceiver to plug
    SPEEDS_ASSUMED = 0x08, // they are listed whatever the PHY reports
    NOT_SUPPORTED = 0x10,  // by the driver, which still does its best
};

struct PhyTraits {
    uint16_t interface;
    Speed speeds[3]; // in the order in which they are listed
    vmk_LinkMedia media;
    vmk_UplinkCableType cable;
    uint8_t qualities;
};

constexpr vmk_UplinkCableType NO_CABLE = VMK_UPLINK_CABLE_TYPE_UNKNOWN;
constexpr vmk_UplinkCableType FIBRE = VMK_UPLINK_CABLE_TYPE_FIBRE;
constexpr vmk_UplinkCableType COPPER = VMK_UPLINK_CABLE_TYPE_TWISTED_PAIR;

// The media of SFP+ and QSFP, and the cable of SFP+, depend on the module that is plugged in.
constexpr PhyTraits phys[] = {
    {phy_interface_cx4, {G1, G10}, VMK_LINK_MEDIA_OTHER, NO_CABLE, SPEEDS_ASSUMED | NOT_SUPPORTED},
    {phy_interface_xfp, {G1, G10, G40}, VMK_LINK_MEDIA_BASE_LR, FIBRE, FIXED_PAUSE | NOT_SUPPORTED},
    {phy_interface_sfp, {G1, G10, G40}, VMK_LINK_MEDIA_SFP, FIBRE, NEGOTIATES | NOT_SUPPORTED},
    {phy_interface_sfp_plus, {G1, G10, G40}, VMK_LINK_MEDIA_UNKNOWN, FIBRE, FIXED_PAUSE},
    {phy_interface_kr, {G1, G10}, VMK_LINK_MEDIA_BASE_KR, NO_CABLE, NEGOTIATES | INTERNAL},
    {phy_interface_kx4, {G1, G10}, VMK_LINK_MEDIA_BASE_KX4, NO_CABLE, NEGOTIATES | INTERNAL},
    {phy_interface_base_t_10g, {G1, G10, M100}, VMK_LINK_MEDIA_BASE_T, COPPER, NEGOTIATES},
    {phy_interface_base_t_1g, {G1, M100, M10}, VMK_LINK_MEDIA_BASE_T, COPPER, NEGOTIATES},
    {phy_interface_base_x_1g, {G1, M100, M10}, VMK_LINK_MEDIA_BASE_X, COPPER, NEGOTIATES},
    {phy_interface_sgmii, {G1, M100, M10}, VMK_LINK_MEDIA_OTHER, COPPER, NEGOTIATES},
    {phy_interface_qsfp, {G1, G10, G40}, VMK_LINK_MEDIA_UNKNOWN, FIBRE, FIXED_PAUSE},
    {phy_interface_kr4, {G1, G10, G40}, VMK_LINK_MEDIA_BASE_KR4, NO_CABLE, NEGOTIATES | INTERNAL},
    {phy_interface_kr2, {G1, G10, G20}, VMK_LINK_MEDIA_BASE_KR2, NO_CABLE, NEGOTIATES},
    {phy_interface_disabled, {G1, G10}, VMK_LINK_MEDIA_NONE, NO_CABLE, SPEEDS_ASSUMED},
};
constexpr PhyTraits unknownPhy{0, {G1, G10}, VMK_LINK_MEDIA_UNKNOWN, NO_CABLE, SPEEDS_ASSUMED};

// What the transceiver's type byte says of a module.
struct Module {
    PhyInterface interface;
    uint8_t mask, value;
    vmk_LinkMedia media;
};

constexpr Module modules[] = {
    {phy_interface_sfp_plus, 0xF0, 0x10, VMK_LINK_MEDIA_BASE_SR},
    {phy_interface_sfp_plus, 0xF0, 0x20, VMK_LINK_MEDIA_BASE_LR},
    {phy_interface_qsfp, 0x0F, 0x02, VMK_LINK_MEDIA_BASE_LR4},
    {phy_interface_qsfp, 0x0F, 0x04, VMK_LINK_MEDIA_BASE_SR4},
    {phy_interface_qsfp, 0x0F, 0x08, VMK_LINK_MEDIA_BASE_CR4},
};
constexpr uint8_t SFP_PLUS_COPPER_CABLE = 0x04;

const PhyTraits& phyOf(const nrvnet_adapter& adapter)
{
    const auto phy = std::ranges::find(phys, uint16_t{adapter.phy.interface_type}, &PhyTraits::interface);
    return phy != std::end(phys) ? *phy : unknownPhy;
}

vmk_LinkMedia mediaOf(const nrvnet_adapter& adapter)
{
    for (const Module& module : modules) {
        if (module.interface == adapter.phy.interface_type &&
            (adapter.transceiver.cableType & module.mask) == module.value)
            return module.media;
    }
    return phyOf(adapter).media;
}

bool isNegotiating(nrvnet_adapter& adapter)
{
    uint16_t cableLength, setting;
    if (nrvnet_cmdGetPortSpeed(adapter, adapter.portNum, cableLength, setting) != 0)
        return false;
    if (setting == port_speed_auto)
        return adapter.phy.auto_speeds_supported != 0;
    return std::ranges::count(speeds, setting, &Speed::setting) == 0;
}

// A copy of the list, which a link event may be changing.
nrvnet_modeList publishedModes(nrvnet_adapter& adapter)
{
    const nrvnet_spinGuard guard{adapter.uplink.writerLock};
    nrvnet_modeList list{.count = adapter.uplink.sharedData.numSupportedModes};
    std::copy_n(adapter.uplink.supportedModes, list.count, list.modes);
    return list;
}

std::optional<PortSpeedSetting> negotiatedSetting(const nrvnet_adapter& adapter)
{
    const uint16_t interface = adapter.phy.interface_type;
    if (phyOf(adapter).qualities & NEGOTIATES)
        return port_speed_auto;
    if (interface == phy_interface_sfp_plus || interface == phy_interface_qsfp)
        NRVNET_ERR(adapter, "Autoneg not supported on this phy interface");
    else
        NRVNET_ERR(adapter, "Unsupported Phy Interface type %d", interface);
    return std::nullopt;
}

std::optional<PortSpeedSetting> fixedSetting(nrvnet_adapter& adapter, vmk_LinkSpeed mbps)
{
    const nrvnet_modeList list = publishedModes(adapter);
    const auto speed = std::ranges::find(speeds, mbps, &Speed::mbps);
    if (speed != std::end(speeds) && adapter.phy.fixed_speeds_supported & speed->phyBit &&
        std::ranges::count(list.modes, mbps, &vmk_UplinkSupportedMode::speed) != 0)
        return speed->setting;
    NRVNET_ERR(adapter, "Speed %d is not supported on this phy interface (0x%x)", mbps,
               uint16_t{adapter.phy.interface_type});
    return std::nullopt;
}

std::optional<PortSpeedSetting> settingFor(nrvnet_adapter& adapter, const vmk_LinkStatus& link)
{
    if (link.duplex == VMK_LINK_DUPLEX_AUTO)
        return negotiatedSetting(adapter);
    if (link.duplex == VMK_LINK_DUPLEX_FULL)
        return fixedSetting(adapter, link.speed);
    if (link.duplex == VMK_LINK_DUPLEX_HALF)
        NRVNET_ERR(adapter, "VMK_LINK_DUPLEX_HALF is not supported (speed: %d)", link.speed);
    else
        NRVNET_ERR(adapter, "Unsupported DUPLEX: %d", link.duplex);
    return std::nullopt;
}

vmk_Status setSpeed(nrvnet_adapter& adapter, const vmk_LinkStatus& link)
{
    if (adapter.chip.isTidewell2()) { // it has the one mode that it is in
        const vmk_UplinkSupportedMode only = publishedModes(adapter).modes[0];
        return link.speed == only.speed && link.duplex == only.duplex ? VMK_OK : VMK_NOT_SUPPORTED;
    }
    if (nrvnet_cmdGetPhyInfo(adapter) != 0) {
        NRVNET_ERR(adapter, "Setting port speed failed.");
        return VMK_FAILURE;
    }
    nrvnet_updateCableType(adapter);
    const std::optional setting = settingFor(adapter, link);
    if (!setting)
        return VMK_NOT_SUPPORTED;

    uint16_t cableLength, current;
    if (nrvnet_cmdGetPortSpeedAsync(adapter, adapter.portNum, cableLength, current) == 0 && current == *setting &&
        link.duplex == nrvnet_publishedLink(adapter).duplex)
        return VMK_OK;

    const int status = nrvnet_cmdSetPortSpeedV1(adapter, adapter.portNum, *setting);
    if (status == 0)
        return VMK_OK;
    if (status == FW_DETAIL_INSUFFICIENT_PRIVILEGE) {
        NRVNET_ERR(adapter, "Device is not privileged to do speed changes");
        return VMK_NOT_SUPPORTED;
    }
    NRVNET_ERR(adapter, "Setting port speed failed");
    return VMK_FAILURE;
}

// A reset that is under way has quiesced I/O only for a while, so it is waited for.
bool staysQuiesced(const nrvnet_adapter& adapter)
{
    const nrvnet_semaGuard guard{adapter.reset_lock};
    return adapter.state.has(NRVNET_STATE_IO_QUIESCED);
}

vmk_Status nrvnet_linkStatusSet(void* driverData, const vmk_LinkStatus* link)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "speed:%d, duplex:0x%x, state:0x%x", link->speed, link->duplex,
                 link->state);
    const bool quiesced = staysQuiesced(adapter);

    if (link->state == VMK_LINK_STATE_DOWN && adapter.physLinkUp) {
        if (quiesced) {
            NRVNET_ERR(adapter, "Speed change is not supported when adapter is in DOWN state, bring it UP using esxcli "
                                "and then try");
            return VMK_IS_DISABLED;
        }
        const vmk_Status status = nrvnet_uplinkQuiesceIO(driverData);
        if (status != VMK_OK)
            NRVNET_ERR(adapter, "Failed to QuiesceIO on device");
        return status;
    }
    if (quiesced) {
        const vmk_Status status = nrvnet_uplinkStartIO(driverData);
        if (status != VMK_OK)
            NRVNET_ERR(adapter, "Failed to StartIO on device");
        return status;
    }
    return setSpeed(adapter, *link);
}

vmk_Status nrvnet_getCableType(void* driverData, vmk_UplinkCableType* type)
{
    const nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Entry ...");
    *type = adapter.uplink.cableType;
    return VMK_OK;
}

vmk_Status nrvnet_getSupportedCableTypes(void* driverData, vmk_UplinkCableType* types)
{
    *types = nrvnet_adapterOf(driverData).uplink.cableType;
    return VMK_OK;
}

vmk_Status nrvnet_setCableType(void* driverData, vmk_UplinkCableType)
{
    NRVNET_ERR(nrvnet_adapterOf(driverData), "setCableType is not supported");
    return VMK_NOT_SUPPORTED;
}

vmk_Status nrvnet_getTransceiverType(void* driverData, vmk_UplinkTransceiverType* type)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Entry ... ");
    auto& known = adapter.uplink.transceiverType;
    if (adapter.transceiverRefresh) {
        adapter.transceiverRefresh = false;
        if (nrvnet_cmdGetPhyInfo(adapter) != 0)
            known = VMK_UPLINK_TRANSCEIVER_TYPE_UNKNOWN;
        else if (phyOf(adapter).qualities & INTERNAL)
            known = VMK_UPLINK_TRANSCEIVER_TYPE_INTERNAL;
        else
            known = VMK_UPLINK_TRANSCEIVER_TYPE_EXTERNAL;
    }
    *type = known;
    return VMK_OK;
}

vmk_Status nrvnet_setTransceiverType(void* driverData, vmk_UplinkTransceiverType)
{
    NRVNET_ERR(nrvnet_adapterOf(driverData), "setTransceiverType is not supported");
    return VMK_NOT_SUPPORTED;
}

vmk_Status nrvnet_getPhyAddress(void* driverData, uint8_t* address)
{
    *address = nrvnet_adapterOf(driverData).physPort;
    return VMK_OK;
}

vmk_Status nrvnet_setPhyAddress(void* driverData, uint8_t)
{
    NRVNET_ERR(nrvnet_adapterOf(driverData), "PHY address set is not supported");
    return VMK_NOT_SUPPORTED;
}

bool negotiatesPause(const nrvnet_adapter& adapter)
{
    return !(phyOf(adapter).qualities & FIXED_PAUSE);
}

vmk_Status nrvnet_pauseParamGet(void* driverData, vmk_UplinkPauseParams* params)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    uint32_t txPause, rxPause;
    if (nrvnet_cmdGetFlowControl(adapter, txPause, rxPause) != 0) {
        NRVNET_ERR(adapter, "Get flow control failed");
        return VMK_FAILURE;
    }
    *params = {
        .autoNegotiate = negotiatesPause(adapter), .rxPauseEnabled = rxPause != 0, .txPauseEnabled = txPause != 0};
    return VMK_OK;
}

vmk_Status nrvnet_pauseParamSet(void* driverData, const vmk_UplinkPauseParams* params)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    if (params->autoNegotiate != negotiatesPause(adapter))
        return VMK_NOT_SUPPORTED;
    const bool txPause = params->txPauseEnabled, rxPause = params->rxPauseEnabled;
    const nrvnet_semaGuard guard{adapter.reset_lock};
    if (nrvnet_cmdSetFlowControl(adapter, txPause, rxPause) != 0) {
        NRVNET_THROTTLED("Set flow control failed for %s", adapter.uplinkName);
        return VMK_FAILURE;
    }
    // Every start of I/O sends these again.
    adapter.txPause = txPause;
    adapter.rxPause = rxPause;
    return VMK_OK;
}

} // namespace

const vmk_UplinkLinkStatusOps nrvnetLinkStatusOps = {nrvnet_linkStatusSet};
const vmk_UplinkCableTypeOps nrvnetCableTypeOps = {nrvnet_getCableType, nrvnet_getSupportedCableTypes,
                                                   nrvnet_setCableType};
const vmk_UplinkTransceiverTypeOps nrvnetTransceiverTypeOps = {nrvnet_getTransceiverType, nrvnet_setTransceiverType};
const vmk_UplinkPhyAddressOps nrvnetPhyAddressOps = {nrvnet_getPhyAddress, nrvnet_setPhyAddress};
const vmk_UplinkPauseParamsOps nrvnetPauseParamsOps = {nrvnet_pauseParamGet, nrvnet_pauseParamSet};

void nrvnet_updateCableType(nrvnet_adapter& adapter)
{
    const bool directAttach =
        adapter.phy.interface_type == phy_interface_sfp_plus && adapter.transceiver.cableType & SFP_PLUS_COPPER_CABLE;
    adapter.uplink.cableType = directAttach ? VMK_UPLINK_CABLE_TYPE_DIRECT_ATTACH : phyOf(adapter).cable;
}

nrvnet_modeList nrvnet_listSupportedModes(nrvnet_adapter& adapter)
{
    const bool negotiating = isNegotiating(adapter);
    nrvnet_modeList list{};
    if (adapter.chip.isTidewell2() || adapter.pciFuncNum != adapter.physPort)
        return list;

    const PhyTraits& phy = phyOf(adapter);
    if (phy.qualities & NOT_SUPPORTED && !std::exchange(adapter.uplink.unsupportedInterfaceLogged, true))
        NRVNET_ERR(adapter, "Unsupported interface type 0x%x", phy.interface);

    const vmk_LinkMedia media = mediaOf(adapter);
    const uint16_t offered = phy.qualities & SPEEDS_ASSUMED
                                 ? UINT16_MAX
                                 : adapter.phy.auto_speeds_supported | adapter.phy.fixed_speeds_supported;
    for (const Speed& speed : phy.speeds) {
        if (offered & speed.phyBit)
            list.modes[list.count++] = {speed.mbps, VMK_LINK_DUPLEX_FULL, media};
    }
    if (negotiating)
        list.modes[list.count++] = {VMK_LINK_SPEED_AUTO, VMK_LINK_DUPLEX_AUTO, media};
    return list;
}

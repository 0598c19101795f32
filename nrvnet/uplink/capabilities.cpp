// Which capabilities an uplink offers, and which of them the platform may switch.
#include "nrvnet/uplink/capabilities.h"

#include "nrvnet/datapath/netpoll.h"
#include "nrvnet/management/statistics.h"
#include "nrvnet/uplink/netqueue.h"
#include "nrvnet/uplink/phy.h"
#include "nrvnet/uplink/rss.h"
#include "nrvnet/uplink/settings.h"

#include <algorithm>

namespace {

// Drives the registration of uplink capabilities, and the answers to later enable and disable
// requests, from one constant table. Registration walks the table in order, passes over what this
// adapter lacks, and hands the platform each remaining code with its callbacks. The two request
// handlers look the code up again and answer from the adapter's present state and the row's kind,
// without changing either. Both paths share one presence test, so a capability that depends on the
// adapter has its condition there.
enum class Switch : uint8_t {
    // A request to switch it off is granted, as it also is for hostMayForbid.
    free,
    hostMayForbid, // and says so at registration, which is then no failure
    // A request to switch it off is refused while the adapter has the capability.
    alwaysOn,
};

// One row of the table. find() returns the first row with a matching code, so each code may appear
// only once.
struct Capability {
    vmk_UplinkCap code;
    Switch kind;
    // Passed to the platform as a bare pointer, so it must point to something that outlives the
    // uplink. Null where the driver supplies no callbacks.
    const void* ops;
    const char* failure; // the start of the line that a failed registration logs, if it logs one
};

// In the order of registration.
constexpr Capability capabilities[] = {
    {VMK_UPLINK_CAP_SG_TX, Switch::free, nullptr, "SG_TX cap register failed"},
    {VMK_UPLINK_CAP_MULTI_PAGE_SG, Switch::free, nullptr, "MULTI_PAGE_SG cap register failed"},
    {VMK_UPLINK_CAP_IPV4_CSO, Switch::free, nullptr, "IPv4_CSO cap register failed"},
    {VMK_UPLINK_CAP_IPV4_TSO, Switch::hostMayForbid, nullptr, "IPv4_TSO cap register failed"},
    {VMK_UPLINK_CAP_IPV6_CSO, Switch::hostMayForbid, nullptr, "IPv6_CSO cap register failed"},
    {VMK_UPLINK_CAP_IPV6_TSO, Switch::hostMayForbid, nullptr, "IPv6_TSO cap register failed"},
    {VMK_UPLINK_CAP_VLAN_TX_INSERT, Switch::free, nullptr, "VLAN_TX_INSERT cap register failed"},
    {VMK_UPLINK_CAP_VLAN_RX_STRIP, Switch::alwaysOn, nullptr, "VLAN_RX_STRIP cap register failed"},
    {VMK_UPLINK_CAP_COALESCE_PARAMS, Switch::alwaysOn, &nrvnetCoalesceParamsOps, "COALESCE_PARAMS cap register failed"},
    {VMK_UPLINK_CAP_MULTI_QUEUE, Switch::alwaysOn, &nrvnetMultiQueueOps, "MULTI_QUEUE cap register failed"},
    {VMK_UPLINK_CAP_PRIV_STATS, Switch::alwaysOn, &nrvnetPrivStatsOps, "PRIV_STATS cap register failed"},
    {VMK_UPLINK_CAP_LINK_STATUS_SET, Switch::alwaysOn, &nrvnetLinkStatusOps, nullptr},
    {VMK_UPLINK_CAP_WAKE_ON_LAN, Switch::alwaysOn, &nrvnetLinkWolOps, "WOL cap register failed"},
    {VMK_UPLINK_CAP_NETWORK_DUMP, Switch::alwaysOn, &nrvnetNetDumpOps, "NetDump cap register failed"},
    {VMK_UPLINK_CAP_SRIOV, Switch::alwaysOn, nullptr, "SRIOV cap register failed"},
    {VMK_UPLINK_CAP_ENCAP_OFFLOAD, Switch::alwaysOn, &nrvnetEncapOffloadOps, "VXLAN OFFLOAD cap register failed"},
    {VMK_UPLINK_CAP_MOD_TX_HDRS, Switch::free, nullptr, "Modify Tx Hdrs cap register failed"},
    {VMK_UPLINK_CAP_PAUSE_PARAMS, Switch::alwaysOn, &nrvnetPauseParamsOps, "Flow Control cap register failed"},
    {VMK_UPLINK_CAP_CABLE_TYPE, Switch::alwaysOn, &nrvnetCableTypeOps, "Cable Type cap register failed"},
    {VMK_UPLINK_CAP_MESSAGE_LEVEL, Switch::alwaysOn, &nrvnetMessageLevelOps, "Message Level cap register failed"},
    {VMK_UPLINK_CAP_TRANSCEIVER_TYPE, Switch::alwaysOn, &nrvnetTransceiverTypeOps,
     "Transceiver Type cap register failed "},
    {VMK_UPLINK_CAP_RING_PARAMS, Switch::alwaysOn, &nrvnetRingParamsOps, "Ring Parameters cap register failed "},
    {VMK_UPLINK_CAP_PHY_ADDRESS, Switch::alwaysOn, &nrvnetPhyAddressOps, "Phy Address cap register failed "},
    {VMK_UPLINK_CAP_EEPROM, Switch::free, &nrvnet_EEPROMOps, "VMK_UPLINK_CAP_EEPROM register failed "},
};

// For those that not every function has.
bool isPresent(const nrvnet_adapter& adapter, vmk_UplinkCap code)
{
    // The adapter is read anew on each call, so the answer can change while the driver runs: once
    // nrvnet_releaseVxlanTable() clears the VXLAN flag, encapsulation offload no longer counts as
    // present.
    switch (code) {
    case VMK_UPLINK_CAP_WAKE_ON_LAN:
        return adapter.canWakeOnLan();
    case VMK_UPLINK_CAP_SRIOV:
        return adapter.numVfs != 0;
    case VMK_UPLINK_CAP_ENCAP_OFFLOAD:
        return adapter.featureFlags.has(NRVNET_FEATURE_VXLAN);
    default:
        return true;
    }
}

// Null when the function does not have it.
const Capability* find(const nrvnet_adapter& adapter, vmk_UplinkCap code)
{
    // An unlisted code and a listed one that the adapter lacks both give null, so callers cannot
    // tell them apart.
    const auto capability = std::ranges::find(capabilities, code, &Capability::code);
    return capability != std::end(capabilities) && isPresent(adapter, code) ? capability : nullptr;
}

vmk_Status registerCapability(nrvnet_adapter& adapter, const Capability& capability)
{
    // This test stands here and not in isPresent(), so it affects registration alone. A skipped
    // capability returns VMK_OK, which therefore does not prove that anything was registered.
    if (capability.code == VMK_UPLINK_CAP_MULTI_QUEUE && !adapter.msixEnabled) {
        NRVNET_ERR(adapter, "Skipping register of VMK_UPLINK_CAP_MULTI_QUEUE as device does not have msix enabled");
        return VMK_OK;
    }
    if (!isPresent(adapter, capability.code)) {
        if (capability.code == VMK_UPLINK_CAP_WAKE_ON_LAN)
            NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "Does not support WOL");
        return VMK_OK;
    }
    if (capability.code == VMK_UPLINK_CAP_ENCAP_OFFLOAD)
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 2, "Register vxlan offload");

    const vmk_Status status = vmk_UplinkCapRegister(adapter.uplink.handle, capability.code, capability.ops);
    // Only the log line is held back; the caller still gets VMK_IS_DISABLED. For a row of any
    // other kind the same status is logged as a failure.
    const bool forbidden = status == VMK_IS_DISABLED && capability.kind == Switch::hostMayForbid;
    if (status != VMK_OK && !forbidden && capability.failure)
        NRVNET_ERR(adapter, "%s with error 0x%x", capability.failure, status);
    return status;
}

void registerRssFeature(nrvnet_adapter& adapter)
{
    // The outcome is only logged, so a failure here does not reach the result of
    // nrvnet_registerCapabilities().
    const vmk_Status status = vmk_UplinkQueueRegisterFeatureOps(adapter.uplink.handle, VMK_UPLINK_QUEUE_FEAT_RSS_DYN,
                                                                &nrvnetUplinkQueueRssDynOps);
    if (status != VMK_OK && status != VMK_IS_DISABLED)
        NRVNET_ERR(adapter, "RSS Queue Feature register failed for %swith error 0x%x", adapter.uplinkName, status);
}

bool isKnown(const nrvnet_adapter& adapter, vmk_UplinkCap code)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "vmk_UplinkCap: 0x%x", code);
    // Valid codes run from 1 to VMK_UPLINK_CAP_MAX - 1. A code in that range may still have no
    // row, which is for find() to settle.
    const bool known = code != 0 && code < VMK_UPLINK_CAP_MAX;
    if (!known)
        NRVNET_ERR(adapter, "Unknown Uplink Capability 0x%x", code);
    return known;
}

} // namespace

vmk_Status nrvnet_registerCapabilities(nrvnet_adapter& adapter)
{
    vmk_Status status = VMK_OK;
    for (const Capability& capability : capabilities) {
        status = registerCapability(adapter, capability);
        // The RSS callbacks belong to the queues, so they follow the multi-queue row directly,
        // whatever status that row gave.
        if (capability.code == VMK_UPLINK_CAP_MULTI_QUEUE && adapter.featureFlags.has(NRVNET_FEATURE_RSS))
            registerRssFeature(adapter);
    }
    return status;
}

vmk_Status nrvnet_uplinkCapEnable(void* driverData, vmk_UplinkCap code)
{
    const nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    // isKnown() comes first so that a code out of range is logged before the request is refused.
    return isKnown(adapter, code) && find(adapter, code) ? VMK_OK : VMK_FAILURE;
}

vmk_Status nrvnet_uplinkCapDisable(void* driverData, vmk_UplinkCap code)
{
    const nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    if (!isKnown(adapter, code))
        return VMK_FAILURE;
    const Capability* capability = find(adapter, code);
    // Switching off what the adapter lacks succeeds, since it is off already. With numVfs at 0,
    // SRIOV is not found and the answer is VMK_OK; with 8 it is found, is alwaysOn, and the answer
    // is VMK_FAILURE.
    return capability && capability->kind == Switch::alwaysOn ? VMK_FAILURE : VMK_OK;
}

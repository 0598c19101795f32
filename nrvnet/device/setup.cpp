// Setting a configured function up for traffic.
#include "nrvnet/device/setup.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/device/queues.h"
#include "nrvnet/device/vxlan.h"
#include "nrvnet/device/workers.h"
#include "wire/ports.h"

#include <algorithm>

namespace {

constexpr uint8_t OPTICS_STATE_UNKNOWN = 0xFF; // so that the first event counts as a change
constexpr uint8_t ALL_VLAN_PRIORITIES = 0xFF;

// The 10GBASE-T PHY that has an EMI canceller.
constexpr uint16_t EMI_PHY_TYPE = 13;

bool nrvnet_createDataQueues(nrvnet_adapter& adapter)
{
    if (nrvnet_ifEqCreate(adapter) != 0) {
        NRVNET_ERR(adapter, "nrvnet_ifEqCreate() failed");
        return false;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "nrvnet_ifEqCreate() succeeded");

    if (!adapter.chip.isKorrin() && nrvnet_rxCQueuesCreate(adapter) != 0) {
        NRVNET_ERR(adapter, "nrvnet_rxCQueuesCreate() failed");
        return false;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "nrvnet_rxQueuesCreate() succeeded");

    if (nrvnet_txQueuesCreate(adapter) != 0) {
        NRVNET_ERR(adapter, "nrvnet_txQueuesCreate() failed");
        return false;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "nrvnet_txQueuesCreate() succeeded");
    return true;
}

int nrvnet_readMac(nrvnet_adapter& adapter)
{
    nrvnet_mac mac{};
    if (const int status = nrvnet_getPermMac(adapter, mac)) {
        NRVNET_ERR(adapter, "nrvnet_getPermMac failed ");
        return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "MAC %x %x %x %x %x %x", NRVNET_MAC_BYTES(mac));
    if (nrvnet_isGroupMac(mac) || mac == nrvnet_mac{}) {
        NRVNET_ERR(adapter, "Perm mac is invalid");
        return -VMK_INVALID_ADDRESS;
    }

    std::ranges::copy(mac, adapter.uplink.sharedData.macAddr);
    std::ranges::copy(mac, adapter.uplink.sharedData.hwMacAddr);
    return 0;
}

int nrvnet_createCommandQueue(nrvnet_adapter& adapter)
{
    if (nrvnet_mccQueuesCreate(adapter) != 0) {
        NRVNET_ERR(adapter, "nrvnet_mccQueuesCreate() failed");
        return -1;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "nrvnet_mccQueuesCreate() succeeded");

    const vmk_Status status =
        nrvnet_startWorld(adapter, "nrvnet_processMccWorkerThread", nrvnet_processMccWorkerThread, adapter.mccWorld);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Failed to create mcc compl worker thread");
    return status;
}

// The function carries traffic even when all of this fails.
void nrvnet_preparePort(nrvnet_adapter& adapter)
{
    if (nrvnet_cmdGetPhyInfo(adapter) != 0) {
        NRVNET_ERR(adapter, "nrvnet_cmdGetPhyInfo() failed");
    } else if (!adapter.chip.isKorrin() && adapter.phy.phy_type == EMI_PHY_TYPE &&
               adapter.phy.interface_type == phy_interface_base_t_10g) {
        if (nrvnet_cmdSetEmiCanceller(adapter, emi_canceller) != 0)
            NRVNET_ERR(adapter, "nrvnet_cmdSetEmiCanceller() failed");
    }
    nrvnet_cmdReadTransreceiverData(adapter);

    if (adapter.chip.isOrvale() && vxlan_offload && nrvnet_vxlanSetup(adapter) == 0)
        NRVNET_TRACE(adapter, NRVNET_DBG_VXLAN, 0, "vxlan setup successful");
    nrvnet_setLogicalLinkProperties(adapter, {.up = true, .followPhysical = true}, 0);
}

} // namespace

int nrvnet_setup(nrvnet_adapter& adapter)
{
    nrvnet_setRxSizes(adapter, adapter.uplink.sharedData.mtu);
    adapter.numEqs = adapter.numRxRings = adapter.numTxRings = adapter.numNicVectors;
    adapter.dieTempCountdown = NRVNET_DIE_TEMP_INTERVAL;
    adapter.opticsState = OPTICS_STATE_UNKNOWN;
    if (!adapter.state.has(NRVNET_STATE_REINIT))
        adapter.vlanPrioBitmap = ALL_VLAN_PRIORITIES;

    nrvnet_undo undo{[&] { nrvnet_destroyQueueSet(adapter); }};
    if (!nrvnet_createDataQueues(adapter))
        return -1;
    if (const int status = nrvnet_readMac(adapter))
        return status;
    if (const int status = nrvnet_createCommandQueue(adapter))
        return status;
    undo.keep();
    adapter.wasSetUp = true;

    nrvnet_preparePort(adapter);
    return 0;
}

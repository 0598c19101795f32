// The two ways in which a queue set's work gets done: its netpoll, and netdump's polling after a panic.
#include "nrvnet/datapath/netpoll.h"

#include "nrvnet/commands/channel.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/receive.h"
#include "nrvnet/datapath/transmit.h"
#include "nrvnet/uplink/shared_data.h"

namespace {

constexpr uint32_t PANIC_BUDGET = 64;

vmk_Status nrvnet_panicTx(void* clientData, vmk_PktList* packets)
{
    if (vmk_PktHandle* first = vmk_PktListGetFirstPkt(packets))
        vmk_PktQueueIDSet(first, nrvnet_adapterOf(clientData).uplink.queueInfo.defaultTxQueueID);
    return nrvnet_uplinkTx(clientData, packets);
}

vmk_Status nrvnet_panicPoll(void* clientData, vmk_PktList* received)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(clientData);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 3, "Driver panicPoll");
    if (!adapter.ioStarted) // the rings may not exist
        return VMK_OK;

    NRVNET_TRACE(adapter, NRVNET_DBG_TX, 3, "pollTx Queue 0");
    nrvnet_pollTx(adapter, adapter.txObjs[0], nrvnet_giveBack::inPanic);
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        nrvnet_eqClean(adapter, adapter.eqObjs[rxo.index], /*rearm=*/false);
        NRVNET_TRACE(adapter, NRVNET_DBG_RX, 3, "pollRx Queue %d ", rxo.index);
        nrvnet_pollRx(adapter, rxo, PANIC_BUDGET, received);
    }
    return VMK_OK;
}

vmk_Status nrvnet_panicInfoGet(void* driverData, vmk_UplinkPanicInfo* info)
{
    NRVNET_TRACE(nrvnet_adapterOf(driverData), NRVNET_DBG_UPLINK, 3, "Driver panicInfoGet");
    info->clientData = driverData;
    return VMK_OK;
}

} // namespace

const vmk_UplinkNetDumpOps nrvnetNetDumpOps = {nrvnet_panicTx, nrvnet_panicPoll, nrvnet_panicInfoGet};

bool nrvnet_netPollCB(void* record, uint32_t budget)
{
    nrvnet_rxObj& rxo = *static_cast<nrvnet_netPollRecord*>(record)->rxo;
    nrvnet_adapter& adapter = *rxo.adapter;
    nrvnet_eqObj& eqo = adapter.eqObjs[rxo.index];
    nrvnet_txObj& txo = adapter.txObjs[rxo.index];

    nrvnet_eqClean(adapter, eqo, /*rearm=*/false);
    if (txo.exists())
        nrvnet_pollTx(adapter, txo, nrvnet_giveBack::throughNetPoll);
    const uint32_t received = nrvnet_pollRx(adapter, rxo, budget);
    if (rxo.index == 0) {
        nrvnet_processMcc(adapter);
        nrvnet_pushPendingLinkState(adapter);
    }

    if (received == budget && adapter.ioStarted) {
        nrvnet_eqClean(adapter, eqo, /*rearm=*/false);
        return true;
    }
    nrvnet_eqNotify(adapter, eqo.q.id, /*rearm=*/true, /*clearInterrupt=*/false, 0);
    return false;
}

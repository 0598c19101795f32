// Interrupt vectors and their handlers. A handler only wakes its event queue's netpoll, which does all the work.
#include "nrvnet/device/interrupts.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/device/config.h"
#include "wire/controller.h"
#include "wire/registers.h"

#include <algorithm>

namespace {

constexpr uint32_t MAX_ROCE_VECTORS = 16;

bool nrvnet_isRoceMode(const nrvnet_adapter& adapter)
{
    return adapter.chip.isOrvale() && (adapter.functionMode & function_mode_roce);
}

vmk_Status nrvnet_allocCookies(nrvnet_adapter& adapter, vmk_PCIInterruptType type, uint32_t count, uint32_t& granted)
{
    const vmk_Status status =
        vmk_PCIAllocIntrCookie(adapter.pciDevice, type, count, count, adapter.intrCookies.data(), &granted);
    std::fill(adapter.intrCookies.begin() + (status == VMK_OK ? granted : 0), adapter.intrCookies.end(),
              VMK_INVALID_INTRCOOKIE);
    return status;
}

// The plain rings are served first, and the two kinds of RSS share what is left.
void nrvnet_fitRssToVectors(nrvnet_adapter& adapter)
{
    const int32_t rssRings = adapter.rssQueues + adapter.defaultRssQueues;
    if (rssRings == 0 || adapter.numNicVectors >= adapter.res.max_evt_qs)
        return;

    uint16_t available = adapter.numNicVectors;
    nrvnet_getQCount(adapter, available, adapter.res.max_evt_qs - rssRings, 1, "NetQ");
    nrvnet_grantRssQueues(adapter, available, 1);
}

vmk_Status nrvnet_msixEnable(nrvnet_adapter& adapter)
{
    const nrvnet_resources& res = adapter.res;
    const uint32_t nic = std::min<uint32_t>(nrvnet_getMaxKernelAllowedQueues(adapter, res.max_evt_qs), res.max_evt_qs);
    uint32_t roce = 0;
    if (nrvnet_isRoceMode(adapter))
        roce = std::min(nrvnet_getMaxKernelAllowedQueues(adapter, res.total_evt_qs - res.max_evt_qs),
                        NRVNET_MAX_VECTORS - nic);

    uint32_t granted = 0;
    if (const vmk_Status refusal = nrvnet_allocCookies(adapter, VMK_PCI_INTERRUPT_TYPE_MSIX, nic + roce, granted)) {
        NRVNET_ERR(adapter, "PCIAllocIntrCookie failed with error 0x%x for %d vectors", refusal, nic + roce);
        if (const vmk_Status status = nrvnet_allocCookies(adapter, VMK_PCI_INTERRUPT_TYPE_MSIX, 1, granted)) {
            NRVNET_ERR(adapter, "PCIAllocIntrCookie failed for 1 MSIx, using Legacy");
            return status;
        }
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Alloced 1 MSIx vector for device");
        roce = 0;
    } else {
        if (granted != nic + roce)
            roce = nrvnet_getRoceVecShare(adapter, granted);
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Alloced %d(Nic: %d, RoCE: %d) vectors for device", granted,
                     granted - roce, roce);
    }

    adapter.numNicVectors = granted - roce;
    adapter.numRoceVectors = roce;
    adapter.msixEnabled = true;
    nrvnet_fitRssToVectors(adapter);
    return VMK_OK;
}

vmk_Status nrvnet_INTxEnable(nrvnet_adapter& adapter)
{
    adapter.msixEnabled = false;
    adapter.numNicVectors = 1;
    adapter.numRoceVectors = 0;

    uint32_t granted = 0;
    const vmk_Status status = nrvnet_allocCookies(adapter, VMK_PCI_INTERRUPT_TYPE_LEGACY, 1, granted);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Failed to allocate 1 INT-x vector");
    else
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Alloced %d INT-x vectors for device", granted);
    return status;
}

void nrvnet_clearInterrupt(nrvnet_adapter& adapter, const nrvnet_eqObj& eqo)
{
    nrvnet_eqNotify(adapter, eqo.q.id, /*rearm=*/false, /*clearInterrupt=*/true, 0);
}

// A legacy interrupt is a level, which must drop before the handler runs.
vmk_Status nrvnet_intAck(void* handlerData)
{
    const auto& rxo = *static_cast<nrvnet_rxObj*>(handlerData);
    nrvnet_adapter& adapter = *rxo.adapter;
    nrvnet_eqObj& eqo = adapter.eqObjs[rxo.index];

    ++eqo.int_ack_count;
    if (!adapter.msixEnabled)
        nrvnet_clearInterrupt(adapter, eqo);
    return VMK_OK;
}

void nrvnet_isr(void* handlerData)
{
    const auto& rxo = *static_cast<nrvnet_rxObj*>(handlerData);
    nrvnet_adapter& adapter = *rxo.adapter;
    nrvnet_eqObj& eqo = adapter.eqObjs[rxo.index];

    nrvnet_clearInterrupt(adapter, eqo);
    ++eqo.int_count;
    vmk_NetPollActivate(eqo.poll.netPoll);
}

vmk_Status nrvnet_registerVector(nrvnet_adapter& adapter, uint32_t i)
{
    vmk_IntrProps props{.device = adapter.device,
                        .acknowledgeInterrupt = nrvnet_intAck,
                        .handler = nrvnet_isr,
                        .handlerData = &adapter.rxObjs[i],
                        .attrs = VMK_INTR_ATTRS_ENTROPY_SOURCE};
    if (adapter.msixEnabled)
        vmk_NameFormat(&props.name, "%s-rxq%d", adapter.pciName, i);
    else
        vmk_NameFormat(&props.name, "%s-rxq", adapter.pciName);
    return vmk_IntrRegister(adapter.intrCookies[i], &props);
}

vmk_Status nrvnet_bindNetPoll(nrvnet_adapter& adapter, uint32_t i)
{
    nrvnet_netPollRecord& poll = adapter.eqObjs[i].poll;
    const vmk_Status status = vmk_NetPollInterruptSet(poll.netPoll, adapter.intrCookies[i]);
    poll.bound = status == VMK_OK;
    return status;
}

// The first `count` vectors, last to first.
void nrvnet_unregisterVectors(nrvnet_adapter& adapter, uint32_t count)
{
    for (uint32_t i = count; i-- > 0;) {
        if (adapter.intrCookies[i] == VMK_INVALID_INTRCOOKIE)
            continue;
        if (nrvnet_netPollRecord& poll = adapter.eqObjs[i].poll; std::exchange(poll.bound, false))
            vmk_NetPollInterruptUnSet(poll.netPoll);
        if (const vmk_Status status = vmk_IntrUnregister(adapter.intrCookies[i], &adapter.rxObjs[i]))
            NRVNET_ERR(adapter, "Failed to unregister interrupt, status: 0x%x for vect %d", status, i);
    }
}

vmk_Status nrvnet_registerMSIxInterrupts(nrvnet_adapter& adapter)
{
    for (uint32_t i = 0; i < adapter.numRxRings; ++i) {
        if (const vmk_Status status = nrvnet_registerVector(adapter, i)) {
            NRVNET_ERR(adapter, "Failed to register MSIx Interrupt, status: 0x%x, vect %d", status, i);
            nrvnet_unregisterVectors(adapter, i);
            return status;
        }
        if (const vmk_Status status = nrvnet_bindNetPoll(adapter, i)) {
            NRVNET_ERR(adapter, "Failed to set netpoll vector %s", vmk_StatusToString(status));
            nrvnet_unregisterVectors(adapter, i + 1);
            return status;
        }
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 3, "nicPoll for i=%d,vector=%d", i,
                     static_cast<int>(adapter.intrCookies[i]));
    }
    adapter.intrRegistered = true;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Registered %d vectors", adapter.numRxRings);
    return VMK_OK;
}

vmk_Status nrvnet_registerINTxInterrupts(nrvnet_adapter& adapter)
{
    if (const vmk_Status status = nrvnet_registerVector(adapter, 0)) {
        NRVNET_ERR(adapter, "Failed to register INT-x interrupt status: 0x%x", status);
        return status;
    }
    if (const vmk_Status status = nrvnet_bindNetPoll(adapter, 0))
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Failed to set netpoll vector, status %s",
                     vmk_StatusToString(status));
    adapter.intrRegistered = true;
    return VMK_OK;
}

} // namespace

uint32_t nrvnet_getRoceVecShare(const nrvnet_adapter& adapter, uint32_t vectors)
{
    return nrvnet_isRoceMode(adapter) ? std::min(vectors / 2, MAX_ROCE_VECTORS) : 0;
}

vmk_Status nrvnet_intrSetup(nrvnet_adapter& adapter)
{
    if (msix && nrvnet_msixEnable(adapter) == VMK_OK)
        return VMK_OK;

    // One vector serves only ring 0, so neither kind of RSS may spread traffic over rings that nothing would poll.
    nrvnet_setRssCounts(adapter, 0, 0);
    return nrvnet_INTxEnable(adapter);
}

void nrvnet_intrCleanup(nrvnet_adapter& adapter)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Freeing Intr cookies");
    if (adapter.intrCookies[0] != VMK_INVALID_INTRCOOKIE) {
        vmk_PCIFreeIntrCookie(adapter.pciDevice);
        adapter.intrCookies.fill(VMK_INVALID_INTRCOOKIE);
    }
}

vmk_Status nrvnet_registerInterrupts(nrvnet_adapter& adapter)
{
    if (adapter.msixEnabled) {
        if (nrvnet_registerMSIxInterrupts(adapter) == VMK_OK)
            return VMK_OK;

        // The rings stay, but only ring 0 will be served, so the default queue's traffic must not be spread.
        adapter.featureFlags.clear(NRVNET_FEATURE_DEFAULT_RSS);
        nrvnet_intrCleanup(adapter);
    }

    if (adapter.intrCookies[0] == VMK_INVALID_INTRCOOKIE) {
        if (const vmk_Status status = nrvnet_INTxEnable(adapter))
            return status;
    }
    return nrvnet_registerINTxInterrupts(adapter);
}

void nrvnet_freeInterrupts(nrvnet_adapter& adapter)
{
    if (std::exchange(adapter.intrRegistered, false))
        nrvnet_unregisterVectors(adapter, adapter.numRxRings);
}

// Older firmware lacks the command, and leaves the switch to the driver.
void nrvnet_intrSet(nrvnet_adapter& adapter, bool enable)
{
    if (nrvnet_cmdIntrSet(adapter, enable) == 0)
        return;
    if (!adapter.cfgBar) {
        NRVNET_ERR(adapter, "Failed to Set Interrupts, enable = 0x%x", enable);
        return;
    }

    const uint32_t control = adapter.cfgBar.read32(pci_config::membar_control);
    if (const bool enabled = control & pci_config::membar_host_interrupt; enabled != enable)
        adapter.cfgBar.write32(pci_config::membar_control, control ^ pci_config::membar_host_interrupt);
}

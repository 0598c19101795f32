// Receive filters: the MACs that the NIC and the RoCE driver share, VXLAN tenants, and Korrin's interface flags.
#pragma once

#include "nrvnet/adapter.h"

// NetQueue operations.
vmk_Status nrvnet_applyQueueFilter(void* driverData, vmk_UplinkQueueID queueId, const vmk_UplinkQueueFilter* filter,
                                   vmk_UplinkQueueFilterID* filterId, uint32_t* pairedQueue);
vmk_Status nrvnet_removeQueueFilter(void* driverData, vmk_UplinkQueueID queueId, vmk_UplinkQueueFilterID filterId);

// For the RoCE driver, which may call them from a reset's events, so they do not take `reset_lock`.
// VMK_EXISTS: the MAC had a filter already, which is now shared and whose id is given.
vmk_Status nrvnet_addRoCEMacFilter(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t& filterId);
vmk_Status nrvnet_remRoCEMacFilter(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t filterId);

// Korrin's interfaces receive only while I/O runs. These do nothing on the other chips.
int nrvnet_applyKorrinIfFilters(nrvnet_adapter& adapter);
int nrvnet_removeKorrinIfFilters(nrvnet_adapter& adapter);
int nrvnet_forceRemoveRxFilter(nrvnet_adapter& adapter);

// Forgets all filters after a function reset has dropped them, the VXLAN table included.
void nrvnet_forgetFilters(nrvnet_adapter& adapter);

// Frees the VXLAN table and its nodes, if there is one, and so turns the offload off.
void nrvnet_releaseVxlanTable(nrvnet_adapter& adapter);

// NetQueue: the receive and transmit queues that the platform allocates, starts and stops.
#pragma once

#include "nrvnet/adapter.h"

#include <optional>

// Receive queue and transmit ring 0.
inline constexpr uint32_t NRVNET_DEFAULT_QUEUE = 0;

extern const vmk_UplinkQueueOps nrvnetMultiQueueOps;

// The ring of the queue that an id names, if it names one of this type. A receive queue has its ring's index.
std::optional<uint32_t> nrvnet_ringOfQueue(nrvnet_adapter& adapter, vmk_UplinkQueueID queueId,
                                           vmk_UplinkQueueType type);

// The one queue that the platform sees of the RSS rings.
inline bool nrvnet_isRssQueue(const nrvnet_adapter& adapter, uint32_t queue)
{
    return adapter.featureFlags.has(NRVNET_FEATURE_RSS) && queue == adapter.firstRssRing();
}

vmk_Status nrvnet_allocRxQueue(nrvnet_adapter& adapter, uint32_t features, vmk_UplinkQueueID& queueId);
vmk_Status nrvnet_allocTxQueue(nrvnet_adapter& adapter, vmk_UplinkQueueID& queueId);
void nrvnet_activateRxQueue(nrvnet_adapter& adapter, uint32_t queue);

// Receive-side scaling: the RSS queue, which the platform programs, and the default queue's, which the driver does.
#pragma once

#include "nrvnet/adapter.h"

extern const vmk_UplinkQueueRSSDynOps nrvnetUplinkQueueRssDynOps;

// Each is empty while its kind of RSS is off. The first of the RSS rings is the RSS queue's own.
inline std::span<nrvnet_rxObj> nrvnet_rssRings(nrvnet_adapter& adapter)
{
    return {adapter.rxObjs + adapter.firstRssRing(), adapter.res.max_rss_qs};
}

inline std::span<nrvnet_rxObj> nrvnet_defaultRssRings(nrvnet_adapter& adapter)
{
    return {adapter.rxObjs + adapter.firstDefaultRssRing(), adapter.res.max_drss_qs};
}

// Spreads the default queue evenly over its rings.
vmk_Status nrvnet_configureRss(nrvnet_adapter& adapter);

// Packets get no hash until the platform gives a key again.
void nrvnet_stopRssHashes(nrvnet_adapter& adapter);

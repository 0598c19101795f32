// Learning what a function may use, and deciding how many queues of each kind it gets.
#pragma once

#include "nrvnet/adapter.h"

// Fills `res` and the RSS counts. Returns 0 or the status of the query that failed.
int nrvnet_getConfig(nrvnet_adapter& adapter);

// How many receive queues the platform supports when the driver offers so many.
uint32_t nrvnet_getMaxKernelAllowedQueues(const nrvnet_adapter& adapter, uint32_t count);

// Takes up to `wanted` queues from what is available, or none when fewer than `minimum` are left.
uint16_t nrvnet_getQCount(const nrvnet_adapter& adapter, uint16_t& available, uint16_t wanted, uint16_t minimum,
                          const char* name);

// Cuts both RSS counts down to what is available, the favoured kind first.
void nrvnet_grantRssQueues(nrvnet_adapter& adapter, uint16_t& available, uint16_t minimum);

// Sets the ring counts of both RSS kinds, with all that follows from them. A count of 0 turns its kind off.
void nrvnet_setRssCounts(nrvnet_adapter& adapter, uint16_t rss, uint16_t defaultRss);

inline constexpr uint16_t NRVNET_MIN_RSS_QS = 2;
inline constexpr uint16_t NRVNET_DEFAULT_RSS_QS = 4;

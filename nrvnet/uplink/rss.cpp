// Receive-side scaling: the RSS queue, which the platform programs, and the default queue's, which the driver does.
#include "nrvnet/uplink/rss.h"

#include "nrvnet/commands/commands.h"

#include <algorithm>

namespace {

// The kinds of flow that are hashed: IP and TCP over both IP versions, and on the later chips UDP as well.
constexpr uint16_t HASH_IP_AND_TCP = 0x0F;
constexpr uint16_t HASH_IP_TCP_AND_UDP = 0x3F;

// Any bits will do that have no pattern. They are fixed so that a flow keeps its ring across restarts.
constexpr uint8_t defaultKey[rss_max_key_size] = {
    0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C, 0x15, 0xF3, 0x9C, 0xC0, 0x60, 0x5C, 0xED,
    0xC8, 0x34, 0x10, 0x82, 0x27, 0x6B, 0xF3, 0xA2, 0x72, 0x51, 0xF8, 0x6C, 0x6A, 0x11,
    0xD0, 0xC1, 0x8E, 0x95, 0x27, 0x67, 0xF0, 0xB1, 0x53, 0xD2, 0x7B, 0x7F,
};

// The rings that a table's entries count through: the base ring where the firmware lets it take part, then the others.
struct RssSet {
    const nrvnet_rxObj& base;
    std::span<const nrvnet_rxObj> others;
    bool withBase;

    size_t size() const { return others.size() + withBase; }
    const nrvnet_rxObj& operator[](size_t entry) const
    {
        return withBase && entry == 0 ? base : others[entry - withBase];
    }
};

RssSet setOfDefaultQueue(nrvnet_adapter& adapter)
{
    return {adapter.rxObjs[0], nrvnet_defaultRssRings(adapter), adapter.featureFlags.has(NRVNET_FEATURE_LEAD_RING_RSS)};
}

// Empty while RSS is off.
RssSet setOfRssQueue(nrvnet_adapter& adapter)
{
    const std::span rings = nrvnet_rssRings(adapter);
    if (rings.empty())
        return {adapter.rxObjs[0], {}, false};
    return {rings.front(), rings.subspan(1), adapter.featureFlags.has(NRVNET_FEATURE_LEAD_RING_RSS)};
}

int sendTable(nrvnet_adapter& adapter, const RssSet& set, std::span<const uint8_t> key, std::span<const uint8_t> table)
{
    if (set.size() == 0 || table.size() > rss_max_table_size)
        return VMK_BAD_PARAM;

    uint8_t rssIds[rss_max_table_size];
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] >= set.size())
            return VMK_BAD_PARAM;
        rssIds[i] = set[table[i]].rssId;
    }
    const uint16_t hashTypes = adapter.chip.isTidewell() ? HASH_IP_AND_TCP : HASH_IP_TCP_AND_UDP;
    return nrvnet_cmdConfigRSS(adapter, set.base.ifId, hashTypes, key, {rssIds, table.size()});
}

vmk_Status nrvnet_configRss(nrvnet_adapter& adapter, const RssSet& set, std::span<const uint8_t> key,
                            std::span<const uint8_t> table)
{
    if (const int status = sendTable(adapter, set, key, table)) {
        NRVNET_ERR(adapter, "Failed to configure RSS with error: 0x%x", status);
        return VMK_FAILURE;
    }
    return VMK_OK;
}

// A length beyond the platform's record is also beyond what the firmware takes, and is refused as that.
std::span<const uint8_t> bytesOf(const uint8_t (&bytes)[VMK_UPLINK_RSS_MAX_BYTES], size_t length)
{
    return {bytes, std::min(length, sizeof bytes)};
}

vmk_Status nrvnet_uplinkQueueRSSParamsGet(void* driverData, vmk_UplinkQueueRSSParams* params)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    *params = {.numRSSPools = 1,
               .numRSSQueuesPerPool = static_cast<uint16_t>(setOfRssQueue(adapter).size()),
               .rssHashKeySize = rss_max_key_size,
               .rssIndTableSize = rss_max_table_size};
    return VMK_OK;
}

vmk_Status nrvnet_uplinkQueueRSSStateInit(void* driverData, const vmk_UplinkQueueRSSHashKey* key,
                                          const vmk_UplinkQueueRSSIndTable* table)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    const std::span keyBytes = bytesOf(key->key, key->keySize);
    const vmk_Status status =
        nrvnet_configRss(adapter, setOfRssQueue(adapter), keyBytes, bytesOf(table->table, table->tableSize));
    if (status != VMK_OK)
        return status;

    adapter.uplink.rssKey = {};
    std::ranges::copy(keyBytes, adapter.uplink.rssKey.begin());
    for (nrvnet_rxObj& rxo : nrvnet_rssRings(adapter))
        rxo.rssEnabled = true;
    return VMK_OK;
}

vmk_Status nrvnet_uplinkQueueRSSIndTableUpdate(void* driverData, const vmk_UplinkQueueRSSIndTable* table)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    return nrvnet_configRss(adapter, setOfRssQueue(adapter), adapter.uplink.rssKey,
                            bytesOf(table->table, table->tableSize));
}

} // namespace

const vmk_UplinkQueueRSSDynOps nrvnetUplinkQueueRssDynOps = {
    nrvnet_uplinkQueueRSSParamsGet, nrvnet_uplinkQueueRSSStateInit, nrvnet_uplinkQueueRSSIndTableUpdate};

vmk_Status nrvnet_configureRss(nrvnet_adapter& adapter)
{
    const RssSet set = setOfDefaultQueue(adapter);
    uint8_t table[rss_max_table_size];
    for (size_t i = 0; i < rss_max_table_size; ++i)
        table[i] = i % std::max<size_t>(set.size(), 1);
    return nrvnet_configRss(adapter, set, defaultKey, table);
}

void nrvnet_stopRssHashes(nrvnet_adapter& adapter)
{
    for (nrvnet_rxObj& rxo : adapter.rxObjs)
        rxo.rssEnabled = false;
}

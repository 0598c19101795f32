// Receive filters: the MACs that the NIC and the RoCE driver share, VXLAN tenants, and Korrin's interface flags.
#include "nrvnet/uplink/filters.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/uplink/netqueue.h"
#include "nrvnet/uplink/shared_data.h"
#include "wire/profiles.h"

#include <algorithm>

namespace {

// Steers received frames to queues by programming the firmware, and mirrors each MAC in
// `pmacTable`, whose index is the firmware's filter id. An entry counts the NIC's and the RoCE
// driver's references apart, so that an ordinary removal by one leaves the other's MAC in place. A
// VXLAN filter has two parts: a tenant filter recorded in `vxlanHashTable`, and a reference to the
// tunnel's outer MAC on the default queue. The entry points that touch these tables hold
// `pmac_lock`, and the helpers rely on it. Filters applied for the platform are also counted in
// the shared queue records.
constexpr uint32_t VXLAN_FILTER = 0x8000; // marks a tenant filter's id among those that the platform gets
// A VXLAN network identifier has 24 bits. Zero is refused as well, so the accepted range is 1 to
// 0xFFFFFF.
constexpr uint32_t MAX_VXLAN_ID = 0xFFFFFF;
constexpr uint32_t KORRIN_RSS_FILTER_FLAGS = interface_multicast | interface_vlan_promiscuous | interface_untagged;

// The value of `vxlanHashTable`, under the tenant filter's id.
struct nrvnet_vxlanNode {
    nrvnet_mac innerMac;
    // Stored without the VXLAN_FILTER bit, so it is below 0x8000 and fits 16 bits.
    uint16_t tenantFilterId;
    // Index into `pmacTable` of the tunnel's MAC, on which this tenant holds one NIC reference
    // until it is removed.
    uint16_t outerPmacId;
    uint32_t vxlanId;
};

// Whose reference to a PMAC entry.
using Holder = uint8_t nrvnet_pmacEntry::*;
// Pointers to members let the same add and release code work on either count, as `entry.*holder`.
constexpr Holder NIC = &nrvnet_pmacEntry::nicRefs;
constexpr Holder ROCE = &nrvnet_pmacEntry::roceRefs;

std::optional<uint32_t> nrvnet_pmacSrcMacLookup(const nrvnet_adapter& adapter, const nrvnet_mac& mac)
{
    // The inUse() test matters because a released entry keeps its old MAC: dropping a reference
    // lowers a count and clears nothing else. Without the test, a deleted MAC would be found
    // again.
    for (uint32_t id = 0; id < NRVNET_MAX_PMACS; ++id) {
        if (const nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[id]; entry.inUse() && entry.mac == mac)
            return id;
    }
    return std::nullopt;
}

// Drops one reference. Null when the holder had none.
nrvnet_pmacEntry* nrvnet_pmacTableDel(nrvnet_adapter& adapter, uint32_t id, Holder holder)
{
    // The range is checked first, so an id that comes from outside cannot index past the table.
    // Finding no reference is an expected case: after nrvnet_forgetFilters() has emptied the
    // table, the platform may still remove filters that it applied earlier.
    if (id >= NRVNET_MAX_PMACS || adapter.uplink.pmacTable[id].*holder == 0) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2,
                     "cannot delete PMAC, entry notfound, refCnt = %d (index %d), could be because of reset,Ignoring.",
                     0, id);
        return nullptr;
    }
    nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[id];
    // The entry's MAC and queue stay readable, because callers need the queue afterwards to delete
    // or migrate the filter.
    --(entry.*holder);
    return &entry;
}

void nrvnet_pmacTableReset(nrvnet_adapter& adapter)
{
    // Drops the references of both holders at once and sends the firmware nothing.
    adapter.uplink.pmacTable = {};
}

// Korrin's plain queues share one interface, within which it steers by queue.
bool usesQueueFilters(const nrvnet_adapter& adapter, uint32_t queue)
{
    return adapter.chip.isKorrin() && !nrvnet_isRssQueue(adapter, queue);
}

int deleteMac(nrvnet_adapter& adapter, uint32_t queue, uint32_t id)
{
    const nrvnet_rxObj& rxo = adapter.rxObjs[queue];
    // The delete must use the same kind of command as addMac() did for this queue, so both choose
    // by usesQueueFilters().
    if (usesQueueFilters(adapter, queue))
        return nrvnet_cmdDelIfQueueFilter(adapter, rxo.ifId, id, 0);
    return (rxo.tenant ? nrvnet_cmdPmacDelV1 : nrvnet_cmdPmacDel)(adapter, rxo.ifId, id, 0);
}

// Has the firmware steer a new MAC to the queue, and gives the holder the entry's first reference.
int addMac(nrvnet_adapter& adapter, uint32_t queue, const nrvnet_mac& mac, Holder holder, uint32_t& id)
{
    const nrvnet_rxObj& rxo = adapter.rxObjs[queue];
    // Plain Korrin queues have an interface in common, so its id alone would not name the target;
    // the completion queue's id does. Elsewhere the interface is enough.
    const int status = usesQueueFilters(adapter, queue)
                           ? nrvnet_cmdAddIfQueueFilter(adapter, mac, rxo.ifId, id, 0, rxo.cq.id)
                           : nrvnet_cmdPmacAdd(adapter, mac, rxo.ifId, id, 0, rxo.tenant);
    if (status != 0)
        return status;
    // The firmware chooses the id. One beyond the table could be neither tracked nor removed
    // later, so the filter is taken out again at once. The result may be a firmware status or a
    // platform one, so callers test only for nonzero.
    if (id >= NRVNET_MAX_PMACS) {
        deleteMac(adapter, queue, id);
        return VMK_LIMIT_EXCEEDED;
    }
    nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[id];
    // Assigning the whole entry resets both counts, so nothing left by the id's previous MAC
    // survives before the holder's count becomes 1.
    entry = {.mac = mac, .queue = queue};
    entry.*holder = 1;
    return 0;
}

bool migrateMac(nrvnet_adapter& adapter, uint32_t id, uint32_t queue)
{
    nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[id];
    const uint32_t from = entry.queue;
    // The move is between interfaces and the filter keeps its id, so ids already handed to the
    // platform or the RoCE driver stay valid.
    if (nrvnet_cmdPmacMigrate(adapter, adapter.rxObjs[from].ifId, adapter.rxObjs[queue].ifId, id, 0) != 0) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2,
                     "Filter migrate failed for fidVal %d from qidVal (%d) to qidVal (%d)", id, from, queue);
        return false;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2,
                 "Successfully migrated mac filter from qidVal: %d to qidVal:%d, fidVal:%d", from, queue, id);
    // Recorded only after the firmware has agreed. On failure the entry still names the old queue,
    // which is where a later delete must go.
    entry.queue = queue;
    return true;
}

// What follows the NIC's dropping a reference: the MAC goes, or goes back to the RoCE driver's interface.
vmk_Status afterNicRelease(nrvnet_adapter& adapter, uint32_t id)
{
    const nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[id];
    if (entry.inUse()) {
        // Outer MACs can hold several NIC references: with three tenants, the first two releases
        // leave 2 and then 1, and the MAC stays. If only RoCE references remain, an entry that the
        // NIC had pulled to another queue is migrated back to the default one.
        const bool stays = entry.nicRefs != 0 || entry.queue == NRVNET_DEFAULT_QUEUE;
        return stays || migrateMac(adapter, id, NRVNET_DEFAULT_QUEUE) ? VMK_OK : VMK_FAILURE;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "qidVal:%d, fidVal:%d", entry.queue, id);
    if (const int status = deleteMac(adapter, entry.queue, id)) {
        NRVNET_ERR(adapter, "Failed to delete mac.. qidVal:%d, fidVal:%d status (0x%x)", entry.queue, id, status);
        return VMK_FAILURE;
    }
    return VMK_OK;
}

// The transmit queue that goes with a receive queue. Tidewell 2 has fewer of them, so there may be none.
vmk_UplinkSharedQueueData* pairOf(nrvnet_adapter& adapter, uint32_t queue)
{
    const std::span txQueues = adapter.uplink.txQueues();
    // With 8 receive and 4 transmit queues, queue 5 has no partner and gives null. setPaired()
    // then updates the receive record alone, and nrvnet_applyQueueFilter() names the default
    // transmit queue.
    return queue < txQueues.size() ? &txQueues[queue] : nullptr;
}

void setPaired(nrvnet_adapter& adapter, uint32_t queue, bool paired)
{
    for (vmk_UplinkSharedQueueData* record : {&adapter.uplink.queueData[queue], pairOf(adapter, queue)}) {
        if (record) {
            // The other feature bits are carried over, and the new word is worked out before the
            // single write to the shared record.
            const uint32_t others = record->activeFeatures & ~VMK_UPLINK_QUEUE_FEAT_PAIR;
            nrvnet_writeShared(record->activeFeatures, paired ? others | VMK_UPLINK_QUEUE_FEAT_PAIR : others);
        }
    }
}

void addToFilterCount(nrvnet_adapter& adapter, uint32_t queue, int change)
{
    uint32_t& count = adapter.uplink.queueData[queue].activeFilters;
    // Adding -1 to the unsigned count relies on wraparound: 3 + 0xFFFFFFFF gives 2. From 0 it
    // would give 0xFFFFFFFF and make the queue look full, so a removal needs a count above zero.
    nrvnet_writeShared(count, count + change);
}

void countNewFilter(nrvnet_adapter& adapter, uint32_t queue)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2,
                 "Setting activeFeatures to include VMK_UPLINK_QUEUE_FEAT_PAIR for qidVal: %d", queue);
    // Callers come here only once the filter is in place, so a failed apply leaves both the pair
    // flag and the count as they were.
    setPaired(adapter, queue, true);
    addToFilterCount(adapter, queue, +1);
}

bool isFull(const vmk_UplinkSharedQueueData& queue)
{
    // With maxFilters at 4, a queue that has 3 filters takes one more, and a queue that has 4
    // takes none.
    return queue.activeFilters >= queue.maxFilters;
}

bool hasRoomForFilter(const nrvnet_adapter& adapter, uint32_t queue)
{
    const vmk_UplinkSharedQueueData& record = adapter.uplink.queueData[queue];
    if (isFull(record))
        NRVNET_ERR(adapter, "Reached max filter count qData[%d].activeFilters = %d (max %d). Filter not applied", queue,
                   record.activeFilters, record.maxFilters);
    return !isFull(record);
}

// The default queue gets all unmatched frames from the wire. It needs filters only for those that other functions of
// the same port send, which the adapter's own switch must know where to take.
bool defaultQueueNeedsFilters(const nrvnet_adapter& adapter)
{
    constexpr uint8_t modes[] = {mc_type_qmx, mc_type_divr, mc_type_vqm2, mc_type_qsqmx};
    // Apply and remove both ask this. They must get the same answer for a given filter, since one
    // that was ignored when applied has no table entry or count to undo.
    return (adapter.numVfs != 0 && (adapter.chip.isTidewell3() || adapter.chip.isOrvale())) ||
           std::ranges::count(modes, adapter.mcMode) != 0;
}

vmk_Status nrvnet_applyQueueMACFilter(nrvnet_adapter& adapter, uint32_t queue, const nrvnet_mac& mac, uint32_t& id)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "qidVal: %d  mac:" NRVNET_MAC_FORMAT, queue, NRVNET_MAC_BYTES(mac));
    // Success is reported though nothing is programmed or counted; `id` keeps the 0 that the
    // caller put there.
    if (queue == NRVNET_DEFAULT_QUEUE && !defaultQueueNeedsFilters(adapter)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "qidVal is 0, Ignoring");
        return VMK_OK;
    }
    // Split from hasRoomForFilter() below only for its message, which tells which functions may
    // lose contact with this MAC. The outcome is the same.
    if (queue == NRVNET_DEFAULT_QUEUE && isFull(adapter.uplink.queueData[queue])) {
        NRVNET_ERR(adapter,
                   "%s Sharing physical port of uplink %s may not be able to communicate with virtual nic with "
                   "MAC " NRVNET_MAC_FORMAT,
                   adapter.mcMode == mc_type_divr ? "DIVR PFs" : "VFs", adapter.uplinkName, NRVNET_MAC_BYTES(mac));
        return VMK_FAILURE;
    }
    if (!hasRoomForFilter(adapter, queue))
        return VMK_FAILURE;

    // The RoCE driver may have brought this MAC in already. The NIC then joins the existing entry,
    // and the firmware is not asked to add the address again.
    if (const std::optional known = nrvnet_pmacSrcMacLookup(adapter, mac)) {
        id = *known;
        nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[id];
        // A MAC filter takes just one NIC reference. Higher counts come only from holdOuterMac().
        if (entry.nicRefs != 0) {
            NRVNET_ERR(adapter, "Filter already applied on fidVal %d", id);
            return VMK_FAILURE;
        }
        // RoCE MACs start on the default queue. The NIC's choice of queue prevails while it holds
        // a reference, and afterNicRelease() moves the MAC back later.
        if (entry.queue != queue) {
            NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Roce Filter already exists on fidVal %d, migrating to qid: %d",
                         id, queue);
            if (!migrateMac(adapter, id, queue))
                return VMK_FAILURE;
        }
        // Set only after a successful migration, so the failure path above has no reference to
        // give back.
        entry.nicRefs = 1;
    } else if (const int status = addMac(adapter, queue, mac, NIC, id)) {
        NRVNET_ERR(adapter, "Failed to add mac.. qidVal:%d, status (0x%x)", queue, status);
        return VMK_FAILURE;
    } else {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Successfully added mac filter.. qidVal:%d, fidVal:%d", queue, id);
    }
    countNewFilter(adapter, queue);
    return VMK_OK;
}

vmk_Status removeMacFilter(nrvnet_adapter& adapter, uint32_t queue, uint32_t id)
{
    const nrvnet_pmacEntry* entry = nrvnet_pmacTableDel(adapter, id, NIC);
    // Nothing was held, so the count is left alone too.
    if (!entry)
        return VMK_OK;
    // The status is kept for later instead of returned at once: the reference is already gone, so
    // the count must follow it even if the firmware command failed.
    const vmk_Status status = afterNicRelease(adapter, id);

    addToFilterCount(adapter, queue, -1);
    // This scan must come after afterNicRelease(), which may have moved the entry to the default
    // queue. RoCE entries count here as well, so a queue that still carries one keeps its pair
    // flag.
    const auto isOnQueue = [queue](const nrvnet_pmacEntry& other) { return other.inUse() && other.queue == queue; };
    if (std::ranges::none_of(adapter.uplink.pmacTable, isOnQueue)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Clearing _FEAT_PAIR in activeFeatures for qidVal: %d", queue);
        setPaired(adapter, queue, false);
    }
    return status;
}

// Takes a reference on a tunnel's MAC, which all its tenants share on the default interface.
std::optional<uint32_t> holdOuterMac(nrvnet_adapter& adapter, const nrvnet_mac& mac)
{
    if (const std::optional known = nrvnet_pmacSrcMacLookup(adapter, mac)) {
        nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[*known];
        // addTenant() creates tenants against the default interface, so an outer MAC that is
        // steered to another queue cannot serve them. It is refused, not moved, because a NIC
        // filter may depend on where it is.
        if (entry.queue != NRVNET_DEFAULT_QUEUE) {
            NRVNET_ERR(adapter, "Error: Outer MAC  already applied on non tunnel interface q_id %d with filterId %d",
                       entry.queue, *known);
            return std::nullopt;
        }
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Outer MAC already applied with filterId %d", *known);
        // One reference per tenant, which releaseOuterMac() later drops. An entry that only the
        // RoCE driver held goes from 0 to 1 here.
        ++entry.nicRefs;
        return known;
    }

    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Configuring Outer MAC to RxIf: %d", adapter.defaultIfId);
    uint32_t id;
    if (const int status = addMac(adapter, NRVNET_DEFAULT_QUEUE, mac, NIC, id)) {
        NRVNET_ERR(adapter, "Error: nrvnet_cmdPmacAdd Failed (0x%x)", status);
        return std::nullopt;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "nrvnet_cmdPmacAdd Success.. filterId:%d", id);
    return id;
}

vmk_Status releaseOuterMac(nrvnet_adapter& adapter, uint32_t id)
{
    // No queue's filter count changes, because holdOuterMac() did not add to one either.
    return nrvnet_pmacTableDel(adapter, id, NIC) ? afterNicRelease(adapter, id) : VMK_OK;
}

// Makes the tenant's filter in the firmware, and enters it into the table. Returns its id.
std::optional<uint32_t> addTenant(nrvnet_adapter& adapter, nrvnet_rxObj& rxo, const nrvnet_vxlanNode& tenant)
{
    // Allocated before the firmware is asked, so that running out of memory leaves no filter to
    // undo. Until the table takes it over, the block frees itself on each early return.
    nrvnet_heapBlock<nrvnet_vxlanNode> node = nrvnet_heapAlloc<nrvnet_vxlanNode>();
    if (!node) {
        NRVNET_ERR(adapter, "vmk_HeapAlloc failed for vxlan hash table node");
        return std::nullopt;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "vxlan hash node allocation successful");

    uint32_t id;
    // The first tenant on an interface needs a different operation from those that follow, and
    // `rxo.tenant` remembers which case applies.
    const TenantOperation operation = rxo.tenant ? TenantOperation::add_filter : TenantOperation::add_first_filter;
    if (const int status = nrvnet_cmdManageIfaceFiltersCreate(adapter, operation, adapter.defaultIfId, rxo.ifId,
                                                              tenant.innerMac, tenant.vxlanId, &id)) {
        NRVNET_ERR(adapter, "Failed to add vxlan filter,  status: 0x%x", status);
        return std::nullopt;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Sucessfully Added vxlan filterId:%d", id);
    // Set before the insertion below is tried, because the firmware has carried out the
    // first-filter operation even if that insertion fails. removeVxlanFilter() leaves it set;
    // nrvnet_releaseVxlanTable() clears it.
    rxo.tenant = true;

    *node = tenant;
    node->tenantFilterId = id;
    // An id that already had the marker bit could not be told apart after removal strips it:
    // 0x8001 would be looked up as 1. Such an id counts as a failure and is undone below.
    const vmk_Status status =
        id < VXLAN_FILTER ? vmk_HashKeyInsert(adapter.vxlanHashTable, &id, node.get()) : VMK_LIMIT_EXCEEDED;
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Error: Insertion of vxlan hash node failed status: 0x%x", status);
        nrvnet_cmdManageIfaceFiltersDelete(adapter, rxo.ifId, id);
        return std::nullopt;
    }
    node.release(); // the table's now
    return id;
}

vmk_Status nrvnet_applyQueueVxLANFilter(nrvnet_adapter& adapter, uint32_t queue,
                                        const vmk_UplinkQueueVXLANFilterInfo& filter, uint32_t& id)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2,
                 "qidVal: %d  VxLAN ID: %d omac: " NRVNET_MAC_FORMAT " imac: " NRVNET_MAC_FORMAT, queue, filter.vxlanID,
                 NRVNET_MAC_BYTES(filter.outerMAC), NRVNET_MAC_BYTES(filter.innerMAC));
    if (filter.vxlanID == 0 || filter.vxlanID > MAX_VXLAN_ID) {
        NRVNET_ERR(adapter, "Invalid VxlanId: %d on Qid: %d omac: " NRVNET_MAC_FORMAT " imac: " NRVNET_MAC_FORMAT,
                   filter.vxlanID, queue, NRVNET_MAC_BYTES(filter.outerMAC), NRVNET_MAC_BYTES(filter.innerMAC));
        return VMK_FAILURE;
    }
    if (queue == NRVNET_DEFAULT_QUEUE) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "qidVal is 0, Ignoring");
        // The bare marker lets nrvnet_removeQueueFilter() recognise this as a VXLAN filter that
        // was never programmed, and ignore it as well.
        id = VXLAN_FILTER;
        return VMK_OK;
    }
    // The table is null once nrvnet_releaseVxlanTable() has run, and tenants cannot be recorded
    // then.
    if (!adapter.vxlanHashTable || !hasRoomForFilter(adapter, queue))
        return VMK_FAILURE;

    // The outer MAC comes first because the tenant's node stores its id. If the tenant then fails,
    // the reference is given back below.
    const std::optional outerId = holdOuterMac(adapter, std::to_array(filter.outerMAC));
    if (!outerId)
        return VMK_FAILURE;
    const std::optional tenantId = addTenant(adapter, adapter.rxObjs[queue],
                                             {.innerMac = std::to_array(filter.innerMAC),
                                              .outerPmacId = static_cast<uint16_t>(*outerId),
                                              .vxlanId = filter.vxlanID});
    if (!tenantId) {
        releaseOuterMac(adapter, *outerId);
        return VMK_FAILURE;
    }
    // The marker sends a later removal down the VXLAN path: tenant filter 5 is reported as 0x8005,
    // and the removal masks it back to 5.
    id = *tenantId | VXLAN_FILTER;
    countNewFilter(adapter, queue);
    return VMK_OK;
}

vmk_Status removeVxlanFilter(nrvnet_adapter& adapter, uint32_t queue, uint32_t id)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Removing VxLAN filterid: %d", id);
    void* found;
    // `id` arrives here without the marker bit, as addTenant() entered it. A missing table is
    // treated like a missing key.
    vmk_Status status = adapter.vxlanHashTable ? vmk_HashKeyFind(adapter.vxlanHashTable, &id, &found) : VMK_NOT_FOUND;
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Unable to remove vxlan filter - vxlan hash table id: %d lookup failed (0x%x)", id, status);
        return VMK_FAILURE;
    }
    // Copied out now, because the node is freed before the outer MAC is released at the end.
    const uint32_t outerId = static_cast<nrvnet_vxlanNode*>(found)->outerPmacId;
    if (adapter.uplink.pmacTable[outerId].queue != NRVNET_DEFAULT_QUEUE)
        return VMK_FAILURE;

    // The firmware goes first. If it refuses, the node, the count and the outer MAC's reference
    // are all untouched, so the same removal can be tried again.
    status = nrvnet_cmdManageIfaceFiltersDelete(adapter, adapter.rxObjs[queue].ifId, id);
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Failed to delete  vxlan filter, status: 0x%x", status);
        return VMK_FAILURE;
    }
    status = vmk_HashKeyDelete(adapter.vxlanHashTable, &id, nullptr);
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "vxlan hash table node delete failedfilterid: %d status:(0x%x)", id, status);
        return VMK_FAILURE;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "vxlan hash table node  delete successful for filterid: %d", id);
    // The table stores only the pointer, so the node is freed by hand, and only once no key leads
    // to it.
    nrvnet_heapFree{}(found);

    addToFilterCount(adapter, queue, -1);
    // The count decides here, not a scan of `pmacTable` as for plain MACs, because a tenant's
    // entry there lies on the default queue and not on this one.
    const uint32_t left = adapter.uplink.queueData[queue].activeFilters;
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "After Removing VxLAN filter activefilters: %d", left);
    if (left == 0)
        setPaired(adapter, queue, false);
    // The outer MAC is let go last, after the tenant that depends on it. It leaves the firmware
    // only if no other tenant or RoCE reference remains.
    return releaseOuterMac(adapter, outerId);
}

vmk_HashIteratorCmd nrvnet_vxlanHashTableIterator(vmk_HashTable, const void*, void* value, void* data)
{
    // Taking ownership frees the node when the function returns, after the trace has read it. The
    // table keeps a stale pointer until the caller empties it.
    const nrvnet_heapBlock<nrvnet_vxlanNode> node{static_cast<nrvnet_vxlanNode*>(value)};
    NRVNET_TRACE(nrvnet_adapterOf(data), NRVNET_DBG_DRIVER, 2,
                 "Freeing vxlanHash node, ifilterId: %d ofilterId: %d, vxlanId: %d OMAC:" NRVNET_MAC_FORMAT,
                 node->tenantFilterId, node->outerPmacId, node->vxlanId, NRVNET_MAC_BYTES(node->innerMac));
    return VMK_HASH_ITERATOR_CONTINUE;
}

int setKorrinRssFlags(nrvnet_adapter& adapter, uint32_t flags)
{
    // Without RSS there is no separate interface to set up, which counts as success.
    if (!adapter.featureFlags.has(NRVNET_FEATURE_RSS))
        return 0;
    return nrvnet_cmdRxfFilterConfig(adapter, adapter.rxObjs[adapter.firstRssRing()].ifId, KORRIN_RSS_FILTER_FLAGS,
                                     flags);
}

} // namespace

vmk_Status nrvnet_applyQueueFilter(void* driverData, vmk_UplinkQueueID queueId, const vmk_UplinkQueueFilter* filter,
                                   vmk_UplinkQueueFilterID* filterId, uint32_t* pairedQueue)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    // `reset_lock` is taken before `pmac_lock`, as in nrvnet_removeQueueFilter(); opposite orders
    // could deadlock. It is held from before the queue is looked up until the work on its ring is
    // finished. The RoCE entry points take `pmac_lock` alone.
    const nrvnet_semaGuard rings{adapter.reset_lock};
    const nrvnet_semaGuard guard{adapter.pmac_lock};
    const std::optional queue = nrvnet_ringOfQueue(adapter, queueId, VMK_UPLINK_QUEUE_TYPE_RX);
    if (!queue)
        return VMK_BAD_PARAM;

    uint32_t id = 0;
    // Starts as a failure so that an unsupported filter class, which only logs, is refused.
    vmk_Status status = VMK_FAILURE;
    if (filter->filterClass == VMK_UPLINK_QUEUE_FILTER_CLASS_MAC_ONLY)
        status = nrvnet_applyQueueMACFilter(adapter, *queue, std::to_array(filter->macFilterInfo.mac), id);
    else if (filter->filterClass == VMK_UPLINK_QUEUE_FILTER_CLASS_VXLAN)
        status = nrvnet_applyQueueVxLANFilter(adapter, *queue, filter->vxlanFilterInfo, id);
    else
        NRVNET_ERR(adapter, "Unsupported netq_filter class: 0x%x", filter->filterClass);
    // On failure neither output is written. On success the paired queue is numbered after all
    // receive queues: with maxRxQs at 8, receive queue 3 gives 11.
    if (status != VMK_OK)
        return status;

    *filterId = id;
    *pairedQueue = adapter.uplink.queueInfo.maxRxQs + (pairOf(adapter, *queue) ? *queue : NRVNET_DEFAULT_QUEUE);
    return VMK_OK;
}

vmk_Status nrvnet_removeQueueFilter(void* driverData, vmk_UplinkQueueID queueId, vmk_UplinkQueueFilterID filterId)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard rings{adapter.reset_lock};
    const nrvnet_semaGuard guard{adapter.pmac_lock};
    const std::optional queue = nrvnet_ringOfQueue(adapter, queueId, VMK_UPLINK_QUEUE_TYPE_RX);
    if (!queue)
        return VMK_BAD_PARAM;

    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "qidVal:%d, fidVal:%d", *queue, filterId);
    const bool vxlan = filterId & VXLAN_FILTER;
    // These are the cases that the apply functions accepted without programming anything, so their
    // removal must succeed without touching the firmware or the count.
    if (*queue == NRVNET_DEFAULT_QUEUE && (vxlan || !defaultQueueNeedsFilters(adapter))) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "qidVal is 0, Ignoring fidVal:%d", filterId);
        return VMK_OK;
    }
    // Keeps the unsigned count from being lowered past zero, for instance when the platform
    // removes a filter after nrvnet_forgetFilters() has zeroed the records.
    if (const vmk_UplinkSharedQueueData& record = adapter.uplink.queueData[*queue]; record.activeFilters == 0) {
        NRVNET_ERR(adapter, "qData[%d].activeFilters = %d (max %d), Ignoring", *queue, record.activeFilters,
                   record.maxFilters);
        return VMK_FAILURE;
    }
    // The mask is 0x7FFF, which strips the marker and leaves the firmware's own id.
    return vxlan ? removeVxlanFilter(adapter, *queue, filterId & (VXLAN_FILTER - 1))
                 : removeMacFilter(adapter, *queue, filterId);
}

vmk_Status nrvnet_addRoCEMacFilter(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t& filterId)
{
    constexpr uint32_t queue = NRVNET_DEFAULT_QUEUE;
    const nrvnet_semaGuard guard{adapter.pmac_lock};
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "RoCE : qidVal: %d  mac:" NRVNET_MAC_FORMAT, queue,
                 NRVNET_MAC_BYTES(mac));
    // The limit is only consulted: a RoCE MAC does not add to activeFilters, so the count stays
    // that of the platform's filters.
    if (const vmk_UplinkSharedQueueData& record = adapter.uplink.queueData[queue]; isFull(record)) {
        NRVNET_ERR(adapter,
                   "Reached max filter count, qData[%d].activeFilters = %d (max %d). RoCE Filter for "
                   "mac: " NRVNET_MAC_FORMAT " not applied",
                   queue, record.activeFilters, record.maxFilters, NRVNET_MAC_BYTES(mac));
        return VMK_FAILURE;
    }

    if (const std::optional known = nrvnet_pmacSrcMacLookup(adapter, mac)) {
        filterId = *known;
        nrvnet_pmacEntry& entry = adapter.uplink.pmacTable[filterId];
        // The test sees the count before the increment. Zero means that only the NIC had the MAC,
        // on whatever queue it chose, and the entry stays there.
        if (entry.roceRefs++ != 0)
            NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Roce Filter already exists (fid: %d), reusing", filterId);
        else
            NRVNET_ERR(adapter, "Filter already applied by NIC on queue :%d (fidVal %d), reusign it, ", entry.queue,
                       filterId);
        // The reference has been taken and `filterId` is set, so this result needs a matching
        // nrvnet_remRoCEMacFilter() just as VMK_OK does.
        return VMK_EXISTS;
    }
    if (const int status = addMac(adapter, queue, mac, ROCE, filterId)) {
        NRVNET_ERR(adapter, "Failed to add mac.. qidVal:%d, status (0x%x)", queue, status);
        return VMK_FAILURE;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "RoCE: Successfully added mac filter.. qidVal:%d, fidVal:%d", queue,
                 filterId);
    return VMK_OK;
}

vmk_Status nrvnet_remRoCEMacFilter(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t filterId)
{
    const nrvnet_semaGuard guard{adapter.pmac_lock};
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "RoCE : Remove MAC Filter mac:" NRVNET_MAC_FORMAT "fidVal: %d",
                 NRVNET_MAC_BYTES(mac), filterId);
    if (!nrvnet_pmacSrcMacLookup(adapter, mac))
        return VMK_FAILURE;
    const nrvnet_pmacEntry* entry = nrvnet_pmacTableDel(adapter, filterId, ROCE);
    if (!entry)
        return VMK_FAILURE;
    // No migration is needed here, unlike in afterNicRelease(): if the NIC still holds the MAC, it
    // is already on the queue that the NIC chose.
    return entry->inUse() ? VMK_OK : deleteMac(adapter, entry->queue, filterId);
}

int nrvnet_applyKorrinIfFilters(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin())
        return 0;
    const uint32_t flags = adapter.rxFilterFlags;
    // The flags go in twice, and nrvnet_removeKorrinIfFilters() sends the same command with 0 as
    // the last argument to take them away.
    if (const int status = nrvnet_cmdRxfFilterConfig(adapter, adapter.defaultIfId, flags, flags)) {
        NRVNET_ERR(adapter, "nrvnet_driver: Failed to apply filters");
        return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 2, "Filters applied succesfully");
    // Reached only when the default interface has accepted its flags.
    const int status = setKorrinRssFlags(adapter, KORRIN_RSS_FILTER_FLAGS);
    if (status != 0)
        NRVNET_ERR(adapter, "nrvnet_driver: Failed to apply filter to RSS interface");
    return status;
}

int nrvnet_removeKorrinIfFilters(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin())
        return 0;
    if (const int status = nrvnet_cmdRxfFilterConfig(adapter, adapter.defaultIfId, adapter.rxFilterFlags, 0)) {
        NRVNET_ERR(adapter, "nrvnet_driver: Failed to remove filters");
        return status;
    }
    const int status = setKorrinRssFlags(adapter, 0);
    if (status != 0)
        NRVNET_ERR(adapter, "nrvnet_driver: Failed to remove filters to RSS interface");
    return status;
}

int nrvnet_forceRemoveRxFilter(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin())
        return 0;
    const nrvnet_semaGuard guard{adapter.pmac_lock};
    int firstFailure = 0;
    for (uint32_t id = 0; id < NRVNET_MAX_PMACS; ++id) {
        // Entries that only the RoCE driver holds are passed over.
        if (adapter.uplink.pmacTable[id].nicRefs == 0)
            continue;
        // The result cannot be null, since the id is in range and the NIC's count was just seen to
        // be nonzero.
        const uint32_t queue = nrvnet_pmacTableDel(adapter, id, NIC)->queue;
        // The delete stands in the initialiser, so it runs for each entry the NIC holds; the
        // condition only decides whether its status is the first failure to keep.
        if (const int status = deleteMac(adapter, queue, id); firstFailure == 0)
            firstFailure = status;
        addToFilterCount(adapter, queue, -1);
    }
    return firstFailure;
}

void nrvnet_forgetFilters(nrvnet_adapter& adapter)
{
    // Must come before the guard below, because it takes `pmac_lock` itself, and a binary
    // semaphore that its holder takes again would block forever.
    nrvnet_releaseVxlanTable(adapter);

    const nrvnet_semaGuard guard{adapter.pmac_lock};
    nrvnet_pmacTableReset(adapter);
    // Walking the receive queues is enough, as setPaired() also reaches the transmit queue that
    // goes with each.
    for (uint32_t queue = 0; queue < adapter.uplink.queueInfo.maxRxQs; ++queue) {
        setPaired(adapter, queue, false);
        nrvnet_writeShared(adapter.uplink.queueData[queue].activeFilters, 0);
    }
}

void nrvnet_releaseVxlanTable(nrvnet_adapter& adapter)
{
    const nrvnet_semaGuard guard{adapter.pmac_lock};
    // Nulling the field first means that a later filter request or a second call finds no table,
    // never a released one.
    const vmk_HashTable table = std::exchange(adapter.vxlanHashTable, nullptr);
    if (!table)
        return;
    // The iterator frees the nodes, so it must run while the table can still lead to them. Only
    // then are the keys dropped and the table itself released.
    vmk_HashKeyIterate(table, nrvnet_vxlanHashTableIterator, &adapter);
    vmk_HashDeleteAll(table);
    vmk_HashRelease(table);
    // With the tenants forgotten, the next one on each ring is a first filter again, and
    // addTenant() picks its operation by this flag.
    for (nrvnet_rxObj& rxo : adapter.rxObjs)
        rxo.tenant = false;
    // From here on isPresent() no longer reports encapsulation offload, so a request to enable it
    // fails.
    adapter.featureFlags.clear(NRVNET_FEATURE_VXLAN);
}

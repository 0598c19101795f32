// NetQueues, their MAC and VXLAN filters, and RSS.
#include "sim/firmware/interfaces.h"
#include "tests/support/nic.h"

#include <numeric>

using namespace frames;
using Queues = vmk_UplinkQueueOps;
using Rss = vmk_UplinkQueueRSSDynOps;

namespace {

// The tests drive the driver's queue operations through Nic and check the outcome in the
// firmware's filter tables and by the ring on which a frame arrives. The usual path is to open a
// queue, apply a filter to its ID, receive a frame and remove the filter by the ID that the apply
// returned. Ring 0 belongs to the default queue, and ring_of gives -1 when a frame is not
// delivered. With RSS a filter only selects the queue; the frame's hash then selects a table
// entry, and that entry the ring.
constexpr vmk_UplinkQueueType rx = VMK_UPLINK_QUEUE_TYPE_RX, tx = VMK_UPLINK_QUEUE_TYPE_TX;
constexpr Mac guest = station(7), tunnel_end = station(8);
constexpr sim::Status refused = sim::failed(FW_DETAIL_NONE);

// Returns the live tables of function 0, so each use sees what the driver has changed since the
// last one.
sim::FunctionInterfaces& in_firmware(Nic& nic)
{
    return nic.topic<sim::Interfaces>().of(0);
}

SUITE_ON_EVERY_CHIP(NetQueue);

TEST_P(NetQueue, FramesFollowAMacFilterToItsQueueAndBack)
{
    Nic nic{GetParam()};
    const Frame to_guest = ip_frame({.to = guest});
    // This queue takes ring 1 and stays unused, so that the queue under test has ring 2 and cannot
    // be mistaken for the first one.
    nic.open_queue();
    const vmk_UplinkQueueID queue = nic.open_queue();
    const AppliedFilter filter = nic.apply_mac_filter(queue, guest);
    ASSERT_EQ(filter.status, VMK_OK);
    EXPECT_EQ(nic.ring_of(to_guest), 2);
    EXPECT_EQ(nic.ring_of(ip_frame()), 0);
    EXPECT_EQ(nic.uplink().shared().queues[2].activeFeatures, VMK_UPLINK_QUEUE_FEAT_PAIR);

    EXPECT_EQ(nic.uplink().quiesce_queue(queue), VMK_OK);
    EXPECT_EQ(nic.ring_of(to_guest), -1);
    // The frame did reach ring 2 but was dropped there and counted, since its filter remains in
    // place during a quiesce.
    EXPECT_EQ(nic.counter("rxo2: rx_pkts_on_quiesce"), 1u);
    nic.uplink().start_queue(queue);
    EXPECT_EQ(nic.ring_of(to_guest), 2);
    vmk_UplinkStats stats;
    nic.uplink().call(&Queues::queueGetStats, queue, &stats);
    // Three frames went to this ring: one before the quiesce, one during it and one after the
    // start. The dropped frame counts as well.
    EXPECT_EQ(stats.rxBytes, 3 * to_guest.size());

    EXPECT_EQ(nic.remove_filter(queue, filter.id), VMK_OK);
    EXPECT_EQ(nic.ring_of(to_guest), 0);
    EXPECT_TRUE(in_firmware(nic).mac_filters.empty());
    // The queues are still open here. Removing the last filter must be enough to clear the
    // features and the filter count in the shared records.
    for (const vmk_UplinkSharedQueueData& record : nic.uplink().shared().queues)
        EXPECT_EQ(record.activeFeatures | record.activeFilters, 0u);
}

TEST_P(NetQueue, PairedTransmitQueueSends)
{
    Nic nic{GetParam()};
    // Tidewell2 shows the platform a single transmit queue, so there is no second one to open and
    // the filter is paired with queue 0. On the other chips a transmit queue is opened before the
    // filter, which is then paired with that one.
    const bool has_one = GetParam() == ChipKind::tidewell2;
    if (!has_one)
        nic.open_queue(tx);
    const AppliedFilter filter = nic.apply_mac_filter(nic.open_queue(), guest);
    EXPECT_EQ(nic.send({.bytes = ip_frame(), .queue = vmk_UplinkQueueMkQueueID(tx, filter.paired_queue)}).size(), 1u);
    EXPECT_EQ(nic.counter(has_one ? "txo0: tx_compl" : "txo1: tx_compl"), 1u);
}

TEST_P(NetQueue, FilterIsRefusedWhenDoubledOrBeyondTheQueuesShare)
{
    Nic nic{GetParam()};
    const vmk_UplinkQueueID first = nic.open_queue(), second = nic.open_queue();
    // The limit is read from the record of queue 1, the first one opened, so the test follows
    // whatever share the driver gives out.
    const uint32_t share = nic.uplink().shared().queues[1].maxFilters;
    for (uint8_t n = 0; n < share; ++n)
        ASSERT_EQ(nic.apply_mac_filter(first, station(n)).status, VMK_OK);
    EXPECT_EQ(nic.apply_mac_filter(first, station(share)).status, VMK_FAILURE);
    // The second queue has room for a filter. It is refused because the first queue already has
    // this MAC.
    EXPECT_EQ(nic.apply_mac_filter(second, station(0)).status, VMK_FAILURE);
    // Neither refusal may leave a trace, so the count is still exactly the share.
    EXPECT_EQ(in_firmware(nic).mac_filters.size(), share);

    // A reset drops them all, in the firmware and in the driver.
    EXPECT_EQ(nic.uplink().reset(), VMK_OK);
    // The queue has to be opened again after the reset, and as the first one it gets ring 1. The
    // same MAC is accepted since the old filter is gone.
    EXPECT_EQ(nic.apply_mac_filter(nic.open_queue(), station(0)).status, VMK_OK);
    EXPECT_EQ(nic.ring_of(ip_frame({.to = station(0)})), 1);
}

TEST_P(NetQueue, FilterIdBeyondTheTableIsDeletedAgain)
{
    Nic nic{GetParam()};
    const bool korrin = GetParam() == ChipKind::korrin;
    const vmk_UplinkQueueID queue = nic.open_queue();
    nic.apply_mac_filter(queue, station(1));
    constexpr uint32_t beyond = 128;
    // The firmware adds the filter but its reply is changed to carry an ID for which the driver
    // has no place. Korrin sets such filters with a command of its own, hence the two opcodes here
    // and below.
    nic.firmware().inject({.opcode = korrin ? op::common::add_queue_filter : op::common::add_pmac,
                           .tamper = [](sim::Command& command) { command.reply(uint32_t{beyond}); }});
    EXPECT_EQ(nic.apply_mac_filter(queue, guest).status, VMK_FAILURE);
    const auto deletes = nic.firmware().received(korrin ? op::common::delete_queue_filter : op::common::delete_pmac);
    // The driver must delete the filter under the ID it was given, or the firmware would keep one
    // that nobody can remove. Both delete commands are read through the same parameter layout.
    EXPECT_EQ(deletes.at(0).read<PmacDeleteParams>().request.pmac_id, beyond);

    // Removing an ID outside the table reports success but changes nothing: the filter for station
    // 1 is still counted.
    EXPECT_EQ(nic.remove_filter(queue, beyond), VMK_OK);
    EXPECT_EQ(nic.uplink().shared().queues[1].activeFilters, 1u);
}

TEST(NetQueueFilters, DefaultQueueTakesThemOnlyBesideVirtualFunctions)
{
    for (const bool with_vfs : {false, true}) {
        Nic nic{single_function(ChipKind::orvale).with_vfs(4), {with_vfs ? "max_vfs=2" : "max_vfs=0"}};
        const vmk_UplinkQueueID queue = nic.uplink().shared().queue_info.defaultRxQueueID;
        const auto is_set = [&] {
            return in_firmware(nic).mac_filters.any([](auto& each) { return each.mac == guest; });
        };
        const AppliedFilter filter = nic.apply_mac_filter(queue, guest);
        EXPECT_EQ(filter.status, VMK_OK);
        // Without virtual functions the apply reports success yet sends no filter to the firmware.
        // The caller cannot tell the two cases apart, and the remove succeeds in both.
        EXPECT_EQ(is_set(), with_vfs);
        EXPECT_EQ(nic.remove_filter(queue, filter.id), VMK_OK);
        EXPECT_FALSE(is_set());
    }
}

TEST(NetQueueFilters, KorrinDropsThemAtAQuiesce)
{
    Nic nic{ChipKind::korrin};
    const vmk_UplinkQueueID queue = nic.open_queue();
    nic.apply_mac_filter(queue, guest);
    nic.uplink().quiesce_io();
    EXPECT_TRUE(in_firmware(nic).mac_filters.empty());
    nic.uplink().start_io();
    // The queue stays open across the quiesce, so the same ID is used again. The filter alone is
    // lost and has to be applied anew.
    EXPECT_EQ(nic.apply_mac_filter(queue, guest).status, VMK_OK);
    EXPECT_EQ(nic.ring_of(ip_frame({.to = guest})), 1);
}

TEST(NetQueueIds, ThatNameNoQueueOfTheirTypeAreRefused)
{
    Nic nic{ChipKind::orvale};
    kernel::Uplink& uplink = nic.uplink();
    const vmk_UplinkSharedQueueInfo info = uplink.shared().queue_info;
    // Transmit queues are numbered after the receive queues. With 8 of each, receive would be 0 to
    // 7 and transmit 8 to 15, so these are receive 8, transmit 7, transmit 16 and an ID without a
    // valid type.
    for (const vmk_UplinkQueueID id :
         {vmk_UplinkQueueMkQueueID(rx, info.maxRxQs), vmk_UplinkQueueMkQueueID(tx, info.maxRxQs - 1),
          vmk_UplinkQueueMkQueueID(tx, info.maxRxQs + info.maxTxQs),
          vmk_UplinkQueueMkQueueID(VMK_UPLINK_QUEUE_TYPE_INVALID, 0)}) {
        for (const vmk_Status status : {uplink.free_queue(id), uplink.start_queue(id), uplink.quiesce_queue(id),
                                        nic.apply_mac_filter(id, guest).status, nic.remove_filter(id, 0)})
            EXPECT_EQ(status, VMK_BAD_PARAM) << std::hex << id;
        // Starts at 1 so that the 0 expected below proves that the driver cleared the statistics.
        // Unlike the other operations, this one answers VMK_OK for an unknown ID.
        vmk_UplinkStats stats{.rxPkts = 1};
        EXPECT_EQ(uplink.call(&Queues::queueGetStats, id, &stats), VMK_OK);
        EXPECT_EQ(stats.rxPkts, 0u);
    }
}

TEST(NetQueueAllocation, GivesTheTypeAskedForUntilNoneIsLeft)
{
    Nic nic{ChipKind::orvale};
    kernel::Uplink& uplink = nic.uplink();
    vmk_UplinkQueueID queue;
    vmk_NetPoll netpoll;
    // A feature attribute that names no features must be treated like a plain request.
    const vmk_UplinkQueueAttr no_features{.type = VMK_UPLINK_QUEUE_ATTR_FEAT};
    EXPECT_EQ(uplink.call(&Queues::queueAllocWithAttr, tx, 1, &no_features, &queue, &netpoll), VMK_OK);
    // The default transmit queue is in use from the start, so the first one handed out is its
    // neighbour.
    EXPECT_EQ(queue, uplink.shared().queue_info.defaultTxQueueID + 1);
    EXPECT_EQ(uplink.allocate_queue(tx, queue, VMK_UPLINK_QUEUE_FEAT_PAIR), VMK_BAD_PARAM);
    EXPECT_EQ(uplink.allocate_queue(rx, queue, VMK_UPLINK_QUEUE_FEAT_DYNAMIC), VMK_BAD_PARAM);
    EXPECT_EQ(uplink.allocate_queue(rx, queue, VMK_UPLINK_QUEUE_FEAT_RSS_DYN), VMK_FAILURE); // RSS is off

    // Queue 0 is the default queue and never handed out, hence the start at 1. Getting each ID in
    // turn also shows that the refused requests above used up no queue.
    for (uint32_t n = 1; n < uplink.shared().queue_info.maxRxQs; ++n)
        EXPECT_EQ(nic.open_queue(), vmk_UplinkQueueMkQueueID(rx, n));
    EXPECT_EQ(uplink.allocate_queue(rx, queue), VMK_FAILURE);
    // With the others taken, the freed ID is the only one that the next request can get.
    uplink.free_queue(vmk_UplinkQueueMkQueueID(rx, 3));
    EXPECT_EQ(nic.open_queue(), vmk_UplinkQueueMkQueueID(rx, 3));
}

TEST(VxlanFilters, TenantsShareTheirTunnelsMac)
{
    Nic nic{ChipKind::orvale};
    const vmk_UplinkQueueID first = nic.open_queue(), second = nic.open_queue();
    const auto in_segment = [](uint32_t id) { return vxlan_frame(tunnel_end, id, ip_frame({.to = guest})); };
    // Segment IDs have 24 bits and 0 is not accepted, so these are the nearest values outside the
    // range. The two filters below use its ends, 1 and 0xFFFFFF.
    for (const uint32_t invalid : {0, 0x1000000})
        EXPECT_EQ(nic.apply_vxlan_filter(first, tunnel_end, guest, invalid).status, VMK_FAILURE);
    const AppliedFilter one = nic.apply_vxlan_filter(first, tunnel_end, guest, 1);
    const AppliedFilter other = nic.apply_vxlan_filter(second, tunnel_end, guest, 0xFFFFFF);
    // Both filters have the same outer MAC. The firmware holds it once, and the segment ID decides
    // between the queues.
    EXPECT_EQ(in_firmware(nic).mac_filters.size(), 1u);
    EXPECT_EQ(nic.ring_of(in_segment(0xFFFFFF)), 2);
    const kernel::ReceivedFrame frame = nic.receive(in_segment(1)).at(0);
    EXPECT_EQ(frame.ring, 1u);
    EXPECT_TRUE(frame.encap_checksum_verified);

    EXPECT_EQ(nic.remove_filter(first, one.id), VMK_OK);
    EXPECT_EQ(nic.ring_of(in_segment(1)), 0);
    // The outer MAC must stay as long as one filter needs it. Removing it together with the first
    // filter would cut off the second, and it goes only with the last.
    EXPECT_EQ(in_firmware(nic).mac_filters.size(), 1u);
    EXPECT_EQ(nic.remove_filter(second, other.id), VMK_OK);
    EXPECT_TRUE(in_firmware(nic).mac_filters.empty());

    // This one is left for the detach to free.
    EXPECT_EQ(nic.apply_vxlan_filter(first, tunnel_end, guest, 2).status, VMK_OK);
}

TEST(VxlanFilters, FailedApplyLeavesNothingInTheFirmware)
{
    Nic nic{ChipKind::orvale};
    const vmk_UplinkQueueID queue = nic.open_queue();
    // Each fault hits another part of the work: the MAC in the firmware, the driver's memory, the
    // tenant filter in the firmware and the driver's hash table. Whatever was set up before the
    // failure has to be taken back.
    const std::function<void()> faults[] = {
        [&] { nic.firmware().fail(op::common::add_pmac, refused); },
        [&] { nic.faults().fail("vmk_HeapAlloc"); },
        [&] { nic.firmware().fail(op::common::manage_interface_filters, refused); },
        [&] { nic.faults().fail("vmk_HashKeyInsert"); },
    };
    for (const auto& inject : faults) {
        inject();
        EXPECT_EQ(nic.apply_vxlan_filter(queue, tunnel_end, guest, 1).status, VMK_FAILURE);
        // The loop variable is a reference into the array, so the subtraction gives the index of
        // the fault that left something behind.
        EXPECT_EQ(in_firmware(nic).mac_filters.size() + in_firmware(nic).tenant_filters.size(), 0u) << &inject - faults;
    }
    // The same filter is accepted once nothing fails, so no leftover of the four attempts blocks
    // it.
    EXPECT_EQ(nic.apply_vxlan_filter(queue, tunnel_end, guest, 1).status, VMK_OK);
}

SUITE_ON_CHIPS(RssQueue, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale);

TEST_P(RssQueue, SpreadsFlowsAsItsTableSays)
{
    // Rings 0 to 7 are plain. RSS=4 adds ring 8, which is the queue's own, and 9 to 11 behind it.
    Nic nic{GetParam(), {"RSS=4", "DRSS=0"}}; // behind 8 plain rings
    kernel::Uplink& uplink = nic.uplink();
    const vmk_UplinkQueueID queue = nic.open_queue(rx, VMK_UPLINK_QUEUE_FEAT_RSS_DYN);
    vmk_UplinkQueueID second;
    // There is one RSS queue per function, and the queue above has taken it.
    EXPECT_EQ(uplink.allocate_queue(rx, second, VMK_UPLINK_QUEUE_FEAT_RSS), VMK_FAILURE);
    EXPECT_EQ(uplink.registered_netpolls(), (std::vector<std::string>{"-9", "-10", "-11"}));
    ASSERT_EQ(nic.apply_mac_filter(queue, guest).status, VMK_OK);

    // Only Orvale lets the queue's own ring, 8, take part.
    const unsigned first_ring = GetParam() == ChipKind::orvale ? 8 : 9, rings = 12 - first_ring;
    vmk_UplinkQueueRSSParams params;
    uplink.call(&Rss::queueGetRSSParams, &params);
    EXPECT_EQ(params.numRSSQueuesPerPool, rings);

    vmk_UplinkQueueRSSHashKey key{.keySize = 40};
    std::iota(key.key, key.key + key.keySize, 0x61);
    vmk_UplinkQueueRSSIndTable table{.tableSize = 128};
    // Fills the table with runs of equal entries. With 3 rings, a run of 1 gives 0, 1, 2, 0 and so
    // on, while a run of 5 gives five times 0, five times 1, five times 2 and then 0 again.
    const auto fill_table = [&](unsigned run) {
        for (unsigned i = 0; i < table.tableSize; ++i)
            table.table[i] = i / run % rings;
    };
    // Works out the expected ring from the same key and table that the driver was given. If the
    // hash picks entry 7 of the table filled in runs of 5, that entry is 7 / 5 = 1, so the frame
    // belongs on ring 9 on Orvale and on ring 10 elsewhere. A failed assertion leaves only this
    // lambda, not the test.
    const auto check_flows = [&] {
        for (uint16_t port = 1000; port < 1040; ++port) {
            const Frame frame = ip_frame({.to = guest, .source_port = port});
            const uint32_t hash = sim::rss_hash(frame, sim::parse_headers(frame), true, std::span(key.key).first<40>());
            const kernel::ReceivedFrame arrived = nic.receive(frame).at(0);
            ASSERT_EQ(arrived.ring, first_ring + table.table[hash % table.tableSize]);
            // The driver reports just the low 16 bits of the hash.
            ASSERT_EQ(arrived.rss_hash, hash & 0xFFFF);
            ASSERT_EQ(arrived.rss_type, VMK_PKT_RSS_TYPE_IPV4_TCP);
        }
    };
    fill_table(1);
    ASSERT_EQ(uplink.call(&Rss::queueInitRSSState, &key, &table), VMK_OK);
    check_flows();
    fill_table(5);
    // The update brings a new table but no key, so the key from the first call must stay in force
    // for the flows to match.
    ASSERT_EQ(uplink.call(&Rss::queueUpdateRSSIndTable, &table), VMK_OK);
    check_flows();

    // Forgets the commands of the two accepted tables, so that the check below sees only what the
    // bad one causes.
    nic.firmware().forget_received();
    // Entries run from 0 to rings - 1. One bad entry in the last place must be found before
    // anything is sent to the firmware.
    table.table[127] = rings;
    EXPECT_EQ(uplink.call(&Rss::queueUpdateRSSIndTable, &table), VMK_FAILURE);
    EXPECT_TRUE(nic.firmware().received(op::nic::configure_rss).empty());

    uplink.quiesce_queue(queue);
    // Twenty flows are tried because the quiesce has to stop each ring of the set, not just the
    // queue's own.
    for (uint16_t port = 1000; port < 1020; ++port)
        EXPECT_EQ(nic.ring_of(ip_frame({.to = guest, .source_port = port})), -1);
    uplink.start_queue(queue);
    // Starting the queue again does not bring the spreading back: frames arrive but carry no hash.
    EXPECT_FALSE(nic.receive(ip_frame({.to = guest})).at(0).rss_hash);
}

TEST_P(RssQueue, DefaultQueueSpreadsOverItsOwnRingsAlsoAfterAnMtuChange)
{
    Nic nic{GetParam(), {"RSS=0", "DRSS=4"}};
    // The rings of the default queue's set come right after the plain ones. On Orvale ring 0 takes
    // part as well, which makes five rings instead of four.
    const int first = nic.uplink().shared().queue_info.maxRxQs;
    std::set expected{first, first + 1, first + 2, first + 3};
    if (GetParam() == ChipKind::orvale)
        expected.insert(0);
    for (const uint32_t mtu : {1500, 9000}) {
        nic.uplink().set_mtu(mtu);
        std::set<int> rings;
        // With 64 flows for at most five rings, each ring can be expected to get some. None of the
        // frames matches a filter, so they go to the default queue.
        for (uint16_t port = 1000; port < 1064; ++port)
            rings.insert(nic.ring_of(ip_frame({.source_port = port})));
        EXPECT_EQ(rings, expected);
    }
}

} // namespace

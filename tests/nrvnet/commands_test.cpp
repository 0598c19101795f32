// What the driver's own commands put on the wire, and what it makes of the firmware's replies and events.
#include "sim/firmware/additional_attributes.h"
#include "sim/firmware/hardware.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/queues.h"
#include "tests/support/bring_up.h"
#include "tests/support/nic_management.h"
#include "wire/nic_filters.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using Words = std::vector<uint32_t>;

// The offset is in bytes while the count is in 32-bit words, so words_of(split, 5, 8) covers bytes
// 8 to 27 of the request.
Words words_of(const sim::Received& command, size_t count, size_t offset = 0)
{
    Words words;
    while (words.size() < count)
        words.push_back(command.read<uint32_t>(offset + words.size() * sizeof(uint32_t)));
    return words;
}

// Overwrites a word of the next reply to a command.
void tamper(Host& host, Opcode opcode, size_t offset, uint32_t value, int times = 1)
{
    // The lambda captures by copy because it runs only when the firmware answers, after this
    // function has returned. The offset is in bytes from the start of the payload, and the rest of
    // the reply stays as the simulator wrote it.
    host.firmware().inject({.opcode = opcode, .times = times, .tamper = [=](sim::Command& command) {
                                std::ranges::copy(sim::bytes_of(value), &command.payload[offset]);
                            }});
}

// Posts an event from its literal words.
void post(Host& host, uint8_t code, uint8_t type, uint32_t word0, uint32_t word1 = 0, uint8_t function = 0)
{
    host.firmware().topic<sim::Hardware>().post_event(function, EventCode{code}, type, {.words = {word0, word1}});
    // Running until idle lets the driver handle the event before the caller looks at the log or
    // the uplink, so tests need no wait of their own.
    host.clock().run_until_idle();
}

// Refreshes the statistics from the firmware.
std::string statistics(Host& host, size_t nic = 0)
{
    NicManagement management{host, nic};
    // The length is filled in by hand before the call and has to match the reply type that get is
    // asked for.
    management.request.length = sizeof(nrvnet_mgmtStatsTextV1);
    return management.get<nrvnet_mgmtStatsTextV1>(NRVNET_CB_GET_PRIV_STATS_V1).text;
}

SUITE_ON_EVERY_CHIP(Commands);

// The simulator shares the driver's records, so these spell the words out.
TEST_P(Commands, QueueRequestsHaveTheChipsLayout)
{
    Host host{single_function(GetParam())};
    const bool tidewell = host.firmware().board().is_tidewell(), korrin = GetParam() == ChipKind::korrin;
    const sim::FunctionQueues& queues = host.firmware().topic<sim::Queues>().of(0);
    // Takes the first request with this opcode, since a driver may create several queues of a
    // kind, and checks its length and version before handing it back for a look at the words. If
    // none was sent, at(0) throws and the test fails there.
    const auto first = [&](Opcode opcode, uint32_t length, int version) {
        const sim::Received command = host.firmware().received(opcode).at(0);
        EXPECT_EQ(std::pair(+command.header.request_length, +command.header.version), std::pair(length, version))
            << +opcode.number;
        return command;
    };

    EXPECT_THAT(words_of(first(op::common::create_eq, 84, 0), 4), ElementsAre(1, 0x20000000, 0x08000000, 0));

    // The first completion queue has 1024 entries and a watermark of 3.
    const uint32_t eq = queues.event.begin()->first;
    // Tidewell chips take the event queue's id from bit 22 up, the others in the low bits. With id
    // 3 the third word is 0x80C00000 on the former and 0x80000003 on the latter.
    EXPECT_EQ(words_of(first(op::common::create_cq, 84, tidewell ? 0 : 2), 3),
              tidewell ? (Words{4, 0xB0003000, 0x80000000 | eq << 22}) : (Words{0x10004, 0xB0000000, 0x80000000 | eq}));

    const uint32_t cq = queues.command.begin()->second.cq_id;
    // Korrin wants the completion queue's id twice, in the upper half of the first word and in the
    // low bits of the third; the other chips have it once, from bit 22 of the third. For id 5 that
    // is 0x50008 and 0x80005, against 0x1480000. The bool passed as the version becomes 1 on
    // Korrin and 0 elsewhere.
    EXPECT_EQ(words_of(first(op::common::create_mcc_extended, 88, korrin), 5),
              korrin ? (Words{8 | cq << 16, 0x20062, 0x80000 | cq, 0x80000000, 1})
                     : (Words{8, tidewell ? 0x62u : 0x20062u, 0x80000 | cq << 22, 0x80000000, 0}));

    const sim::Received txq = first(op::nic::create_tx_queue, 132, tidewell ? 0 : korrin ? 1 : 2);
    EXPECT_EQ(txq.read<uint32_t>(0), 0x00020108u);
    EXPECT_EQ(txq.read<uint16_t>(4) != 0, !tidewell) << "the interface";
    EXPECT_EQ(txq.read<uint8_t>(6), 12);
    // The entries from byte 68 are eight bytes wide, and eight of them end exactly at the
    // request's 132 bytes. A distance of 28672 between the first and the eighth means that the
    // ring's pages are passed in ascending order without gaps.
    EXPECT_EQ(txq.read<uint64_t>(68 + 7 * 8) - txq.read<uint64_t>(68), 7 * 4096u);

    const sim::Received rxq = first(op::nic::create_rx_queue, 32, 0);
    EXPECT_EQ(rxq.read<uint16_t>(2), 0x020B);
    EXPECT_EQ(rxq.read<uint16_t>(24), 1932);
}

TEST_P(Commands, OlderMccRequestFollowsARefusedOneExceptOnKorrin)
{
    ColdHost host{single_function(GetParam())};
    // The refusal has to be in place before start, because the queue is created while the driver
    // comes up.
    host.firmware().fail(op::common::create_mcc_extended, sim::illegal_request);
    const bool falls_back = GetParam() != ChipKind::korrin;
    EXPECT_EQ(host.start() == VMK_OK, falls_back);
    EXPECT_EQ(host.log().contains("Upgrade to F/W ver 2.102.235.0 or newer"), falls_back);
    // On Korrin there is no second attempt, start fails, and the short circuit keeps the traffic
    // check away from a driver that is not running.
    EXPECT_TRUE(!falls_back || carries_traffic(host));
}

TEST(Identity, FirstSiliconIsRefused)
{
    const std::tuple<uint32_t, const char*> cases[] = {
        {0x000, "Bailing out TW2 A0 adapter"},
        {0x300, "Bailing out TW3 A0 adapter"},
        {0xA11, "Bailing out KORRIN A0 adapter"},
    };
    for (const auto& [asic, message] : cases) {
        // The board stays a Tidewell 3 in all three cases. Only the word at byte 4 of the
        // configuration reply changes, so the message has to follow from that word and not from
        // the kind of board.
        ColdHost host{single_function(ChipKind::tidewell3)};
        tamper(host, op::common::query_firmware_config, 4, asic);
        EXPECT_NE(host.start(), VMK_OK);
        EXPECT_TRUE(host.log().contains(message));
    }
}

TEST(Identity, VersionTextThatFillsItsFieldIsCut)
{
    ColdHost host{single_function(ChipKind::orvale)};
    // With every byte a 9 the reply holds no terminator at all. The log must still show 31
    // characters and then the newline, so the driver may not read on into the bytes behind the
    // field.
    host.firmware().inject({.opcode = op::common::get_firmware_version,
                            .tamper = [](sim::Command& command) { std::ranges::fill(command.payload, '9'); }});
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_TRUE(host.log().contains("has firmware ver " + std::string(31, '9') + "\n"));
}

TEST(Descriptors, WalkEndsWithTheReplyWhateverItsCountSays)
{
    ColdHost host{single_function(ChipKind::orvale)};
    // All ones make each count and length in the reply as large as its field allows. The walk has
    // to stop at the end of the received bytes, and the driver has to start without a usable
    // descriptor, however often it asks.
    host.firmware().inject({.opcode = op::common::get_profile_config,
                            .times = sim::Fault::always,
                            .tamper = [](sim::Command& command) { std::ranges::fill(command.payload, 0xFF); }});
    EXPECT_EQ(host.start(), VMK_OK);
}

TEST(Descriptors, OrvaleGivesEachVfWhatItsOwnQueuesLeave)
{
    // The pool has 40 receive queues and room for 32 VFs. With 8 RSS rings the function keeps 16, or else 12.
    const std::tuple<int, const char*, uint16_t> cases[] = {
        {4, "RSS=8", 4}, {8, "RSS=8", 3}, {14, "RSS=8", 1}, {9, "RSS=24", 3}, {15, "RSS=0", 1},
    };
    for (const auto& [vfs, rss, queues] : cases) {
        Host host{single_function(ChipKind::orvale).with_vfs(32),
                  {.parameters = {"max_vfs=" + std::to_string(vfs), rss, "DRSS=0"}}};
        const sim::Received split = host.firmware().received(op::common::set_profile_config).at(0);
        // The request carries two descriptors of 88 bytes, the first at byte 8 and the second at
        // byte 96. The offsets below are relative to one or the other.
        constexpr size_t pcie = 8, nic = pcie + 88;
        EXPECT_THAT(words_of(split, 5, pcie), ElementsAre(0xC0005850, 0, 0, 0xFFFF01, vfs));
        EXPECT_EQ(split.read<uint32_t>(nic), 0xC9005851);
        EXPECT_THAT(words_of(split, 5, nic + 44), ElementsAre(0xF00000FF, ~0u, ~0u, 0x0FFF, ~0u));
        EXPECT_EQ(split.read<uint16_t>(nic + 24), queues) << vfs << " " << rss;
        // A VF with a single receive queue has nothing to spread traffic over, so the RSS
        // capability goes only with two queues or more.
        EXPECT_EQ((split.read<uint32_t>(nic + 40) & interface_rss) != 0, queues > 1);
    }
}

TEST(LinkQuery, TakesTheLogicalSpeedBeforeThePortsAndIgnoresThePauseFlags)
{
    // A logical speed in the upper half of its word counts in tens of megabits and wins over the
    // port's: 2500 gives 25000. When it is zero the port's code decides, 4 meaning 10000, and a
    // code without a known speed such as 9 is passed on as it is. In the last case the bits of
    // 0x700 must not be taken for a link that is up.
    const struct {
        uint32_t port, logical, status, mbps;
    } cases[] = {{0x040000, 0, 0x001, 10000},
                 {0x040000, 2500u << 16, 0x001, 25000},
                 {0x090000, 0, 0x001, 9},
                 {0x040000, 0, 0x700, 0}};
    for (const auto& [port, logical, status, mbps] : cases) {
        ColdHost host{single_function(ChipKind::orvale)};
        // The reply is replaced for every query, since the driver may ask more than once before
        // the link is examined.
        host.firmware().inject(
            {.opcode = op::common::query_link_status,
             .times = sim::Fault::always,
             .tamper = [reply = std::array{port, logical, status}](sim::Command& command) { command.reply(reply); }});
        ASSERT_EQ(host.start(), VMK_OK);
        host.clock().advance(1s);
        EXPECT_EQ(host.uplink().link().state == VMK_LINK_STATE_UP, mbps != 0);
        EXPECT_EQ(host.uplink().link().speed, mbps);
    }
}

TEST(Events, LinkSpeedAndTheOnlyModeOfATidewell2)
{
    // The top byte of word0 is the port's speed code and sets the mode, while the upper half of
    // word1, in tens of megabits, overrides the current speed: 250 gives 2500 in a mode of 40000.
    // Code 9 yields speed 0 and mode 10000, not the 40000 of the case before it. The last case
    // reports the link down, with the event type 4 in the second byte of word1.
    const struct {
        uint32_t word0, word1, mbps, mode;
    } cases[] = {
        {0x03000100, 0, 1000, 1000},   {0x07000100, 250u << 16, 2500, 40000}, {0x09000100, 0, 0, 10000},
        {0x04000100, 0, 10000, 10000}, {0x04000000, 0x0400, 0, 10000},
    };
    Host host{single_function(ChipKind::tidewell2)};
    for (const auto& [word0, word1, mbps, mode] : cases) {
        post(host, 1, 0, word0, word1);
        const kernel::SharedSnapshot shared = host.uplink().shared();
        EXPECT_EQ(shared.data.link.speed, mbps) << std::hex << word0;
        ASSERT_EQ(shared.modes.size(), 1u);
        EXPECT_EQ(shared.modes[0].speed, mode);
    }
    // All cases share one host, so a count of one also shows that none of the four earlier events
    // was taken for a loss of link.
    EXPECT_EQ(host.kernel().log().count("Link down event type"), 1u);
    EXPECT_TRUE(host.kernel().log().contains("Link down event type: 4\n"));
}

TEST(Events, KorrinFollowsOnlyTheLogicalLinkAndItsOwnPortsLimit)
{
    Host host{board(ChipKind::korrin)};
    const auto speed = [&] { return host.uplink(1).shared().data.link.speed; };
    // This tells of the physical link only, so the speed is still 10000 after it. The next event
    // limits port 0, which is not the port of function 1, and is passed over too.
    post(host, 1, 0, 0x0000, 0, 1);
    post(host, 5, 1, 0, 300u << 16, 1);
    EXPECT_EQ(speed(), 10000u);
    // The same limit addressed to port 1 does apply: 300 tens of megabits are 3000. The event
    // after it takes the logical link down, and the speed drops to 0.
    post(host, 5, 1, 1, 300u << 16, 1);
    EXPECT_EQ(speed(), 3000u);
    post(host, 1, 0, 0x0200, 0, 1);
    EXPECT_EQ(speed(), 0u);
}

TEST(Events, VlanIdsAreKeptAndTheRestIsLogged)
{
    Host host{single_function(ChipKind::orvale)};
    post(host, 5, 3, 21u << 16 | 1);
    post(host, 6, 1, 22u << 16 | 1);
    EXPECT_THAT(statistics(host), HasSubstr("pvid: 21\nqnq_vid: 22\n"));
    // Without the lowest bit the two events differ. The first clears pvid to 0, whereas the second
    // is ignored and qnq_vid keeps its 22.
    post(host, 5, 3, 31u << 16);
    post(host, 6, 1, 32u << 16);
    EXPECT_THAT(statistics(host), HasSubstr("pvid: 0\nqnq_vid: 22\n"));

    const std::tuple<uint8_t, uint8_t, std::string> cases[] = {
        {5, 6, host.device().name() + ": Debug Data Event - 0x11, 0x22, 0x0, 0xc0060500\n"},
        {5, 4, "Unknown grp5 event!\n"},
        {6, 2, "Unknown debug event\n"},
    };
    for (const auto& [code, type, line] : cases) {
        post(host, code, type, 0x11, 0x22);
        EXPECT_THAT(host.kernel().log().text(), testing::EndsWith(line));
    }
}

TEST(Events, EachChangeOfAPortsOpticsIsLoggedOnce)
{
    Host host{board(ChipKind::orvale)};
    sim::Ports& ports = host.firmware().topic<sim::Ports>();
    ports.at(1).name = 'B';
    const auto report = [&](uint8_t state, uint8_t effect, const std::string& line) {
        // The same state is announced twice, and the second announcement has to pass without a
        // line because nothing has changed.
        for (int repeat = 0; repeat < 2; ++repeat) {
            ports.set_optics(1, state, effect);
            host.clock().advance(1s);
        }
        EXPECT_EQ(host.kernel().log().count("[vmnic1] " + line + "\n"), 1u) << host.kernel().log().text();
    };
    report(3, 1,
           "Port B: Incompatible optics – Replace with compatible optics for card to function-Link is non-operational");
    report(0, 0, "Port B: Physical Link is functional");
    // With the name refused, the line falls back to the port's number. It does so although B was
    // known before, so the name is asked for anew and not remembered.
    host.firmware().fail(op::common::get_port_name, sim::not_supported);
    report(0x17, 0, "Port 1: Unrecognized Optics state:0x17");
    EXPECT_EQ(host.kernel().log().count("[vmnic0] Port "), 1u) << "only the first event is news to the other port";
}

TEST(Counters, ComeFromTheWordsOfTheChipAndPort)
{
    // Each number is an index of a 32-bit word in the reply. Some counters have neighbouring words
    // for the two ports, such as 155 and 156; sums like 66 + 14 are the start of a port's block
    // plus a position in it.
    const std::tuple<ChipKind, int, int, const char*> cases[] = {
        {ChipKind::tidewell2, 0, 155, "jabber_events"},
        {ChipKind::tidewell2, 1, 156, "jabber_events"},
        {ChipKind::tidewell2, 1, 66 + 14, "rx_address_filtered"},
        {ChipKind::tidewell3, 1, 72 + 12, "rx_crc_errors"},
        {ChipKind::orvale, 1, 102 + 59, "tx_priority_pauseframes"},
        {ChipKind::orvale, 1, 646, "eth_red_drops"},
        {ChipKind::korrin, 1, 142, "rx_drops_mtu"},
    };
    for (const auto& [chip, port, word, counter] : cases) {
        Host host{board(chip)};
        const Opcode query = chip == ChipKind::korrin ? op::nic::get_port_statistics : op::nic::get_statistics;
        // The leading newline ties the match to the start of a line, so a counter whose name
        // merely ends in the same text does not satisfy it.
        const std::string line = std::string("\n") + counter + ": 4242\n";
        tamper(host, query, word * sizeof(uint32_t), 4242);
        EXPECT_THAT(statistics(host, port), HasSubstr(line));
        // The tampering covered one reply only, so the 4242 that is still shown now comes from
        // what the driver has kept.
        host.firmware().fail(query, sim::illegal_field);
        EXPECT_THAT(statistics(host, port), HasSubstr(line)) << "a failed query changes nothing";
    }
}

TEST(Counters, SixteenBitQueueDropsAreWidened)
{
    Host host{single_function(ChipKind::tidewell3), {.parameters = {"msix=0"}}};
    const uint32_t queue = host.firmware().topic<sim::Queues>().of(0).receive.begin()->first;
    // Only the lower half of the word counts: 0xAAAAFFF0 reads as 65520. A reading of 5 is below
    // that, so the counter has wrapped once and the total is 65536 + 5 = 65541. The same reading
    // again adds nothing.
    for (const auto& [reading, total] : {std::pair{0xAAAAFFF0, 65520}, {0x0005, 65541}, {0x0005, 65541}}) {
        tamper(host, op::nic::get_statistics, (366 + queue) * sizeof(uint32_t), reading);
        EXPECT_THAT(statistics(host), HasSubstr("rxo0: rx_no_dma_frags: " + std::to_string(total) + "\n"));
    }
}

TEST(Counters, TemperatureComesWithEveryThirtiethQueryUntilItFails)
{
    constexpr Opcode temperature = op::common::get_additional_attributes;
    Host host{single_function(ChipKind::orvale)};
    host.firmware().topic<sim::AdditionalAttributes>().values.on_die_temperature = 61;
    // The first temperature query succeeds and the second is refused. The text shows 61 from the
    // 30th statistics query on, the refusal at the 60th leaves the value alone, and the 90th must
    // not ask again, so the count stays at 2.
    host.firmware().inject({.opcode = temperature, .skip = 1, .status = sim::illegal_request});
    for (size_t query = 1; query <= 95; ++query) {
        ASSERT_THAT(statistics(host), HasSubstr(query < 30 ? "on_die_temperature: 0\n" : "on_die_temperature: 61\n"));
        ASSERT_EQ(host.firmware().received(temperature).size(), std::min<size_t>(query / 30, 2));
    }
}

} // namespace

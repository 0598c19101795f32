// The firmware command channel under concurrency, silence, late replies and corrupt completions.
#include "sim/chip/chip.h"
#include "sim/firmware/config_spaces.h"
#include "sim/firmware/mac_addresses.h"
#include "tests/support/bring_up.h"
#include "tests/support/nic_management.h"
#include "wire/controller.h"
#include "wire/flash.h"
#include "wire/mac.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using ConfigRead = IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS;

// Most tests here send this command through the management interface; the driver's log shows it as
// opcode 0x48, subsystem 0x1.
constexpr Opcode probe = op::common::read_pci_config;
// This is a byte offset, whereas pci_data is an array of 32-bit words: 0xE0 / 4 is index 56.
constexpr uint32_t spare_config_word = 0xE0;
constexpr int ring_slots = 128;

// The reply shows the configuration space as it was when the command arrived.
Exchange read_config(Host& host)
{
    return NicManagement{host}.pass(probe, ConfigRead{.request = {0, 256}});
}

// The driver polls for this command.
vmk_Status set_pause(Host& host, bool on)
{
    const vmk_UplinkPauseParams pause{.rxPauseEnabled = on, .txPauseEnabled = on};
    return host.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsSet, &pause);
}

// Each command buffer that is still mapped counts here, so a difference between two readings shows
// buffers kept or released.
size_t dma_mappings(Host& host)
{
    return host.kernel().count(kernel::Resource::dma_mapping);
}

SUITE_ON_EVERY_CHIP(Channel);

TEST_P(Channel, ConcurrentCommandsCompletedOutOfOrderGetTheirOwnReplies)
{
    constexpr uint32_t callers = 8;
    Host host{single_function(GetParam())};
    std::vector<kernel::Duration> ended(callers);
    std::vector<kernel::Thread> threads;
    for (uint32_t caller = 0; caller < callers; ++caller) {
        const uint32_t value = 0xC0DE0000 + caller;
        // Every caller uses the same word. Since the reply shows it as it was on arrival, a reply
        // handed to the wrong caller would carry another caller's value.
        host.firmware().topic<sim::ConfigSpaces>().of(0).write(spare_config_word, value);
        // The delays fall from 80 ms for the first caller to 10 ms for the last, which turns the
        // order of completion round.
        host.firmware().inject({.opcode = probe, .delay = (callers - caller) * 10ms});
        // caller and value are copied because they change with the next pass while the thread is
        // still waiting.
        threads.emplace_back([&, caller, value] {
            const Exchange exchange = read_config(host);
            ended[caller] = host.clock().now();
            EXPECT_EQ(exchange.result, 0);
            EXPECT_EQ(uint32_t{exchange.read<ConfigRead>().response.pci_data[spare_config_word / sizeof value]}, value);
        });
        // The command has to reach the firmware before the next pass overwrites the word.
        host.clock().run_until_idle();
    }
    // The threads must have finished before their end times are compared.
    threads.clear();
    // The search looks for a caller that ended no later than its successor. Finding none means
    // that the times fall strictly.
    EXPECT_EQ(std::ranges::adjacent_find(ended, std::less_equal{}), ended.end()) << "the last sent ends first";
}

TEST_P(Channel, UnansweredCommandTimesOutAndOnlyThePermanentMacIsStillAnswered)
{
    Host host{single_function(GetParam())};
    host.firmware().inject({.opcode = probe, .silent = true});
    const kernel::Duration start = host.clock().now();
    EXPECT_EQ(read_config(host).result, 0x0bad0021);
    // The wait is made of three steps of 12 seconds, each with its own checkpoint in the log.
    EXPECT_EQ(host.clock().now() - start, 36s);

    const kernel::Log& log = host.kernel().log();
    for (const char* checkpoint : {"1 (12 sec)", "2 (24 sec)", "3 (36 sec)"})
        EXPECT_EQ(log.count(std::string("Passthrough: Checkpoint ") + checkpoint +
                            " No resp for MCC cmd opcode: 0x48, subsystem:0x1,timeout:0, req_len:264\n"),
                  1u);
    EXPECT_EQ(log.count("Passthrough: MCC cmd timed out. opcode: 0x48"), 1u);
    // On a time-out the driver halts the chip by raising an error itself, except on Korrin.
    EXPECT_EQ(host.chip().injected_ues(), GetParam() == ChipKind::korrin ? 0u : 1u);

    // Forgetting what came before lets the last check speak only of commands sent after the
    // time-out.
    host.firmware().forget_received();
    NicManagement nic{host};
    // The second request value separates the two queries: with 1 the answer is the permanent
    // address, with 0 the query is refused further down.
    const Exchange permanent = nic.pass(op::common::query_mac, NTWK_MAC_QUERY_PARAMS{.request = {1, 1}});
    const MAC_ADDRESS_FORMAT mac = permanent.read<NTWK_MAC_QUERY_PARAMS>().response.mac;
    EXPECT_EQ(permanent.result, 0);
    // The length covers the 2-byte size field and the 6 bytes of the address.
    EXPECT_EQ(uint32_t{permanent.header().actual_response_length}, 8u);
    EXPECT_EQ(uint16_t{mac.SizeOfStructure}, 6);
    EXPECT_EQ(std::to_array(mac.MACAddress), host.firmware().topic<sim::MacAddresses>().permanent(0));

    const Exchange current = nic.pass(op::common::query_mac, NTWK_MAC_QUERY_PARAMS{.request = {1, 0}});
    for (const Exchange& refused : {current, read_config(host)}) {
        // A refusal before sending is negative and leaves the caller's buffer alone, unlike the
        // positive result of a command that timed out.
        EXPECT_EQ(refused.result, -VMK_FAILURE);
        EXPECT_TRUE(refused.untouched());
    }
    // Nothing arrived at all, so even the permanent address was answered without the firmware.
    EXPECT_TRUE(host.firmware().received().empty());
}

// The simulated host stops at any DMA to memory that is no longer mapped. Korrin is not halted by a time-out, so its
// late reply does arrive; on the others the buffer must last until the detach.
TEST_P(Channel, BufferOutlivesItsSenderUntilTheLateReply)
{
    Host host{single_function(GetParam())};
    const size_t before = dma_mappings(host);
    // The sender gives up after 36 seconds, four before the reply is due; the further five seconds
    // below take the clock past it.
    host.firmware().inject({.opcode = probe, .delay = 40s});
    EXPECT_EQ(read_config(host).result, VMK_TIMEOUT);
    // One mapping more than before is the buffer that the absent sender left for the reply.
    EXPECT_EQ(dma_mappings(host), before + 1);

    host.clock().advance(5s);
    EXPECT_EQ(dma_mappings(host), GetParam() == ChipKind::korrin ? before : before + 1);
}

TEST(CommandQueue, DriversOwnCommandsAlsoKeepTheirBuffersForLateReplies)
{
    // The callbacks hold references to these two, so they are declared outside the loop and
    // outlive each send.
    nrvnet_mgmtStatsText text;
    uint32_t size = 0;
    const std::pair<Opcode, std::function<void(NicManagement)>> cases[] = {
        {op::common::read_object, [&](NicManagement nic) { nic.call(NRVNET_CB_GET_FAT_DUMP_SIZE, size); }},
        {op::nic::get_port_statistics, [&](NicManagement nic) { nic.call(NRVNET_CB_GET_PRIV_STATS, text); }},
    };
    for (const auto& [opcode, send] : cases) {
        Host host{single_function(ChipKind::korrin)};
        host.firmware().inject({.opcode = opcode, .delay = 40s});
        send(NicManagement{host});
        EXPECT_TRUE(host.kernel().log().contains("MCC cmd timed out"));
        // The count is taken after the time-out, when the sender has gone but its buffer is still
        // mapped; the late reply must release exactly that one.
        const size_t waiting = dma_mappings(host);
        host.clock().advance(5s);
        EXPECT_EQ(dma_mappings(host), waiting - 1);
    }
}

TEST_P(Channel, PollingCommandGivesUpAfterTwelveSeconds)
{
    Host host{single_function(GetParam())};
    host.firmware().inject({.opcode = op::common::set_flow_control, .silent = true});
    const kernel::Duration start = host.clock().now();
    EXPECT_NE(set_pause(host, false), VMK_OK);
    // A polled command gets a single period of 12 seconds, not the three that a waiting caller
    // gets.
    EXPECT_EQ(host.clock().now() - start, 12s);
    EXPECT_EQ(host.kernel().log().count("MCC poll timed out!"), 1u);
    EXPECT_EQ(host.chip().injected_ues(), GetParam() == ChipKind::korrin ? 0u : 1u);
    // The time-out puts the card in error on each chip, including Korrin, where no error was
    // injected.
    EXPECT_EQ(read_config(host).result, -VMK_FAILURE);
}

TEST(CommandQueue, PollingCommandWaitsForEveryCommandInFlight)
{
    Host host{single_function(ChipKind::orvale)};
    host.firmware().inject({.opcode = probe, .delay = 50ms});
    const kernel::Duration start = host.clock().now();
    const kernel::Thread other{[&] { EXPECT_EQ(read_config(host).result, 0); }};
    // The other thread's command must be in flight before the polling one starts.
    host.clock().run_until_idle();
    EXPECT_EQ(set_pause(host, false), VMK_OK);
    // The polled command itself has no delay, so the 50 ms can only come from waiting for the
    // other reply.
    EXPECT_GE(host.clock().now() - start, 50ms);
}

TEST(CommandQueue, CheckpointFindsACompletionWhoseInterruptWasLost)
{
    Host host{single_function(ChipKind::orvale)};
    host.clock().advance(1s);
    // The fault is set after the driver has started, so only the commands from here on lose their
    // interrupts.
    host.chip().function(0).faults.no_interrupts = true;
    EXPECT_EQ(read_config(host).result, 0);
    // The completion is already there when the first checkpoint looks, so one checkpoint is logged
    // and the command succeeds instead of timing out.
    EXPECT_EQ(host.kernel().log().count("Checkpoint"), 1u);
}

TEST(CommandQueue, FullRingAndOccupiedSlotRefuseACommandUntilTheyClear)
{
    // With 128 commands outstanding the ring is full. With one outstanding, 127 quick ones lead
    // round the ring to the slot that the slow one still holds, which gives the other message.
    for (const auto& [outstanding, message] :
         {std::pair{ring_slots, "MCC Queue full. F/w  not responding"}, {1, "MCC completion is pending"}}) {
        Host host{single_function(ChipKind::tidewell3)};
        // Only the first commands are delayed; the quick ones that fill up the ring find the fault
        // used up.
        host.firmware().inject({.opcode = probe, .times = outstanding, .delay = 200ms});
        std::vector<kernel::Thread> threads;
        for (int i = 0; i < outstanding; ++i)
            threads.emplace_back([&] { EXPECT_EQ(read_config(host).result, 0); });
        host.clock().run_until_idle();
        for (int i = outstanding; i < ring_slots; ++i)
            ASSERT_EQ(read_config(host).result, 0);

        const Exchange refused = read_config(host);
        EXPECT_EQ(refused.result, -VMK_BUSY);
        EXPECT_TRUE(refused.untouched());
        EXPECT_EQ(host.kernel().log().count(message), 1u);
        // Once the slow commands have completed, the same request must be accepted again.
        threads.clear();
        EXPECT_EQ(read_config(host).result, 0);
    }
}

TEST(CommandQueue, RefusedLockOrBufferFailsTheCommandAndNothingElse)
{
    Host host{single_function(ChipKind::orvale)};
    host.firmware().forget_received();
    // Each kernel call fails once. The two results differ in sign as well as in value: the lock's
    // status is positive, the mapping's negative.
    for (const auto& [call, result] : {std::pair{"vmk_SpinlockLock", VMK_FAILURE}, {"vmk_DMAMapSg", -VMK_NO_MEMORY}}) {
        host.kernel().faults().fail(call);
        const Exchange refused = read_config(host);
        EXPECT_EQ(refused.result, result) << call;
        EXPECT_TRUE(refused.untouched());
    }
    EXPECT_TRUE(host.kernel().log().contains("SpinlockLOck failed 0xbad0001 error"));
    EXPECT_TRUE(host.firmware().received(probe).empty());
    // No lock, slot or buffer may stay behind from the two failures, or this command would suffer.
    EXPECT_EQ(read_config(host).result, 0);
}

TEST(CommandQueue, OnlyUnexpectedFirmwareFailuresAreLogged)
{
    // An empty text stands for a failure that is not logged. The numbers in the last line are the
    // status and the additional status.
    const std::pair<sim::Status, std::string> cases[] = {
        {sim::illegal_request, ""},
        {sim::not_supported, ""},
        {{FW_STATUS_INVALID_LENGTH}, ""},
        {sim::failed(FW_DETAIL_INSUFFICIENT_PRIVILEGE), ""},
        {{FW_STATUS_UNAUTHORIZED}, "Not privileged to issue Mailbox/MCC cmd opcode 68-1\n"},
        {{FW_STATUS_ILLEGAL_FIELD, FW_DETAIL_LINK_DOWN}, "Mailbox/MCC command opcode 68-1 failed:status 3-23\n"},
    };
    Host host{single_function(ChipKind::orvale)};
    kernel::Log& log = host.kernel().log();
    for (const auto& [status, line] : cases) {
        log.clear();
        host.firmware().fail(op::common::manage_fat, status);
        // The driver sends this command for itself, and a failure shows to the tool only as a size
        // of 0.
        EXPECT_EQ(NicManagement{host}.get<uint32_t>(NRVNET_CB_GET_FAT_DUMP_SIZE), 0u);
        // The driver's completion world logs the failure after it has released the caller, who may return first.
        host.clock().run_until_idle();
        // The count is what proves the silent rows, because every text ends with an empty one.
        EXPECT_EQ(log.count("Mailbox/MCC"), line.empty() ? 0u : 1u) << log.text();
        EXPECT_THAT(log.text(), testing::EndsWith(line));
    }

    // A tool reads the status itself.
    log.clear();
    // This is the same status that was logged above; passed through for a tool, it appears in the
    // result and the reply's header and leaves the log empty.
    host.firmware().fail(probe, {FW_STATUS_ILLEGAL_FIELD, FW_DETAIL_LINK_DOWN});
    const Exchange failed = read_config(host);
    EXPECT_EQ(failed.result, FW_STATUS_ILLEGAL_FIELD);
    EXPECT_EQ(uint16_t{failed.header().additional_status}, FW_DETAIL_LINK_DOWN);
    EXPECT_EQ(log.text(), "");
}

TEST_P(Channel, CorruptCompletionPutsTheCardInError)
{
    Host host{single_function(GetParam())};
    // Without the valid flag the entry cannot be used, so the waiting sender gets a failure rather
    // than a reply.
    host.chip().function(0).faults.command_completion = [](auto& entry) { entry.flags &= ~completion_valid; };
    EXPECT_EQ(read_config(host).result, VMK_FAILURE);
    EXPECT_TRUE(host.kernel().log().contains("Passthrough Error in card detected..Ignoring ioctl opcode: 0x48"));
    EXPECT_EQ(host.kernel().log().contains("Generate Korrin firmware dump"), GetParam() == ChipKind::korrin);
    // The error lasts: the next command is refused before it is sent, as the negative result
    // shows.
    EXPECT_EQ(read_config(host).result, -VMK_FAILURE);
}

TEST(CommandQueue, TagThatNamesNoContextIsNotFollowed)
{
    Host host{single_function(ChipKind::korrin)};
    sim::FunctionFaults& faults = host.chip().function(0).faults;
    bool pause = false;
    // Flipping one low, one middle and one high bit turns a real tag into one that is near to it,
    // off by more, or far away.
    for (const uint64_t damage : {uint64_t{1}, uint64_t{1} << 20, uint64_t{1} << 63}) {
        faults.command_completion = [=](auto& entry) { entry.command.tag ^= damage; };
        // The exchange alternates between false and true, so each round asks for a setting that
        // differs from the last.
        EXPECT_EQ(set_pause(host, std::exchange(pause, !pause)), VMK_OK) << "a polling sender needs no tag";
        // The fault is gone after one use, which proves that the damaged completion really was
        // delivered.
        EXPECT_FALSE(faults.command_completion);
    }
    // A full turn of the ring touches each slot, so one left occupied by a damaged tag would
    // refuse its command.
    for (int i = 0; i < ring_slots; ++i)
        ASSERT_EQ(read_config(host).result, 0) << "the slots are free again";

    // This sender sleeps until its tag is recognised. With tag 0 nobody wakes it, and it runs into
    // its time-out.
    faults.command_completion = [](auto& entry) { entry.command.tag = 0; };
    EXPECT_EQ(read_config(host).result, VMK_TIMEOUT);
}

TEST(CommandQueue, RecoveryFailsTheCommandThatWaitsAndFreesItsBuffer)
{
    Host host{single_function(ChipKind::korrin)};
    const size_t before = dma_mappings(host);
    host.firmware().inject({.opcode = probe, .silent = true});
    // The thread checks its own result: the firmware stays silent, so the failure status has to
    // come from the recovery.
    kernel::Thread waiter{[&] { EXPECT_EQ(read_config(host).result, FW_STATUS_FAILED); }};
    host.clock().run_until_idle();
    host.chip().function(0).raise_port_error();
    host.clock().advance(10s);

    EXPECT_TRUE(waiter.finished());
    EXPECT_EQ(read_config(host).result, 0);
    // No reply will come any more, so the recovery must release the buffer that a time-out would
    // have kept.
    EXPECT_EQ(dma_mappings(host), before);
}

TEST(BootstrapMailbox, FaultsFailTheAttachAndLeaveNothing)
{
    // Being static and constexpr, it can be used in the callbacks without being captured.
    static constexpr Opcode with_buffer = op::common::get_controller_attributes;
    // The completion fault is armed only when the chosen command reaches the firmware. Set any
    // earlier, it would hit the completion of another mailbox command. The reference is to the
    // chip's own state, so it stays valid after the callback that took it has returned.
    const auto damage = [](uint32_t flags) {
        return [flags](ColdHost& host) {
            auto& completion = host.chip().function(0).faults.command_completion;
            host.firmware().inject({.opcode = with_buffer, .tamper = [&completion, flags](sim::Command&) {
                                        completion = [flags](auto& entry) { entry.flags = flags; };
                                    }});
        };
    };
    const std::pair<std::function<void(ColdHost&)>, const char*> cases[] = {
        {[](ColdHost& host) { host.firmware().inject({.opcode = with_buffer, .silent = true}); },
         "Mailbox Poll timed out"},
        {[](ColdHost& host) {
             // The card vanishes while the command is being handled, so the driver notices it
             // during the poll and not before sending.
             bool& gone = host.chip().function(0).faults.off_the_bus;
             host.firmware().inject({.opcode = with_buffer, .tamper = [&gone](sim::Command&) { gone = true; }});
         },
         "pci slot disconnected"},
        {damage(0), "Invalid mailbox completion"},
        {damage(completion_completed), "Generate Korrin firmware dump"},
    };
    for (const auto& [prepare, message] : cases) {
        ColdHost host{single_function(ChipKind::korrin)};
        prepare(host);
        EXPECT_EQ(host.start(), -1) << message;
        EXPECT_EQ(host.log().count(message), 1u) << host.log().text();
    }
}

TEST(PassThrough, OnlyKorrinsObjectWriteMayTakeMinutes)
{
    for (const auto& [chip, result] : {std::pair{ChipKind::korrin, VMK_OK}, {ChipKind::orvale, VMK_TIMEOUT}}) {
        Host host{single_function(chip)};
        // 200 seconds is far beyond the usual 36, so only a longer limit for this command lets
        // Korrin's write succeed.
        host.firmware().inject({.opcode = op::common::write_object, .status = sim::success, .delay = 200s});
        EXPECT_EQ(NicManagement{host}.pass(op::common::write_object, WRITE_OBJECT_PARAMS{}).result, result);
    }
}

TEST(PassThrough, AttributesGetTheBusAddressAndDriverVersionWhenTheyHaveRoom)
{
    Host host{board(ChipKind::tidewell3)};
    // The firmware's whole answer is question marks, so any other byte in the reply was written by
    // the driver.
    host.firmware().inject({.opcode = op::common::get_controller_attributes,
                            .times = sim::Fault::always,
                            .tamper = [](sim::Command& command) { std::ranges::fill(command.payload, '?'); }});
    NicManagement nic{host, 1};

    const Exchange whole = nic.pass_bytes(op::common::get_controller_attributes, {}, 540);
    EXPECT_EQ(sim::text_of(whole.read<MGMT_CONTROLLER_ATTRIBUTES>().hba_attribs.driver_version_string), "11.4.1179.0");
    // The bus address takes two bytes, 508 and 509, and the neighbours on either side stay as the
    // firmware sent them.
    EXPECT_THAT(whole.payload().subspan(507, 4), ElementsAre('?', host.firmware().board().bus, 0, '?'));

    // 510 bytes are just enough for the address. With 509 its second byte has no room, and then
    // neither byte is written.
    EXPECT_EQ(nic.pass_bytes(op::common::get_controller_attributes, {}, 510).payload()[509], 0);
    EXPECT_THAT(nic.pass_bytes(op::common::get_controller_attributes, {}, 509).payload(), testing::Each('?'));
}

TEST(PassThrough, CommandMustLieWithinTheBuffer)
{
    Host host{single_function(ChipKind::orvale)};
    NicManagement nic{host};
    // This is the largest length that is accepted, 16 bytes short of 64 KiB.
    EXPECT_EQ(nic.pass_bytes(op::common::get_firmware_version, {}, 65520).result, 0);
    host.firmware().forget_received();
    // The last two lengths are close to 2^32: adding as little as 16 to 0xFFFFFFF0 wraps to 0 in
    // 32 bits, and such a sum would look small enough.
    for (const uint32_t length : {65521u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        const Exchange refused = nic.pass_bytes(op::common::get_firmware_version, {}, length);
        EXPECT_EQ(refused.result, -VMK_BAD_PARAM);
        EXPECT_TRUE(refused.untouched());
    }
    EXPECT_TRUE(host.firmware().received().empty());
}

} // namespace

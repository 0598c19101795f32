// Sharing a function with the RoCE driver, which a small client plays.
#include "nrvnet/management/roce_interface.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/interfaces.h"
#include "tests/support/nic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using enum nrvnet_roceEvent;
using testing::ElementsAre;

// Sets the bit in both the mode and the capabilities and leaves the other bits alone. It has to
// run before the driver starts, hence its use as the callback of Nic or between the making of a
// ColdHost and start().
void enable_roce(ColdHost& host)
{
    constexpr uint32_t roce_bit = 0x4;
    host.topic<sim::Identity>().function_mode |= roce_bit;
    host.topic<sim::Identity>().function_caps |= roce_bit;
}

// Empty if the driver registered no such device, which the tests of refusal rely on. The client
// calls value() on it and so throws instead of binding to nothing.
std::optional<kernel::Child> roce_device(Host& host)
{
    for (const kernel::Child& child : host.device().children())
        if (child.identifier == NRVNET_ROCE_DEVICE_ID)
            return child;
    return std::nullopt;
}

// Binds to the logical device and listens.
class RoceClient {
public:
    explicit RoceClient(Host& host) : RoceClient(roce_device(host).value()) {}
    // Unregisters through the driver, so a client must go before its host. The tests declare it
    // after the Nic, which ensures that.
    ~RoceClient() { ops.registerCallback(adapter, nullptr, 0); }

    // Leaves the list empty, so the next call returns just the events that came in between.
    std::vector<nrvnet_roceEvent> take_events() { return std::exchange(events_, {}); }

    // References to the driver's own data, not copies, so a test sees values that a reset has
    // changed. The adapter is found through info, which is why info has to be declared before it.
    const nrvnet_roceDevInfo& info;
    const nrvnet_roceOps& ops;
    nrvnet_adapter& adapter;
    uint32_t vectors_when_opened = 0;

private:
    explicit RoceClient(const kernel::Child& device)
        : info(*static_cast<nrvnet_roceDevInfo*>(device.registering_driver_data)),
          ops(*static_cast<nrvnet_roceOps*>(device.registration_data)),
          adapter(*info.adapter)
    {
        // The driver gets the address of a member that in turn points to this object, so the
        // client must stay where it is while registered. Member initializers run before this body,
        // so the callback is complete by now.
        EXPECT_EQ(ops.registerCallback(adapter, &callback_, NRVNET_ROCE_REGISTER), &callback_);
    }

    static void notify(void* argument, nrvnet_roceEvent event)
    {
        auto& client = *static_cast<RoceClient*>(argument);
        client.events_.push_back(event);
        // Noted at the moment of the event. Read later, the number would not tell whether it was
        // already right when the client was told to open.
        if (event == nrvnet_roceEvent::open)
            client.vectors_when_opened = client.info.numVectors;
    }

    nrvnet_roceCallback callback_{this, notify};
    std::vector<nrvnet_roceEvent> events_;
};

TEST(Roce, AFunctionThatCannotBeSharedSaysWhyAndStillWorks)
{
    const struct {
        ChipKind chip;
        kernel::ModuleParameters parameters;
        std::function<void(ColdHost&)> prepare;
        const char* reason;
    } cases[] = {
        {ChipKind::tidewell3, {}, [](ColdHost&) {}, "RoCE not Enabled/Supported."},
        {ChipKind::orvale, {"msix=0"}, [](ColdHost&) {}, "with MSIX disabled."},
        {ChipKind::orvale, {}, [](ColdHost& host) { host.topic<sim::Identity>().function_mode = 0; }, "atleast 1 MSIx"},
        {ChipKind::orvale,
         {},
         [](ColdHost& host) { host.faults().fail("vmk_DeviceRegister", 2); },
         "RoCE Logical Device Registration Failed."},
    };
    for (const auto& [chip, parameters, prepare, reason] : cases) {
        ColdHost host{single_function(chip)};
        enable_roce(host);
        // Runs after enable_roce(), so a row can undo part of it, and before the start, when the
        // driver makes its decision.
        prepare(host);
        ASSERT_EQ(host.start(parameters), VMK_OK) << reason;
        EXPECT_TRUE(host.log().contains(reason)) << host.log().text();
        EXPECT_FALSE(roce_device(host)) << reason;
        // Failing to share is not an error of the network part: the start succeeds, no device is
        // offered and frames still flow.
        EXPECT_TRUE(carries_traffic(host)) << reason;
    }
}

TEST(Roce, TheClientLearnsTheFunctionAndSendsItsOwnCommands)
{
    Nic nic{ChipKind::orvale, Nic::without_rss, enable_roce};
    const RoceClient client{nic};
    EXPECT_STREQ(client.info.pciName, "0000:0a:00.0");
    EXPECT_EQ(client.info.mac, (sim::Mac{0x02, 0x4e, 0x56, 0x0a, 0x00, 0x10}));
    EXPECT_EQ(client.info.dbPageSize, 4096U);
    // Some vectors must be left for the client beyond those of the network driver, and the total
    // has to match what the device really allocated.
    EXPECT_GT(client.info.numVectors, client.info.numNicVectors);
    EXPECT_EQ(client.info.numVectors, nic.function().allocated_vectors());

    ASSERT_EQ(nic.uplink().set_mtu(4000), VMK_OK);
    uint32_t mtu = 0;
    client.ops.getInfo(client.adapter, nrvnet_roceInfoType::mtu, &mtu);
    // Type 4 does not exist. The call gets the same variable, so the check below also shows that a
    // refused request leaves the caller's value untouched.
    client.ops.getInfo(client.adapter, nrvnet_roceInfoType{4}, &mtu);
    EXPECT_EQ(mtu, 4000U);
    EXPECT_TRUE(nic.log().contains("nrvnet_roceGetInfo: Invalid Info Type: 4"));

    // The command goes once by each way of waiting for its completion, and the result must be the
    // same.
    for (const bool poll : {false, true}) {
        // The reply overwrites the request in place. The request length counts what follows the
        // header, here the 64 bytes of versions.
        struct {
            IOCTL_REQUEST_HEADER header{.opcode = op::common::get_firmware_version.number,
                                        .subsystem = Subsystem::common,
                                        .request_length = sizeof versions};
            char versions[64]{};
        } command;
        EXPECT_EQ(client.ops.mccCmd(client.adapter, &command, sizeof command, "Version", nullptr, nullptr, poll), 0);
        EXPECT_EQ(command.versions, nic.firmware().board().firmware_version);
    }
}

// The client's buffer is exactly as long as it says, whatever its header asks for and whatever the firmware answers.
TEST(Roce, TheReplyStaysWithinTheClientsBuffer)
{
    Nic nic{ChipKind::orvale, Nic::without_rss, enable_roce};
    const RoceClient client{nic};
    const struct {
        uint32_t length;
        bool firmware_overanswers;
        bool poll;
    } cases[] = {{sizeof(IOCTL_HEADER) + 8, false, true}, {sizeof(IOCTL_HEADER) + 64, true, false}};
    for (const auto& [length, firmware_overanswers, poll] : cases) {
        if (firmware_overanswers)
            nic.firmware().inject({.opcode = op::common::get_firmware_version, .tamper = [](sim::Command& command) {
                                       command.response_length = command.payload.size();
                                   }});
        const IOCTL_REQUEST_HEADER header{
            .opcode = op::common::get_firmware_version.number, .subsystem = Subsystem::common, .request_length = 64};
        // Guard bytes past the length show an overrun under any sanitizer, or none.
        constexpr uint8_t guard = 0xA5;
        std::vector<uint8_t> command(length + 256, guard);
        std::memcpy(command.data(), &header, sizeof header);

        uint8_t status = 0xFF;
        EXPECT_EQ(client.ops.mccCmd(client.adapter, command.data(), length, "Version", &status, nullptr, poll), 0);
        EXPECT_EQ(status, FW_STATUS_SUCCESS);
        EXPECT_TRUE(std::all_of(command.begin() + length, command.end(), [](uint8_t byte) { return byte == guard; }))
            << length;
        const std::string_view version{reinterpret_cast<const char*>(command.data()) + sizeof header,
                                       length - sizeof header};
        const std::string_view expected = nic.firmware().board().firmware_version;
        // With room for 8 bytes the version is cut and has no terminator, so find() returns npos
        // and the first 8 characters are compared. In the longer buffer the text ends at the first
        // zero byte.
        EXPECT_EQ(version.substr(0, version.find('\0')), expected.substr(0, version.size())) << length;
    }
}

TEST(Roce, AResetIsAnnouncedInOrderWithTheNewVectorsInPlace)
{
    Nic nic{ChipKind::orvale, Nic::without_rss, enable_roce};
    RoceClient client{nic};

    // Limits the next allocation of vectors, the one in the reset, to 4. The client must already
    // see the new number when it gets the open event.
    nic.device().limits.short_grant = 4;
    ASSERT_EQ(nic.uplink().reset(), VMK_OK);
    EXPECT_THAT(client.take_events(), ElementsAre(quiesceIO, nrvnet_roceEvent::remove, nrvnet_roceEvent::close,
                                                  nrvnet_roceEvent::open, startIO));
    EXPECT_EQ(client.vectors_when_opened, 4U);
    // The reset makes a new interface, so the id that the client reads must name one that exists
    // now.
    EXPECT_TRUE(nic.topic<sim::Interfaces>().of(0).interfaces.contains(client.info.defaultIfId));

    // An error that allows no recovery must reach the client as well. Other events may come with
    // it, so the order is not checked here.
    nic.chip().raise_ue({.recoverable = false});
    nic.clock().advance(60s);
    EXPECT_THAT(client.take_events(), testing::Contains(fatalError));
}

TEST(Roce, AMacThatTheClientRegisteredFirstMigratesToAQueueAndBack)
{
    Nic nic{ChipKind::orvale, Nic::without_rss, enable_roce};
    const RoceClient client{nic};
    const sim::Mac mac = frames::station(7);
    const sim::Frame frame = frames::raw_frame(100, mac);
    // Asks the firmware anew at each call for the addresses on the client's interface, so it can
    // be used before and after the removal.
    const auto filters = [&] { return nic.topic<sim::Interfaces>().of(0).macs_of(client.info.defaultIfId); };

    uint32_t filter = 0;
    ASSERT_EQ(client.ops.addMacFilter(client.adapter, mac, filter), VMK_OK);
    EXPECT_EQ(nic.ring_of(frame), 0);

    // The same address now gets a filter on a queue of its own, and its frames must move from ring
    // 0 to ring 1 although the client's filter was there first.
    const vmk_UplinkQueueID queue = nic.open_queue();
    const AppliedFilter applied = nic.apply_mac_filter(queue, mac);
    ASSERT_EQ(applied.status, VMK_OK);
    EXPECT_EQ(nic.ring_of(frame), 1);

    ASSERT_EQ(nic.remove_filter(queue, applied.id), VMK_OK);
    EXPECT_EQ(nic.ring_of(frame), 0);
    EXPECT_THAT(filters(), testing::Contains(mac));
    // One migration to the queue and one back. The address is still the client's after the queue
    // has let go of it.
    EXPECT_EQ(nic.firmware().received(op::common::migrate_pmac).size(), 2U);

    // The refused id must not disturb the real entry, which the next line removes with the id that
    // addMacFilter() gave out.
    EXPECT_EQ(client.ops.removeMacFilter(client.adapter, mac, 200), VMK_FAILURE) << "an id beyond the table";
    EXPECT_EQ(client.ops.removeMacFilter(client.adapter, mac, filter), VMK_OK);
    EXPECT_THAT(filters(), testing::Not(testing::Contains(mac)));
}

} // namespace

// The management callbacks: finding and listing functions, what they report, and the dumps that they fetch.
#include "sim/firmware/config_spaces.h"
#include "sim/firmware/failure_log.h"
#include "sim/firmware/mac_addresses.h"
#include "sim/firmware/objects.h"
#include "sim/firmware/ports.h"
#include "tests/support/bring_up.h"
#include "tests/support/nic_management.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;

// The tests call the management callbacks on a simulated host in two ways. NicManagement addresses
// a request to one function and returns the typed reply. DirectCall keeps the raw buffer from
// before and after the call, so that a test can see whether the driver wrote to it. Sweeps over
// nrvnet_mgmtCallbackShapes use lists_functions to pick out the two listing callbacks, which are
// held to other results than the rest. What the driver reports is then compared with the state of
// the simulated firmware, uplinks and log.
constexpr auto filler = std::byte{0xEE};

// The two callbacks that list functions still answer after a quiesce, and they refuse a malformed
// call with VMK_NOT_FOUND instead of VMK_BAD_PARAM. Sweeps over the table of shapes ask here which
// result to expect.
bool lists_functions(uint32_t callback)
{
    return callback == NRVNET_CB_ENUMERATE_SBDF || callback == NRVNET_CB_ENUMERATE_SBDF_V1;
}

// Calls the driver's function itself, so that the buffer is seen as the driver left it. It is a valid request for
// every callback that reads it.
struct DirectCall {
    // Takes the request by copy, so a status that the driver writes shows up in this object and
    // not in the caller's request. A callback that only writes starts from filler, which tells an
    // untouched buffer from a zeroed one; the others read their buffer and get zeros. Cookie 0 is
    // the one that the driver accepts.
    DirectCall(Host& host, const MgmtCallbackShape& shape, nrvnet_mgmtReq addressed, uint64_t cookie = 0)
        : request(addressed),
          sent(shape.size, shape.direction == MgmtDirection::out ? filler : std::byte{}),
          reply(sent)
    {
        vmk_MgmtCookies cookies{cookie};
        const vmk_MgmtCallback callback = host.kernel().management().callback(NicManagement::interface, shape.id);
        result = callback(&cookies, nullptr, &request, reply.data());
    }

    nrvnet_mgmtReq request;
    // Members are initialised in the order of their declaration, and reply is a copy of sent, so
    // sent has to stay first.
    std::vector<std::byte> sent, reply;
    vmk_Status result;
};

template <typename List>
std::map<std::string, std::string> uplinks_by_pci_name(Host& host, NRVNET_MGMT_CB_TYPES callback)
{
    // Only the first num_elements rows are read. Rows with the same PCI name would fall together
    // in the map, so its size counts distinct functions.
    const auto list = NicManagement{host}.get<List>(callback);
    std::map<std::string, std::string> names;
    for (const nrvnet_mgmtSbdfRow& row : std::span{list.sbdfInfo, list.num_elements})
        names[sim::text_of(row.pciDeviceName)] = sim::text_of(row.uplinkName);
    return names;
}

TEST(ManagementLookup, FunctionWithoutAnAssociatedUplinkIsNotFound)
{
    Host host{board(ChipKind::korrin)};
    // Only function 1 loses its uplink. Function 0 keeps its own and has to be the single row of
    // the list at the end.
    ASSERT_EQ(host.uplink(1).quiesce_io(), VMK_OK);
    ASSERT_EQ(host.uplink(1).disassociate(), VMK_OK);
    for (const MgmtCallbackShape& shape : nrvnet_mgmtCallbackShapes) {
        if (lists_functions(shape.id))
            continue;
        const DirectCall call{host, shape, NicManagement{host, 1}.request};
        // The code comes back twice, as the result of the call and in the status field of the
        // request.
        EXPECT_EQ(call.result, 0x0bad0003) << shape.id;
        EXPECT_EQ(call.request.status, 0x0bad0003u);
        // The private statistics are delivered as text, so these two callbacks put the error
        // message into the buffer. The others must leave it byte for byte as it was sent.
        if (shape.id == NRVNET_CB_GET_PRIV_STATS || shape.id == NRVNET_CB_GET_PRIV_STATS_V1)
            EXPECT_STREQ(reinterpret_cast<const char*>(call.reply.data()), "Error: Invalid SBDF string of Norvane NIC");
        else
            EXPECT_TRUE(call.reply == call.sent) << shape.id;
    }
    EXPECT_THAT(uplinks_by_pci_name<nrvnet_mgmtSbdfV1>(host, NRVNET_CB_ENUMERATE_SBDF_V1),
                testing::ElementsAre(testing::Pair(host.device(0).name(), "vmnic0")));
}

TEST(ManagementLookup, MalformedCallsAreRefused)
{
    Host host{single_function(ChipKind::korrin)};
    nrvnet_mgmtReq request = NicManagement{host}.request;
    for (const MgmtCallbackShape& shape : nrvnet_mgmtCallbackShapes) {
        // This is the answer both to a wrong cookie and to a missing buffer. A missing request
        // gives VMK_BAD_PARAM from the listing callbacks too.
        const vmk_Status refusal = lists_functions(shape.id) ? VMK_NOT_FOUND : VMK_BAD_PARAM;
        EXPECT_EQ(DirectCall(host, shape, request, 1).result, refusal) << shape.id;

        const vmk_MgmtCallback callback = host.kernel().management().callback(NicManagement::interface, shape.id);
        vmk_MgmtCookies cookies{};
        std::vector<std::byte> buffer(shape.size);
        EXPECT_EQ(callback(&cookies, nullptr, &request, nullptr), refusal) << shape.id;
        EXPECT_EQ(callback(&cookies, nullptr, nullptr, buffer.data()), VMK_BAD_PARAM) << shape.id;
    }

    // The name is exactly sixteen characters long. The byte 0x21 is '!', so op holds four more of
    // them and no zero. The log line expected below has its colon right after the sixteenth
    // character, which would not match if the name were read on into op.
    sim::set_text(request.pciDeviceName, "sixteen letters!");
    request.op = 0x21212121;
    EXPECT_EQ(DirectCall(host, nrvnet_mgmtCallbackShapes[0], request).result, VMK_NOT_FOUND);
    EXPECT_TRUE(host.kernel().log().contains(" sixteen letters!: Failed to find node in vmkDevice table"));
}

TEST(ManagementLookup, QuiesceWaitsForTheCallInFlightAndThenOnlyTheListsAnswer)
{
    Host host{single_function(ChipKind::korrin)};
    // Holds back the firmware's answer to the dump size call for 2.5 seconds, so that the call is
    // still running when the quiesce begins.
    host.firmware().inject({.opcode = op::common::read_object, .delay = 2500ms});
    const kernel::Duration start = host.clock().now();
    const kernel::Thread caller{[&] { EXPECT_NE(NicManagement{host}.get<uint32_t>(NRVNET_CB_GET_FAT_DUMP_SIZE), 0u); }};
    // Gives the caller's thread the chance to enter the driver first; otherwise the quiesce might
    // find no call to wait for.
    host.clock().run_until_idle();
    ASSERT_EQ(host.device().quiesce(), VMK_OK);
    // The answer is due after 2.5 s but the quiesce ends at 3 s. That fits a wait in steps of a
    // whole second: at 2 s the call is still there, at 3 s it is gone.
    EXPECT_EQ(host.clock().now() - start, 3s);

    for (const MgmtCallbackShape& shape : nrvnet_mgmtCallbackShapes) {
        const DirectCall call{host, shape, NicManagement{host}.request};
        EXPECT_EQ(call.result, lists_functions(shape.id) ? VMK_OK : VMK_BUSY) << shape.id;
        // A refusal with VMK_BUSY shows in the result alone; the status in the request stays 0.
        EXPECT_EQ(call.request.status, 0u);
        // Two callbacks change their buffer even though they return VMK_BUSY, so a changed buffer
        // does not mean that the call succeeded.
        const bool written =
            lists_functions(shape.id) || shape.id == NRVNET_CB_CIM_GET_STATS || shape.id == NRVNET_CB_GET_FAT_DUMP_SIZE;
        EXPECT_EQ(call.reply != call.sent, written) << shape.id;
    }
}

TEST(ManagementLists, OlderOneEndsAt32Functions)
{
    // Nine adapters with four ports make 36 functions, four more than the older list can hold.
    constexpr size_t adapters = 9, ports = 4;
    Host host{std::vector(adapters, board(ChipKind::tidewell2).with_ports(ports).nic_only()),
              {.parameters = {"msix=0"}}};
    std::map<std::string, std::string> all;
    for (size_t nic = 0; nic < adapters * ports; ++nic)
        all[host.device(nic).name()] = host.uplink(nic).name();

    EXPECT_EQ(uplinks_by_pci_name<nrvnet_mgmtSbdfV1>(host, NRVNET_CB_ENUMERATE_SBDF_V1), all);
    const auto some = uplinks_by_pci_name<nrvnet_mgmtSbdf>(host, NRVNET_CB_ENUMERATE_SBDF);
    EXPECT_EQ(some.size(), 32u);
    // std::ranges::includes needs both ranges sorted, which maps are by key. It compares whole
    // pairs, so each of the 32 rows must also name the right uplink.
    EXPECT_TRUE(std::ranges::includes(all, some));
}

TEST(ManagementReports, DescribeTheAddressedFunction)
{
    constexpr uint8_t over_temperature = 5;
    // The parameter has one entry per function: none for function 0 and two for function 1, which
    // is why number_vfs is 2 below although the board offers 8.
    Host host{board(ChipKind::orvale).with_vfs(8), {.parameters = {"max_vfs=0,2"}}};
    NicManagement nic{host, 1};
    ASSERT_EQ(host.uplink(1).set_mtu(9000), VMK_OK);
    // Virtual functions are counted from 0, so this VLAN must turn up in vfInfo[1].
    vmk_NetPTOpVFSetDefaultVlanArgs vlan{.vf = 1, .enable = true, .vid = 77};
    ASSERT_EQ(host.device(1).vf_operation(VMK_NETPTOP_VF_SET_DEFAULT_VLAN, &vlan), VMK_OK);

    const auto info = nic.get<nrvnet_mgmtDrvInfo>(NRVNET_CB_DRV_INFO);
    // The unary plus yields a promoted copy of each field, so the tuples hold plain integers
    // instead of references into the reply, and a failure prints numbers and not characters.
    EXPECT_EQ(std::tuple(+info.number_vfs, +info.logical_link_status, +info.mtu), std::tuple(2, 1, 9000));
    const nrvnet_mgmtVfInfo vf = info.vfInfo[1];
    EXPECT_EQ(std::tuple(+vf.vlan_id, +vf.qos_link_speed, +vf.link_status), std::tuple(77, 1000, 1));
    sim::MacAddresses& macs = host.firmware().topic<sim::MacAddresses>();
    EXPECT_EQ(std::to_array(vf.mac), macs.list(1, 2).at(0));
    EXPECT_EQ(std::to_array(nic.get<nrvnet_mgmtPermMac>(NRVNET_CB_CIM_GET_PERM_MAC).mac), macs.permanent(1));

    const auto link = nic.get<nrvnet_mgmtLinkStatus>(NRVNET_CB_CIM_GET_LINK_STATUS);
    const auto modes = host.uplink(1).shared().modes;
    EXPECT_EQ(std::tuple(+link.current.speed, +link.current.duplex, +link.port, +link.fullDuplex),
              std::tuple(10000u, 2u, 1, 1));
    // This is an assertion because the next line uses the size as an index into the reply.
    ASSERT_EQ(+link.numSupported, modes.size());
    EXPECT_EQ(+link.supported[modes.size() - 1].speed, modes.back().speed);

    const auto strings = nic.get<nrvnet_mgmtDriverStrings>(NRVNET_CB_CIM_GET_DRVR_INFO);
    EXPECT_THAT(
        (std::vector<std::string>{strings.driver, strings.version, strings.firmwareVersion, strings.moduleInterface}),
        testing::ElementsAre("nrvnet", "11.4.1179.0", host.firmware().board().firmware_version, "native"));

    host.firmware().topic<sim::Ports>().set_carrier(1, false, over_temperature);
    // The driver learns of the lost carrier through an event, which has to be handled before the
    // state is asked for again.
    host.clock().run_until_idle();
    EXPECT_EQ(nic.get<uint32_t>(NRVNET_CB_CIM_GET_LINK_STATE), 0u);
    EXPECT_EQ(nic.get<nrvnet_mgmtDrvInfo>(NRVNET_CB_DRV_INFO).link_down_reason, over_temperature);
    // Only port 1 lost its carrier, so function 0 must still report its link as up.
    EXPECT_EQ(NicManagement(host, 0).get<uint32_t>(NRVNET_CB_CIM_GET_LINK_STATE), 1u);
}

TEST(ManagementReports, WakeOnLanIsNotOfferedOnBoardsThatLackIt)
{
    const sim::Board capable = single_function(ChipKind::orvale);
    // The second adapter differs in its subsystem alone, taken from the end of the driver's list,
    // so the last entry is shown to be looked at. With one function per adapter, the adapter's
    // index is also the function's.
    Host host{std::vector{capable, capable.with_subsystem(pci_subsystems_without_wol.back())}};
    for (const auto& [nic, modes] : {std::pair{0, 0x20u}, {1, 0u}}) {
        const auto wol = NicManagement(host, nic).get<nrvnet_mgmtWolState>(NRVNET_CB_CIM_GET_WOL);
        EXPECT_EQ(std::pair(wol.supported, wol.enabled), std::pair(modes, modes));
    }
}

TEST(ManagementDebugMask, IsSetForOneFunctionOnly)
{
    Host host{board(ChipKind::tidewell3)};
    NicManagement setter{host, 1};
    // Op 2 makes the call store the mask. The requests further down leave op as NicManagement sets
    // it and read the mask back.
    setter.request.op = 2;
    uint32_t mask = 0x80;
    EXPECT_EQ(setter.call(NRVNET_CB_GET_SET_DBG_MASK, mask), VMK_OK);
    EXPECT_EQ(NicManagement(host, 0).get<uint32_t>(NRVNET_CB_GET_SET_DBG_MASK), 0x1217u);
    EXPECT_EQ(NicManagement(host, 1).get<uint32_t>(NRVNET_CB_GET_SET_DBG_MASK), 0x80u);
    // Three calls were made but only the one that stored a mask may log it.
    EXPECT_EQ(host.kernel().log().count("Current debugMask"), 1u);
    EXPECT_TRUE(host.kernel().log().contains("[vmnic1] Current debugMask is 0x80\n"));
}

SUITE_ON_CHIPS(ManagementDump, ChipKind::korrin, ChipKind::orvale);

// Returns what the driver should deliver as the dump. Korrin keeps it as a named object, taken
// whole. On the other chips it is the failure log without its first four bytes, so the log must
// hold at least four.
sim::Bytes stored_dump(sim::Firmware& firmware)
{
    if (firmware.chip() == ChipKind::korrin)
        return firmware.topic<sim::Objects>().contents.at("/dbg/dump.bin");
    const sim::Bytes& log = firmware.topic<sim::FailureLog>().contents;
    return {log.begin() + 4, log.end()};
}

TEST_P(ManagementDump, ChunksFromOffsetFourReproduceIt)
{
    Host host{single_function(GetParam())};
    NicManagement nic{host};
    const uint32_t size = nic.get<uint32_t>(NRVNET_CB_GET_FAT_DUMP_SIZE);
    // A dump larger than one chunk makes the loop below run more than once.
    ASSERT_GT(size, 64000u);

    sim::Bytes fetched;
    while (fetched.size() < size) {
        const auto done = uint32_t(fetched.size());
        // Offsets into the dump start at 4. A dump of 100000 bytes would be read as 64000 bytes at
        // offset 4 and 36000 at offset 64004.
        nrvnet_mgmtFatDump chunk{.offset = 4 + done, .length = std::min(size - done, 64000u)};
        ASSERT_EQ(nic.call(NRVNET_CB_GET_FAT_DUMP, chunk), VMK_OK);
        fetched.insert(fetched.end(), chunk.data, chunk.data + chunk.length);
    }
    EXPECT_TRUE(fetched == stored_dump(host.firmware()));
}

TEST_P(ManagementDump, FailedOrOverlongReadPassesNoBytesAsData)
{
    Host host{single_function(GetParam())};
    NicManagement nic{host};
    // One byte more than the largest chunk that the driver accepts.
    nrvnet_mgmtFatDump chunk{.offset = 4, .length = 64001};
    EXPECT_EQ(nic.call(NRVNET_CB_GET_FAT_DUMP, chunk), VMK_BAD_PARAM);

    chunk.length = 8;
    // Two refusals are enough for the two calls that follow, the size query and the read.
    host.firmware().inject({.times = 2, .status = sim::illegal_field});
    EXPECT_EQ(nic.get<uint32_t>(NRVNET_CB_GET_FAT_DUMP_SIZE), 0u);
    EXPECT_EQ(nic.call(NRVNET_CB_GET_FAT_DUMP, chunk), 0x0bad0001);
    // The chunk was zeroed when it was declared, so this shows that the failed read left nothing
    // else in the data.
    EXPECT_EQ(std::ranges::count(chunk.data, 0), std::ssize(chunk.data));

    // The firmware claims to have delivered more than it was asked for.
    host.firmware().inject({.tamper = [](sim::Command& command) { std::fill_n(command.payload.begin(), 8, 0xFF); }});
    // A marker directly behind the eight bytes asked for. It survives only if the driver copies no
    // more than the requested length, whatever the firmware claims.
    chunk.data[8] = 'x';
    EXPECT_EQ(nic.call(NRVNET_CB_GET_FAT_DUMP, chunk), VMK_OK);
    EXPECT_TRUE(std::equal(chunk.data, chunk.data + 8, stored_dump(host.firmware()).begin()));
    EXPECT_EQ(chunk.data[8], 'x');
}

TEST(ManagementConfigRead, IsKorrinsAndStaysWithinTheSpace)
{
    Host host{std::vector{single_function(ChipKind::korrin), single_function(ChipKind::orvale)}};
    NicManagement korrin{host};
    // The space ends at 4096: 4000 + 96 just reaches it and 4000 + 97 is one too far. In the last
    // case the sum wraps to 1 in 32 bits, so a check on the plain sum would let it through. A
    // length of 256 is refused even at offset 0.
    const std::tuple<uint32_t, uint32_t, vmk_Status> cases[] = {
        {0, 255, VMK_OK},          {0, 256, VMK_BAD_PARAM},        {4000, 96, VMK_OK},
        {4000, 97, VMK_BAD_PARAM}, {0xFFFFFFFF, 2, VMK_BAD_PARAM},
    };
    sim::ConfigSpace& config = host.firmware().topic<sim::ConfigSpaces>().of(0);
    // Puts known bytes into the last four places of the space, which the read of 96 bytes at 4000
    // must return.
    config.write(4092, 0x11223344);
    for (const auto& [offset, length, status] : cases) {
        nrvnet_mgmtKorrinReadCfg read{offset, length};
        EXPECT_EQ(korrin.call(NRVNET_CB_KORRIN_READ_PCI_CFG, read), status) << offset << " " << length;
        // The bytes are compared only for an accepted read, because a refused offset may lie
        // outside the array.
        EXPECT_TRUE(status != VMK_OK || std::equal(read.pci_data, read.pci_data + length, &config.bytes[offset]));
    }

    nrvnet_mgmtKorrinReadCfg read{0, 8};
    EXPECT_EQ(NicManagement(host, 1).call(NRVNET_CB_KORRIN_READ_PCI_CFG, read), VMK_NOT_SUPPORTED);
    // An error from the platform's own read must reach the caller unchanged.
    host.kernel().faults().fail("vmk_PCIReadConfig", 3, 1, VMK_IO_ERROR);
    EXPECT_EQ(korrin.call(NRVNET_CB_KORRIN_READ_PCI_CFG, read), VMK_IO_ERROR);
}

} // namespace

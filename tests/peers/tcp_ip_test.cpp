// The driver against a real TCP/IP stack. Linux makes every checksum that the adapter checks, and checks every one
// that the adapter makes.
#include "tests/peers/patched_nic.h"

#include <random>

namespace {

using namespace std::chrono_literals;

constexpr unsigned standard_mtu = 1500, jumbo_mtu = 9000;
constexpr unsigned small_ping = 49;
constexpr size_t transfer_size = (2 << 20) + 1;

const std::string& random_bytes()
{
    static const std::string bytes = [] {
        std::string made(transfer_size, '\0');
        std::ranges::generate(made, std::minstd_rand{});
        return made;
    }();
    return bytes;
}

void exchange(const Station& from, const Station& to, IpVersion version, unsigned mtu)
{
    // The last is sent in fragments.
    for (const unsigned size : {small_ping, mtu, 2 * mtu})
        from.ping(to, version, size);
    EXPECT_TRUE(from.send(to, version, random_bytes()) == random_bytes()) << "sent to " << to.address(version);
}

// TCP would make up for lost and spoilt frames, so the data's arrival proves too little.
void expect_nothing_lost(const Traffic& traffic)
{
    EXPECT_EQ(traffic.to_wire.tcp_bytes, traffic.from_host.tcp_bytes);
    EXPECT_EQ(traffic.to_host.tcp_frames, traffic.from_wire.tcp_frames);
    EXPECT_EQ(traffic.checksums_verified, traffic.to_host.tcp_frames - traffic.damaged);
}

void expect_traffic_crosses(PatchedNic& nic, unsigned mtu)
{
    for (const IpVersion version : {IpVersion::v4, IpVersion::v6}) {
        SCOPED_TRACE(nic.own.address(version) + " at MTU " + std::to_string(mtu));
        const Traffic traffic = nic.carry_during([&] {
            exchange(nic.peer, nic.own, version, mtu);
            exchange(nic.own, nic.peer, version, mtu);
        });

        expect_nothing_lost(traffic);
        EXPECT_GT(traffic.checksums_asked, 0U);
        EXPECT_GT(traffic.segmentations_asked, 0U);
        EXPECT_EQ(traffic.to_wire.longest_frame, sim::ethernet_header_size + mtu);
        EXPECT_EQ(traffic.to_host.longest_frame, sim::ethernet_header_size + mtu);
    }
}

void suffer_hardware_error(PatchedNic& nic, ChipKind chip)
{
    // The driver recovers from no error in its first day.
    nic.clock().jump(24h);
    if (chip == ChipKind::korrin)
        nic.function().raise_port_error();
    else
        nic.chip().raise_ue();
    nic.clock().advance(40s);
    ASSERT_TRUE(
        nic.log().contains(chip == ChipKind::korrin ? "adapter reset successfully" : "Adapter recovery Successful"));
}

SUITE_ON_EVERY_CHIP(RealStack);

TEST_P(RealStack, PingAndTcpCrossAtBothMtusBeforeAndAfterAHardwareError)
{
    PatchedNic nic{GetParam()};
    expect_traffic_crosses(nic, standard_mtu);
    nic.set_mtu(jumbo_mtu);
    expect_traffic_crosses(nic, jumbo_mtu);

    ASSERT_NO_FATAL_FAILURE(suffer_hardware_error(nic, GetParam()));
    SCOPED_TRACE("after the recovery");
    expect_traffic_crosses(nic, jumbo_mtu);
    nic.set_mtu(standard_mtu);
    expect_traffic_crosses(nic, standard_mtu);

    for (const char* errors : {"TcpInCsumErrors", "IpInHdrErrors", "IpExtInTruncatedPkts", "Ip6InTruncatedPkts"})
        EXPECT_EQ(nic.peer.network.counter(errors), 0U) << errors;
}

// The stack believes the driver, so a damaged segment that passed as verified would spoil the data.
TEST_P(RealStack, DamagedSegmentsAreLeftForTheStackToRefuse)
{
    PatchedNic nic{GetParam()};
    nic.damage_every = 200;
    for (const IpVersion version : {IpVersion::v4, IpVersion::v6}) {
        const Traffic traffic =
            nic.carry_during([&] { EXPECT_TRUE(nic.peer.send(nic.own, version, random_bytes()) == random_bytes()); });
        EXPECT_GT(traffic.damaged, 0U);
        expect_nothing_lost(traffic);
    }
    EXPECT_GT(nic.own.network.counter("TcpInCsumErrors"), 0U);
}

} // namespace

#include "tests/support/bring_up.h"

#include "sim/chip/chip.h"
#include "tests/support/frames.h"

sim::Board single_function(ChipKind chip)
{
    return board(chip).with_ports(1).nic_only();
}

unsigned ColdHost::sweep(const std::function<void()>& prepare, const std::function<void()>& scenario)
{
    const std::function<void(unsigned)> ways_to_fail[] = {
        [&](unsigned n) { faults().fail_acquisition(n); },
        [&](unsigned n) { firmware().inject({.skip = int(n - 1), .status = sim::failed(FW_DETAIL_NONE)}); },
    };

    unsigned struck = 0;
    for (const auto& fail_nth : ways_to_fail) {
        for (unsigned n = 1; !testing::Test::HasFailure(); ++n, ++struck) {
            log().clear();
            prepare();
            fail_nth(n);
            scenario();

            const std::string fault = firmware().faults_struck() != 0 ? "command" : faults().fired();
            faults().clear();
            firmware().clear_faults();
            stop_driver();
            EXPECT_EQ(kernel().leaks(), "") << "fault " << n << " struck " << fault << "\n" << log().text();
            if (fault.empty())
                break;
        }
    }
    return struck;
}

testing::AssertionResult carries_traffic(Host& host, uint8_t port)
{
    constexpr size_t frame_size = 100;
    const sim::Board& plugged = host.firmware().board();
    const sim::Frame incoming = frames::raw_frame(frame_size, plugged.factory_mac(*plugged.find_function(port)));
    const sim::Frame outgoing = frames::raw_frame(frame_size);

    kernel::Uplink& uplink = host.uplink(port);
    if (!host.clock().run_until([&] { return uplink.link().state == VMK_LINK_STATE_UP; }, std::chrono::seconds{2}))
        return testing::AssertionFailure() << "the link is down";

    const uint64_t completed = uplink.completed_count();
    uplink.send({.bytes = outgoing});
    host.chip().receive(port, incoming);

    const std::vector<kernel::ReceivedFrame> received = uplink.take_received();
    if (received.size() != 1 || received[0].bytes != incoming)
        return testing::AssertionFailure() << "the frame did not reach the host";
    if (host.chip().take_sent(port) != std::vector<sim::Frame>{outgoing})
        return testing::AssertionFailure() << "the frame did not reach the wire";
    if (uplink.completed_count() != completed + 1)
        return testing::AssertionFailure() << "the sent packet did not come back";
    return testing::AssertionSuccess();
}

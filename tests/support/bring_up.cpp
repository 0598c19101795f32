/*
 * Checks that the driver survives a failure at each step of a scenario and still carries frames
 * afterwards. The sweep fails the first acquisition, then the second and so on, until a run ends
 * without meeting its fault, and then does the same with firmware commands. After each run the
 * device is torn down and must leave only what the module held before. The traffic check sends one
 * frame each way and names the first thing that went wrong.
 */
#include "tests/support/bring_up.h"

#include "sim/chip/chip.h"
#include "tests/support/frames.h"

sim::Board single_function(ChipKind chip)
{
    return board(chip).with_ports(1).nic_only();
}

unsigned ColdHost::sweep(const kernel::ModuleParameters& parameters, const std::function<void()>& prepare,
                         const std::function<void()>& scenario)
{
    // Both count from the same n: the first fails the nth acquisition, while the second lets n - 1
    // commands pass and fails the next.
    const std::function<void(unsigned)> ways_to_fail[] = {
        [&](unsigned n) { faults().fail_acquisition(n); },
        [&](unsigned n) { firmware().inject({.skip = int(n - 1), .status = sim::failed(FW_DETAIL_NONE)}); },
    };
    const auto unload = [&] {
        stop_driver();
        EXPECT_EQ(kernel().leaks(), "");
    };

    unsigned runs = 0;
    unsigned struck = 0;
    for (const auto& fail_nth : ways_to_fail) {
        // There is no upper limit. The loop ends when a fault no longer strikes or when a check
        // has failed, and struck grows only after a run whose fault did strike.
        for (unsigned n = 1; !testing::Test::HasFailure(); ++n, ++struck) {
            // Loading costs more than a run, so it is done only when the parameters' entries are used up.
            if (runs++ % max_functions == 0) {
                unload();
                EXPECT_EQ(kernel().load(module_path(), parameters), VMK_OK);
            }
            // Taken after loading, because what the module itself holds is not a leak of the run.
            const std::string held_by_module = kernel().leaks();
            log().clear();
            // Runs before the fault is armed, so its own calls are neither counted nor failed.
            prepare();
            fail_nth(n);
            scenario();

            // Has to be read before the faults are cleared. Clearing comes before the teardown, so
            // that a fault not yet used can't strike there.
            const std::string fault = firmware().faults_struck() != 0 ? "command" : faults().fired();
            faults().clear();
            firmware().clear_faults();
            EXPECT_EQ(device().tear_down(), VMK_OK);
            EXPECT_EQ(kernel().leaks(), held_by_module) << "fault " << n << " struck " << fault << "\n" << log().text();
            if (fault.empty())
                break;
        }
    }
    unload();
    return struck;
}

testing::AssertionResult carries_traffic(Host& host, uint8_t port)
{
    constexpr size_t frame_size = 100;
    const sim::Board& plugged = host.firmware().board();
    // Addressed to the port's own factory address, so the function has reason to accept the frame.
    const sim::Frame incoming = frames::raw_frame(frame_size, plugged.factory_mac(*plugged.find_function(port)));
    const sim::Frame outgoing = frames::raw_frame(frame_size);

    kernel::Uplink& uplink = host.uplink(port);
    if (!host.clock().run_until([&] { return uplink.link().state == VMK_LINK_STATE_UP; }, std::chrono::seconds{2}))
        return testing::AssertionFailure() << "the link is down";

    // Noted before sending, since the uplink may have completed packets from earlier traffic.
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

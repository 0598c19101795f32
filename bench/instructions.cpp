// Instructions for each packet, as callgrind counts them. Everything that runs inside the module's file counts, on
// whichever thread: the transmit call, the interrupt routines, the netpoll, and platform accessors that are inline.
#include "bench/callgrind.h"
#include "bench/figures.h"
#include "bench/traffic.h"
#include "platform/kernel/machine.h"

#include <cmath>
#include <valgrind/callgrind.h>

namespace {

constexpr double rx_limit = 150;
constexpr double tx_limit = 250;

constexpr uint8_t transports[] = {frames::udp, frames::tcp};

// After these, every batch is followed by a refill.
constexpr unsigned warm_up_batches = 2;
constexpr unsigned counted_batches = 32;
constexpr unsigned counted_packets = counted_batches * batch_size;

// The interrupt is held back until the batch is whole, as the chip's interrupt delay would hold it.
void move_batches(BusyNic& nic, Direction direction, const Flow& flow, unsigned batches)
{
    for (unsigned i = 0; i < batches; ++i) {
        kernel::machine().interrupts.set_masked(true);
        nic.offer_batch(direction, flow);
        kernel::machine().interrupts.set_masked(false);
        nic.clock().run_until_idle();
    }
}

// Has callgrind write its next profile.
void count_batches(BusyNic& nic, Direction direction, const Flow& flow)
{
    move_batches(nic, direction, flow, warm_up_batches);
    const uint64_t before = nic.packets_done(direction);
    CALLGRIND_ZERO_STATS;
    move_batches(nic, direction, flow, counted_batches);
    CALLGRIND_DUMP_STATS;
    EXPECT_EQ(nic.packets_done(direction) - before, counted_packets);
}

// Each line that starts with a digit holds a position and its cost. The one after a "calls=" line holds the callee's.
uint64_t instructions_in_module(const std::vector<std::string>& profile)
{
    uint64_t sum = 0;
    bool in_module = false, after_call = false;
    for (const std::string& line : profile) {
        if (line.starts_with("ob="))
            in_module = line.ends_with("/nrvnet.so");
        else if (in_module && !after_call && std::isdigit(line[0]))
            sum += std::stoull(line.substr(line.find(' ')));
        after_call = line.starts_with("calls=");
    }
    return sum;
}

} // namespace

void run_counted_traffic()
{
    for (const ChipKind chip : sim::every_chip) {
        BusyNic nic{chip};
        CALLGRIND_START_INSTRUMENTATION;
        for (const Direction direction : both_directions)
            for (const uint8_t transport : transports)
                count_batches(nic, direction, nic.default_flow(transport));
        CALLGRIND_STOP_INSTRUMENTATION;
    }
}

// Each figure is that of the chip and the transport which need the most.
Figures instruction_figures()
{
    const FileTree files;
    EXPECT_TRUE(run_callgrind(files, traffic_option));

    Figures figures{{"rx_instructions_per_packet", 0, 1, rx_limit}, {"tx_instructions_per_packet", 0, 1, tx_limit}};
    unsigned profile = 0;
    std::puts("\nInstructions per packet   rx UDP   rx TCP   tx UDP   tx TCP");
    for (const ChipKind chip : sim::every_chip) {
        std::printf("%-23s", std::string{sim::name_of(chip)}.c_str());
        for (Figure& direction : figures) {
            for ([[maybe_unused]] const uint8_t transport : transports) {
                const double count = instructions_in_module(files.lines("/profile." + std::to_string(++profile)));
                std::printf("%9.1f", count / counted_packets);
                direction.value = count == 0 ? NAN : std::max(direction.value, count / counted_packets);
            }
        }
        std::puts("");
    }
    return figures;
}

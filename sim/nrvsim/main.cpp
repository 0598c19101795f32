// nrvsim: the simulated host as a program of its own, for clients in other processes.
#include "platform/link/server.h"
#include "sim/firmware/iscsi/sessions.h"
#include "sim/host.h"
#include "sim/nrvsim/options.h"

#include <csignal>
#include <cstdio>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_bad_argument = 2;

// Must run before any thread starts, so that all inherit the mask.
sigset_t block_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void report_functions(sim::Host& host)
{
    for (kernel::Device* device : host.kernel().devices()) {
        const vmk_LinkStatus link = device->uplink().link();
        std::printf("%s at %s: link %s\n", device->uplink().name().c_str(), device->name().c_str(),
                    link.state == VMK_LINK_STATE_UP ? "up" : "down");
    }
    for (const sim::IscsiDriver::Function& function : host.iscsi_driver().functions)
        std::printf("%s at %s\n", function.vmhba.c_str(), function.pci_name.c_str());
}

void serve(sim::Host& host, const std::string& root, const sigset_t& stop_signals)
{
    const mgmt_link::Server server(root + mgmt_link::socket_path,
                                   [&](const mgmt_link::Call& call) { return host.call(call); });
    std::puts("ready");
    int signal = 0;
    sigwait(&stop_signals, &signal);
}

int run(const nrvsim::Options& options)
{
    const sigset_t stop_signals = block_stop_signals();
    sim::Host host(options.boards, kernel::Time::real);
    host.kernel().log().echo(options.verbose);
    const auto targets = std::make_shared<sim::MemoryTargets>();
    targets->targets.assign(options.targets.begin(), options.targets.end());
    for (size_t adapter = 0; adapter < host.adapter_count(); ++adapter) {
        host.firmware(adapter).set_recording(false);
        host.firmware(adapter).topic<sim::IscsiSessions>().remote = targets;
    }
    host.lay_out_files(options.root);
    host.iscsi_driver().offer_interface();

    if (host.start_driver(options.module_path, options.parameters) != VMK_OK) {
        std::fprintf(stderr, "%snrvsim: the driver did not start\n",
                     options.verbose ? "" : host.kernel().log().text().c_str());
        return exit_failed;
    }
    report_functions(host);
    host.clock().outside([&] { serve(host, options.root, stop_signals); });

    if (const std::string leaks = host.kernel().shut_down(); !leaks.empty()) {
        std::fprintf(stderr, "nrvsim: the driver left these behind: %s\n", leaks.c_str());
        return exit_failed;
    }
    std::puts("unloaded, with nothing left behind");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const nrvsim::Options options = nrvsim::parse_options({argv + 1, argv + argc});
        if (!options.help)
            return run(options);
        std::fputs(nrvsim::usage, stdout);
        return 0;
    } catch (const nrvsim::BadArgument& error) {
        std::fprintf(stderr, "nrvsim: %s (see nrvsim --help)\n", error.what());
        return exit_bad_argument;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nrvsim: %s\n", error.what());
        return exit_failed;
    }
}

// nrvsim: the simulated host as a program of its own, for clients in other processes.
#include "platform/link/server.h"
#include "sim/firmware/iscsi/sessions.h"
#include "sim/host.h"
#include "sim/nrvsim/options.h"
#include "sim/nrvsim/requests.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int exit_failed = 1;
// A status of its own, so that a script can tell a wrong command line from a run that failed.
constexpr int exit_bad_argument = 2;

// Gives a descriptor at which they arrive. Must run before any thread starts, so that all inherit the mask.
int block_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked signals stay pending rather than ending the process, and are then read from the
    // descriptor.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int descriptor = signalfd(-1, &signals, SFD_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    return descriptor;
}

// Nothing once a stop signal has come, or the input has ended. A negative `input` is never read.
std::optional<std::string> next_request(int input, int stop_signals)
{
    pollfd sources[] = {{input, POLLIN}, {stop_signals, POLLIN}};
    std::string line;
    // The loop's last step appends the character just read, so a newline, which returns before it,
    // never becomes part of the line. Input that ends without a newline is dropped.
    for (char character = 0; poll(sources, std::size(sources), -1) > 0; line += character) {
        // The stop signal is looked at first, and so wins over input that is waiting.
        if (sources[1].revents != 0 || read(input, &character, 1) != 1)
            break;
        if (character == '\n')
            return line;
    }
    return std::nullopt;
}

// Serves management calls. Its end waits for those that are running, and must not hold the clock still meanwhile.
class Service {
public:
    Service(sim::Host& host, const std::string& root) : clock_(host.clock())
    {
        server_.emplace(root + mgmt_link::socket_path,
                        [&host](const mgmt_link::Call& call) { return host.call(call); });
    }
    ~Service()
    {
        // The server is an optional so that it can be destroyed here, inside the call, and not
        // with the other members after the destructor's body.
        clock_.outside([this] { server_.reset(); });
    }

private:
    kernel::Clock& clock_;
    std::optional<mgmt_link::Server> server_;
};

void serve(sim::Host& host, const nrvsim::Options& options, int stop_signals)
{
    // Listens before the first "ready" is printed, so a client that waits for that word can
    // connect. It is destroyed on return, before run shuts the kernel down.
    const Service service(host, options.root);
    for (;;) {
        std::puts("ready");
        std::optional<std::string> request;
        // The wait may last forever, so it is spent outside the clock, as is the server's end.
        // Without --requests, only a stop signal ends it.
        host.clock().outside([&] { request = next_request(options.requests ? STDIN_FILENO : -1, stop_signals); });
        if (!request)
            return;
        nrvsim::carry_out(*request, host, options.root);
    }
}

int run(const nrvsim::Options& options)
{
    // Comes before the host and the server are made, so that none of their threads can exist yet.
    const int stop_signals = block_stop_signals();
    sim::Host host(options.boards, kernel::Time::real);
    host.kernel().log().echo(options.verbose);
    // One set of targets for all adapters, so each of them reaches the same targets.
    const auto targets = std::make_shared<sim::MemoryTargets>();
    targets->targets.assign(options.targets.begin(), options.targets.end());
    for (size_t adapter = 0; adapter < host.adapter_count(); ++adapter) {
        host.firmware(adapter).set_recording(false);
        host.firmware(adapter).topic<sim::IscsiSessions>().remote = targets;
        if (options.racing_login)
            sim::log_in_during_sized_list_reads(host.firmware(adapter));
    }
    host.lay_out_files(options.root);
    host.iscsi_driver().offer_interface();

    if (host.start_driver(options.module_path, options.parameters) != VMK_OK) {
        // With --verbose, the log has already gone to standard error, and is not repeated.
        std::fprintf(stderr, "%snrvsim: the driver did not start\n",
                     options.verbose ? "" : host.kernel().log().text().c_str());
        return exit_failed;
    }
    nrvsim::report_functions(host);
    serve(host, options, stop_signals);

    // An empty text means that the driver released everything. Anything else makes the run fail.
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
    // Into a pipe, output would otherwise be held back until a buffer is full, and a client would
    // wait in vain for "ready".
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const nrvsim::Options options = nrvsim::parse_options({argv + 1, argv + argc});
        if (!options.help)
            return run(options);
        std::fputs(nrvsim::usage, stdout);
        return 0;
    } catch (const nrvsim::BadArgument& error) {
        // Must stand before the handler of std::exception, which would catch this type too.
        std::fprintf(stderr, "nrvsim: %s (see nrvsim --help)\n", error.what());
        return exit_bad_argument;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nrvsim: %s\n", error.what());
        return exit_failed;
    }
}

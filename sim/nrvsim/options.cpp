/*
 * Turns the command line of nrvsim into Options. One pass over the arguments, from left to right,
 * collects flags, boards, targets and module parameters, and a last step fills in what was not
 * given. Order matters for --chap, which changes the target before it. Whatever the user got wrong
 * is thrown as BadArgument, with a text that is fit to print.
 */
#include "sim/nrvsim/options.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nrvsim {

// Printed as it stands, with its line breaks and the backslash of the example. The options are
// matched in parse_options and the requests in carry_out, so a change there needs one here.
const char* const usage = R"(usage: nrvsim [OPTION]... [BOARD]... [PARAMETER=VALUE]...

Runs the nrvnet module on a simulated host until SIGINT or SIGTERM, and serves
management calls to programs that are started with the same NRV_HOST_ROOT.

  BOARD            tidewell2, tidewell3, korrin or orvale; one adapter each (default: orvale)
  PARAMETER=VALUE  a module parameter, such as RSS=4,4; max_vfs also turns SR-IOV on in the boards
  --root FOLDER    the host's "/" (default: $NRV_HOST_ROOT)
  --module FILE    the driver module (default: ../lib/nrvnet.so from this program)
  --target NAME@IP[,IP]...
                   an iSCSI target with two LUNs in memory, and a portal at port 3260 of
                   each address, which also answers SendTargets; may be repeated
  --chap NAME:FILE the target given last admits only an initiator that presents this name,
                   and the secret on the file's first line
  --racing-login   another initiator logs in between each probe of a session list's length and
                   the read of the list, and out again after it, as a test of that race needs
  --requests       take requests from standard input, one a line, and stop at its end
  --verbose        copy the kernel's log to standard error
  --help           show this text

All adapters are on one storage network, which holds the targets. For example:
  nrvsim --target iqn.2020-01.com.example:disk@192.0.2.10,192.0.2.11 \
         --target iqn.2020-01.com.example:vault@192.0.2.10 --chap host:secret.txt

The answer to a request ends with the line "ready". One that fails stops the host.
  frames           send and receive frames on every uplink, and count the intact ones
  error            halt the first Korrin port, and show the log of its recovery
  image            write newer firmware for the first adapter to the host's /tmp/firmware.ufi
  reboot           unload the driver, restart the adapters, and load it again
  refuse F N       the first adapter refuses the command that its PCI function F receives after N
                   others, as a firmware that fails it would
  refused          say whether that refusal has struck, and drop it
  sessions         list the first adapter's iSCSI sessions and persistent logins
  close sessions   close every session of the first adapter, as its restart would, keeping the
                   persistent logins closed
)";

namespace {

constexpr size_t most_adapters = 16;
constexpr unsigned luns_of_a_target = 2;
constexpr uint16_t vfs_of_each_function = 32;

// The name must match exactly, in lower or upper case as name_of gives it.
sim::Board board_named(const std::string& name)
{
    for (const ChipKind chip : sim::every_chip)
        if (sim::name_of(chip) == name)
            return sim::board(chip);
    throw BadArgument("there is no board '" + name + "'");
}

sim::MemoryTarget target_described(const std::string& text)
{
    // The last '@' divides the text, so the name may hold others. An empty name is refused.
    const size_t at = text.rfind('@');
    if (at == 0 || at == std::string::npos)
        throw BadArgument("a target is given as NAME@IP, not as '" + text + "'");
    sim::MemoryTarget target{.name = text.substr(0, at), .luns = sim::numbered_luns(luns_of_a_target)};
    std::istringstream addresses(text.substr(at + 1) + ",");
    try {
        for (std::string address; std::getline(addresses, address, ',');)
            target.portals.push_back({{sim::Ip(address)}, static_cast<uint16_t>(target.portals.size() + 1)});
    } catch (const std::invalid_argument& error) {
        // Passed on as BadArgument, so that main exits with the status for a wrong command line.
        throw BadArgument(error.what());
    }
    return target;
}

// The file follows the last colon, since the name is often an iSCSI name. The secret itself stays off the command line,
// which any user can see.
void demand_chap(std::vector<sim::MemoryTarget>& targets, const std::string& text)
{
    // "iqn.2020-01.com.example:host:secret.txt" gives the name "iqn.2020-01.com.example:host" and
    // the file "secret.txt". The file's path can therefore hold no colon.
    const size_t colon = text.rfind(':');
    if (targets.empty() || colon == 0 || colon == std::string::npos || colon + 1 == text.size())
        throw BadArgument("--chap follows a --target, and is given NAME:FILE");
    std::ifstream file(text.substr(colon + 1));
    std::string secret;
    // Takes the first line without its newline, and ignores the rest of the file.
    if (!std::getline(file, secret) || secret.empty())
        throw BadArgument("the file of --chap cannot be read, or holds no secret");
    // A second --chap after the same target replaces the first.
    targets.back().demands.chap = {.name = text.substr(0, colon), .secret = secret};
}

void complete(Options& options)
{
    // The command line wins over the environment. A variable that is set but empty counts as not
    // given.
    if (const char* root = std::getenv("NRV_HOST_ROOT"); root && options.root.empty())
        options.root = root;
    if (options.root.empty())
        throw BadArgument("name the host's folder with --root or NRV_HOST_ROOT");
    if (options.boards.size() > most_adapters)
        throw BadArgument("a host holds at most " + std::to_string(most_adapters) + " adapters");
    if (options.boards.empty())
        options.boards.push_back(sim::board(ChipKind::orvale));
    // Has to follow the default board above, so that this one gets its VFs too. Only the
    // parameter's name is looked at, not its value.
    if (std::ranges::any_of(options.parameters, [](const std::string& given) { return given.starts_with("max_vfs="); }))
        for (sim::Board& board : options.boards)
            board.max_vfs = vfs_of_each_function;
    // Found from the program's own place, not from the current folder: /opt/sim/bin/nrvsim loads
    // /opt/sim/bin/../lib/nrvnet.so.
    if (options.module_path.empty())
        options.module_path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../lib/nrvnet.so";
}

} // namespace

Options parse_options(std::span<char* const> arguments)
{
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = arguments[i];
        // Moves the loop's own index on, so the value is not read again as an argument. The next
        // argument is taken whatever it looks like, even if it starts with a dash.
        const auto value = [&] {
            if (++i == arguments.size())
                throw BadArgument(argument + " needs a value");
            return arguments[i];
        };

        // Returns at once and without complete, so help is shown even where no root folder is
        // named. A mistake before it is still reported.
        if (argument == "--help")
            return {.help = true};
        // Among the tests below, the one for a leading dash comes before the one for '='.
        // "--root=/x" is thus refused as an unknown option, and not handed to the driver as a
        // parameter.
        if (argument == "--verbose")
            options.verbose = true;
        else if (argument == "--racing-login")
            options.racing_login = true;
        else if (argument == "--requests")
            options.requests = true;
        else if (argument == "--root")
            options.root = value();
        else if (argument == "--module")
            options.module_path = value();
        else if (argument == "--target")
            options.targets.push_back(target_described(value()));
        else if (argument == "--chap")
            demand_chap(options.targets, value());
        else if (argument.starts_with('-'))
            throw BadArgument("there is no option '" + argument + "'");
        else if (argument.find('=') != std::string::npos)
            options.parameters.push_back(argument);
        else
            options.boards.push_back(board_named(argument));
    }
    // Only after the last argument is it known what is missing.
    complete(options);
    return options;
}

} // namespace nrvsim

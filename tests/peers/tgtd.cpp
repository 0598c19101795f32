/*
 * Starts a tgtd inside the test's own network namespace and drives it with tgtadm, which finds
 * this daemon by the control socket path in the environment. The constructor goes in a fixed
 * order: addresses first, then the daemon, then a wait until it answers, and last the IPv6 portal,
 * which needs a daemon that answers. Targets take their ids from a counter that every added target
 * raises.
 */
#include "tests/peers/tgtd.h"

Tgtd::Tgtd()
{
    network.run(std::string("ip address add dev lo ") + address);
    // With nodad the address can be used at once, with no duplicate address detection to wait for.
    network.run(std::string("ip address add dev lo nodad ") + ipv6_address);

    // setpriv ends the daemon should the test crash.
    const NetworkNamespace::Visit inside{network};
    daemon_.emplace(network.files,
                    std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", "env", control_socket(), "tgtd",
                                             "--foreground", "--iscsi", std::string("portal=") + address + ":" + port});
    // Without the check for an installed tgtd, a machine that lacks it would loop here for ever.
    network.run("command -v tgtd && until " + control_socket() +
                " tgtadm --mode system --op show; do sleep 0.02; done");
    admin(std::string("--mode portal --op new --param portal=[") + ipv6_address + "]:" + port);
}

std::string Tgtd::control_socket() const
{
    return "TGT_IPC_SOCKET=" + network.files.root() + "/control";
}

std::string Tgtd::admin(const std::string& arguments) const
{
    return network.run(control_socket() + " tgtadm --lld iscsi " + arguments);
}

unsigned Tgtd::add_target(const std::string& name)
{
    // The counter rises before use, so the first target has id 1.
    const std::string target = "--mode target --tid " + std::to_string(++targets_);
    admin(target + " --op new --targetname " + name);
    admin(target + " --op bind --initiator-address ALL");
    return targets_;
}

void Tgtd::crash()
{
    daemon_.reset();
}

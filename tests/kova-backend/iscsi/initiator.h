// The fixture of the tests for login options, discovery and the erase: an open library on a host whose iSCSI functions
// can reach the remote targets.
#pragma once

#include "tests/support/iscsi.h"

#include <gmock/gmock.h>

// Gives each test a simulated host with an open library on it, and short calls for the commands
// and properties that the tests use again and again. The helpers hand back results without judging
// them, so a test can expect a failure as easily as a success. The constants spell out the paths
// and record fields that the tests compare with.
inline constexpr char initiator_file_path[] = "/scratch/config/NVQ/kova/intr_logopts.txt";
inline constexpr char portal_file_path[] = "/scratch/config/NVQ/kova/savestp.txt";

inline const std::string initiator_options = logical_hba + "/InitiatorLoginOptions";
inline const std::string discovery_group = logical_hba + "/Discovery";
inline const std::string portal0 = discovery_group + "/SendTargetPortal0";

// Portal and target records both begin with these three fields, which tell whose record it is.
inline constexpr char first_key[] = "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,";
// The twelve fields that end a portal's record while the initiator's options are at their
// defaults; four of them are empty.
inline constexpr char default_option_fields[] = "Yes,Yes,None,None,None,,,,,Prohibited,Prohibited,Prohibited";

inline const sim::Credentials array_credentials{"array", "hidden-of-array"};

class InitiatorTest : public testing::Test {
protected:
    explicit InitiatorTest(const std::vector<sim::Board>& boards = {board(ChipKind::orvale)})
        : host(boards), library(prepared(host))
    {
        // Drops what opening the library sent, so that sent() counts only the test's own requests.
        host.firmware().forget_received();
    }

    // The port is text, so that a test can pass hexadecimal or malformed numbers.
    Result add_portal(const std::string& address, const std::string& port = "3260",
                      const std::string& hba = logical_hba) const
    {
        return library.run(hba + "/Discovery/AddSendTargetPortal", {{"IPAddress", address}, {"PortNumber", port}});
    }

    // One-way CHAP with array_credentials, on any option group.
    Result require_chap(const std::string& options) const
    {
        return library.run(options + "/Authentication/ConfigureCHAP", {{"AuthenticationMethod", "One-Way CHAP"},
                                                                       {"TargetCHAPName", array_credentials.name},
                                                                       {"TargetSecret", array_credentials.secret},
                                                                       {"CHAPParam", "Required"}});
    }

    // One property of every instance of a class.
    std::vector<std::string> values(const std::string& group, const std::string& class_name,
                                    const std::string& property) const
    {
        // Keeps the order of the instances, and stays empty if there are none.
        std::vector<std::string> found;
        for (const std::string& instance : library.instances(group, class_name))
            found.push_back(library.get(instance + "/" + property));
        return found;
    }

    std::vector<std::string> target_names() const { return values(logical_hba, "Target", "TargetISCSIName"); }
    size_t sent(Opcode opcode) { return host.firmware().received(opcode).size(); }

    // Must be declared before the library, which is built from it and has to be destroyed first.
    Host host;
    Library library;

private:
    static Host& prepared(Host& host)
    {
        // Runs while the library member is being initialized, so the log level and the remote
        // targets are in place before the library opens.
        host.set_library_log_level(6);
        remote_targets(host);
        return host;
    }
};

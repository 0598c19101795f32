// How an iSCSI function finds targets: SendTargets, iSNS and its parameters, and the list of the targets that it knows.
#pragma once

#include "sim/firmware/iscsi/sessions.h"
#include "wire/iscsi_discovery.h"

namespace sim {

class IscsiDiscovery : public Topic {
public:
    struct Function {
        DISCOVERY_PARAMS parameters{};
        std::vector<TargetListing> from_isns;    // as of the last listing with discovery
        std::vector<TargetListing> send_targets; // the last answer, whole
        std::vector<std::string> names_by_id;    // of every target that was ever listed
    };

    explicit IscsiDiscovery(Firmware& firmware);

    void reboot() override;

    Function& of(uint8_t function) { return functions_[function]; }

    // The iSNS servers on the network. One that is not here is still stored, but the write reports it unreachable.
    std::map<Portal, std::vector<TargetListing>> isns_servers;
    std::optional<Portal> isns_server_from_dhcp;

private:
    Status get_parameters(Command& command);
    Status set_parameters(Command& command);
    Status send_targets(Command& command);
    Status retrieve_targets(Command& command);
    Status list_targets(Command& command);
    Status report_target(Command& command);

    void query_isns(Function& function) const;
    std::vector<TargetListing> known_targets(uint8_t function, std::optional<std::string_view> only = {});

    IscsiSessions& sessions_;
    PerFunction<Function> functions_;
};

} // namespace sim

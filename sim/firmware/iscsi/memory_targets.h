// Targets that live in memory. They check CHAP and digests, redirect, and hold logical units.
#pragma once

#include "sim/firmware/iscsi/credentials.h"
#include "sim/firmware/iscsi/memory_lun.h"

#include <list>
#include <mutex>

namespace sim {

enum class Digest { either, refused, required };

// What a target, or a portal's discovery service, asks of a login.
struct Demands {
    std::optional<Credentials> chap;   // the initiator must present these: its TargetCHAPName and TargetSecret
    std::optional<Credentials> mutual; // what it answers a challenge with: InitiatorCHAPName and InitiatorSecret
    Digest header_digest = Digest::either;
    Digest data_digest = Digest::either;
};

struct MemoryTarget {
    std::string name;
    std::string alias;
    std::vector<TaggedPortal> portals;
    Demands demands;
    std::optional<Portal> redirect_to;
    bool immediate_data = true;
    std::vector<MemoryLun> luns;
};

// A portal is reachable while a target has it or it has a discovery service. Set it up while no command runs.
class MemoryTargets : public RemoteTargets {
public:
    // Without an entry here, a portal asks nothing of a discovery login, and lists the targets that have it.
    struct DiscoveryService {
        Demands demands;
        std::optional<std::vector<TargetListing>> listing; // in place of those targets
    };

    MemoryTarget& add(MemoryTarget target) { return targets.emplace_back(std::move(target)); }
    MemoryTarget* find(std::string_view name);

    size_t open_links() const;

    LoginAnswer log_in(const LoginRequest& request) override;
    void log_out(uint32_t link) override;
    std::optional<std::vector<TargetListing>> discover(uint32_t link) override;
    std::optional<ScsiResult> run(uint32_t link, const ScsiCommand& command) override;

    std::list<MemoryTarget> targets;
    std::map<Portal, DiscoveryService> discovery;

private:
    std::vector<TargetListing> listed_at(const Portal& portal) const;
    LoginAnswer answer_login(const LoginRequest& request);

    mutable std::mutex mutex_;
    std::map<uint32_t, LoginRequest> links_;
    uint32_t next_link_ = 1;
};

} // namespace sim

// Real iSCSI targets, which the simulated firmware reaches over TCP through libiscsi.
//
// libiscsi sets the limits: there is no data digest, a secret ends at a zero byte, and only the first two bytes of a
// LUN are sent. A redirection is not followed.
#pragma once

#include "sim/firmware/iscsi/remote_targets.h"

#include <map>
#include <memory>
#include <mutex>

struct iscsi_context;

namespace sim {

class RealTargets : public RemoteTargets {
public:
    LoginAnswer log_in(const LoginRequest& request) override;
    void log_out(uint32_t link) override;
    std::optional<std::vector<TargetListing>> discover(uint32_t link) override;
    std::optional<ScsiResult> run(uint32_t link, const ScsiCommand& command) override;

private:
    using Connection = std::unique_ptr<iscsi_context, int (*)(iscsi_context*)>;

    std::mutex mutex_;
    std::map<uint32_t, Connection> links_;
    uint32_t next_link_ = 1;
};

} // namespace sim

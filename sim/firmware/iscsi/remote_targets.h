// All that the iSCSI firmware asks of the targets on its network. They may live in memory, or be real ones.
#pragma once

#include "sim/firmware/command.h"
#include "sim/firmware/iscsi/portal.h"
#include "wire/iscsi_login.h"

namespace sim {

using Isid = std::array<uint8_t, 6>;
using LunField = std::array<uint8_t, 8>;

struct TaggedPortal {
    Portal portal;
    uint16_t group_tag = 0;
};

// A target as a SendTargets answer or an iSNS server names it.
struct TargetListing {
    std::string name;
    std::vector<TaggedPortal> portals;
};

struct LoginRequest {
    Portal portal;
    std::string target_name; // empty for a discovery session
    std::string initiator_name;
    Isid isid{};
    MGMT_LOGIN_OPTIONS options{};
};

struct LoginAnswer {
    uint16_t refusal = FW_DETAIL_NONE; // the rest holds only without one
    uint32_t link = 0;                 // names the session in the calls that follow
    uint16_t tsih = 0;
    uint16_t group_tag = 0;
    std::string target_alias;
    std::optional<Portal> redirected_to;
    MGMT_LOGIN_OPTIONS negotiated{};
};

struct ScsiCommand {
    LunField lun{};
    std::array<uint8_t, 16> cdb{};
    std::span<const uint8_t> data_out;
    size_t data_in_length = 0;
};

inline constexpr uint8_t scsi_good = 0;
inline constexpr uint8_t scsi_check_condition = 2;

struct ScsiResult {
    uint8_t status = scsi_good;
    Bytes data;
    Bytes sense;
};

// Several adapters may share one, and call it from their own threads.
class RemoteTargets {
public:
    virtual ~RemoteTargets() = default;

    virtual LoginAnswer log_in(const LoginRequest& request) = 0;
    virtual void log_out(uint32_t link) = 0;

    // Neither has a result when the connection is lost.
    virtual std::optional<std::vector<TargetListing>> discover(uint32_t link) = 0;
    virtual std::optional<ScsiResult> run(uint32_t link, const ScsiCommand& command) = 0;
};

} // namespace sim

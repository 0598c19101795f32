// The SCSI commands that the firmware passes through a session to a target.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/ioctlinterface/payload.h"
#include "kova-backend/linux/address.h"
#include "kova_status.h"
#include "wire/iscsi_sessions.h"

#include <array>

// The eight bytes that name a unit, as REPORT LUNS lists them.
using LunBytes = std::array<uint8_t, 8>;

// A unit, and the session through which it is reached.
struct ScsiPath {
    Address to;
    uint32_t session_handle;
    std::optional<LunBytes> lun; // none for a command to the target itself
};

// The status is KOVA_STATUS_PASS_THRU_FAILED when the firmware did not carry the command, and KOVA_STATUS_FAILURE
// when the target refused it.
struct ScsiAnswer {
    KOVA_status_t status;
    Payload<SCSI_PASS_THRU_PARAMS> payload;

    ByteView data() const { return clip(payload.bytes(), offsetof(SCSI_PASS_THRU_PARAMS, response.data_buffer)); }
};

inline constexpr size_t max_luns_per_session = 255;
inline constexpr size_t write_block_size = 512;
inline constexpr int32_t max_blocks_per_write = 127; // more do not fit one firmware command

// The target's whole list, and the units of such an answer that get a group.
ScsiAnswer FetchReportLUNData(const ScsiPath& path);
CountedList<LunBytes> reported_luns(const ScsiAnswer& answer);

// These set the last status when the firmware did not carry the command.
enum class CapacityForm { ten_byte, sixteen_byte };
ScsiAnswer FetchReadCapacityData(const ScsiPath& path, CapacityForm form);
ScsiAnswer FetchScsiInquiryData(const ScsiPath& path);
ScsiAnswer FetchLSNInquiryData(const ScsiPath& path);
// Writes zeros.
KOVA_status_t IssueSCSIReadWrite(const ScsiPath& path, uint32_t first_block, uint16_t block_count);

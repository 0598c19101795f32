// The LUN groups of a target.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/scsi.h"
#include "kova/model.h"

// What a scan that could not ask some session leaves as the last status, though it succeeds.
inline constexpr Reason some_sessions_failed{
    KOVA_STATUS_PASS_THRU_FAILED,
    "Failed to get LUN info for some sessions. Please check kova2d.log for the actual sessions failed."};

// Builds the target's LUNs anew from its open sessions, and sets no last status. Gives KOVA_STATUS_SESSION_NOT_FOUND
// without any session, and KOVA_STATUS_PASS_THRU_FAILED when some session could not be asked. It fails when the status
// of some session cannot be read, with the reason that the read left, after it has scanned the others.
KOVA_status_t get_all_luns(node* target, const Origin& origin);

// The same on behalf of the target's ReScanLUNS command, with empty parameters.
KOVA_status_t rescan_luns(node* target);

// The bytes by which commands name a LUN group's unit. Only the first level of its address is kept.
LunBytes lun_address(const node* lun);

// The same bytes in reverse, which LUNNumber spells out.
LunBytes lun_number(const node* lun);

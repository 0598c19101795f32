// SendTargets portals: the groups below Discovery, and their lines in the portal record file.
#pragma once

#include "kova-backend/backend/common/iscsi_records.h"

inline constexpr char send_target_portal_class[] = "SendTargetPortal";

// The key of a portal's record. There is none when its address or port cannot be read.
std::optional<RecordLine> send_target_portal_key(node* portal);

// Builds the portal of a record, as if the client had added it. A failure leaves nothing behind, and is logged in the
// caller's name.
node* build_send_target_portal(const char* caller, node* discovery, const RecordLine& record);

// Succeeds when the file has a record with this key.
KOVA_status_t KOVA_sync_stp_with_file(const RecordLine& key);

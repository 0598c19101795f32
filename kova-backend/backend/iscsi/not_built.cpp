// Failing stand-ins for what discovery and re-authentication call, until it is built.
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/login.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"

// clang-format off
#define STEP(signature) [[gnu::weak]] KOVA_status_t signature { return KOVA_STATUS_FAILURE; }
STEP(clear_boot_session(node*, const char*))
STEP(KOVA_add_boottarget_tlv(node*, BootPriority, uint8_t))
STEP(KOVA_esx_login(node*, LOGIN_TARGET_PARAMS&, const TargetLogin*))
STEP(rescan_luns(node*))
STEP(make_session_persistent(node*, const LoginKey&, const MGMT_LOGIN_OPTIONS*, bool, uint32_t))
STEP(delete_persistent(node*, const char*, const LoginKey&, SessionRecord))
STEP(get_all_sessions(node*, node*))
STEP(KOVA_remove_entry_from_file(const RecordFile&, const RecordLine&))
STEP(KOVA_add_target_into_file(node*, const char*, const char*, const char*, node*, const char*))
STEP(KOVA_sync_targets_with_file(node*))
STEP(add_target_from_file(node*))
STEP(get_all_targets(node*, bool))
[[gnu::weak]] bool KOVA_check_for_duplicate_tgt(const RecordFile&, const RecordLine&) { return false; }
[[gnu::weak]] bool is_ipv6_text(std::string_view) { return false; }
[[gnu::weak]] IP_ADDRESS_FORMAT portal_address_record(std::string_view) { return {}; }

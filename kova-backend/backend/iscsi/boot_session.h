// Boot sessions: the firmware's mark on a session, and the boot target that Orvale keeps in flash for it.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/boot_region.h"
#include "kova/model.h"

#include <optional>

inline constexpr Reason boot_priority_taken{KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS,
                                            "Given Boot target type already exists."};
inline constexpr Reason cannot_add_boot_tlv{
    KOVA_STATUS_ADD_BOOT_TLV_FAILED,
    "Target Login succeeded, but failed to add the iSCSI Boot Target TLV in the iSCSI Region in firmware."};

// Any text but "Primary" and "Secondary" is no priority.
BootPriority boot_priority_of(std::string_view text);

// Sets or clears the firmware's mark, for "True" or "False". `session_flags` are those of the session's record.
KOVA_status_t KOVA_configure_boot_target(node* session, uint32_t session_flags, std::string_view value);

// What clearing a boot session's mark took from it, for a change that fails later to give back.
struct ClearedBootMark {
    bool cleared = false;
    std::optional<BootPlace> flash; // on Orvale, where its boot target stood
};

// Clears the mark and, on Orvale, takes the boot target out of the flash. It logs in the name of its caller. When the
// flash cannot follow, the mark is given back and it fails.
KOVA_status_t clear_boot_session(node* session, const char* caller);
KOVA_status_t clear_boot_session(node* session, const char* caller, ClearedBootMark& cleared);

// Gives a session, or the one registered again in its place, back what clear_boot_session took: the mark and, on
// Orvale, its boot target in flash with the priority and number that it had. The last status stays as it was.
KOVA_status_t give_boot_mark_back(node* session, const ClearedBootMark& cleared);

// Gives KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS, and no last status, when some target's first session has the priority.
KOVA_status_t KOVA_check_boot_target_priority(node* logical_hba, BootPriority priority);

// The number of targets whose first session is a boot session. There is none when one of them cannot be read.
std::optional<uint8_t> KOVA_check_boot_target_num(node* logical_hba);

// Whether a Session's iSCSIBoot, read from the firmware, is "True". There is no answer when the read fails.
std::optional<bool> read_boot_mark(node* session);

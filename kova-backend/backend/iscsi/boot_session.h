// Boot sessions: the firmware's mark on a session, and the boot target that Orvale keeps in flash for it.
#pragma once

#include "kova-backend/backend/common/addressing.h"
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

// Clears the mark and, on Orvale, takes the boot target out of the flash. It logs in the name of its caller.
KOVA_status_t clear_boot_session(node* session, const char* caller);

// Gives KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS, and no last status, when some target's first session has the priority.
KOVA_status_t KOVA_check_boot_target_priority(node* logical_hba, BootPriority priority);

// The number of targets whose first session is a boot session. There is none when one of them cannot be read.
std::optional<uint8_t> KOVA_check_boot_target_num(node* logical_hba);

// Whether a Session's iSCSIBoot, read from the firmware, is "True". There is no answer when the read fails.
std::optional<bool> read_boot_mark(node* session);

// A boot session's mark and its boot target in flash, as a change that registers the session again takes them away
// first and, when it fails, gives them back.
struct BootRelease {
    Address to{};
    uint32_t session_handle = 0;
    ChipType chip = chip_undetermined;
    MGMT_SESSION_INFO record{}; // from before the mark was cleared
    bool unmarked = false;
    std::optional<BootPlace> place; // where the boot target stood in flash, once it was taken out
};

// What releasing a boot session takes, read from the firmware; nothing is changed. It logs in the name of its caller.
std::optional<BootRelease> read_boot_release(node* session, const char* caller);

// Clears the mark and, on Orvale, takes the boot target out of the flash, as clear_boot_session does.
KOVA_status_t release_boot(BootRelease& release, const char* caller);

// Gives the session, as the model shows it once more, what was released: the mark, and the boot target with its
// priority and number.
KOVA_status_t give_boot_back(node* session, const BootRelease& release);

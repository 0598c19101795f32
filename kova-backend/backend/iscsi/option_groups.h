// The configured login options of the initiator, of a SendTargets portal and of a target. Their only store is the
// owner's line in a record file: every read reloads all twelve from there, and every write changes that line.
#pragma once

#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/common/values.h"

#include <span>

using OptionValues = std::initializer_list<NamedValue>;

inline constexpr Reason options_not_recorded{
    KOVA_STATUS_CANNOT_SET, "Failed to save the login options. Please check kova2d.log file for more information."};

// Stores options, named in any case, in the record of the owner of an option group: all of them or none. The cached
// values are not touched.
KOVA_status_t store_login_options(node* option_group, OptionValues values);

// Stores options as the above does, and has the firmware take them: a target's persistent logins are registered again,
// and their records change with the target's; the other owners have nothing in the firmware. `stored` tells whether the
// records took the change.
KOVA_status_t change_login_options(node* option_group, OptionValues values, bool& stored);

// A target's first target record as a change of these options would leave it: none when the change would leave no
// record changed. Fails when the target's name or the records cannot be read.
KOVA_status_t target_record_with(node* target, OptionValues values, std::optional<RecordLine>& changed);

// Stores a target's options, and puts these session records in place of those of their logins, in one rewrite. A
// login's key alone among them (its first fields up to the initiator name) removes that login's record.
KOVA_status_t store_target_login_options(node* target, OptionValues values,
                                         std::span<const RecordLine> session_records);

// While it lives, the target's login options read as `record` holds them, and not as its record file does: a change
// reads what it will record before anything is recorded.
class StagedLoginOptions {
public:
    StagedLoginOptions(node* target, const RecordLine& record);
    StagedLoginOptions(const StagedLoginOptions&) = delete;
    ~StagedLoginOptions();

private:
    node* previous_target_;
    const RecordLine* previous_record_;
};

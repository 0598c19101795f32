// The configured login options of the initiator, of a SendTargets portal and of a target. Their only store is the
// owner's line in a record file: every read reloads all twelve from there, and every write changes that line.
#pragma once

#include "kova-backend/backend/common/values.h"

using OptionValues = std::initializer_list<NamedValue>;

// Stores options, named in any case, in the record of the owner of an option group: all of them or none. The cached
// values are not touched.
KOVA_status_t store_login_options(node* option_group, OptionValues values);

// Follows a change. A target's persistent logins are registered again; the other owners have nothing in the firmware.
KOVA_status_t apply_login_options(node* option_group);

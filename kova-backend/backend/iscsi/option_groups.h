// The configured login options of the initiator, of a SendTargets portal and of a target. Their only store is the
// owner's line in a record file: every read reloads all twelve from there, and every write changes that line.
#pragma once

#include "kova/model.h"

// Stores one option, named in any case, in the record of the owner of an option group. The cached value is not touched.
KOVA_status_t store_login_option(node* option_group, std::string_view name, std::string_view value);

// Follows a change. A target's persistent logins are registered again; the other owners have nothing in the firmware.
KOVA_status_t apply_login_options(node* option_group);

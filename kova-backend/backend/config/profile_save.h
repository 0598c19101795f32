// Saving a profile, and the other changes that concern a whole adapter.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/linux/address.h"
#include "kova/model.h"
#include "wire/flash.h"

// An adapter without profiles has none to save or choose.
inline constexpr Reason command_unsupported{KOVA_STATUS_CMD_NOT_SUPPORTED,
                                            "Performed command is not supported on given adapter."};

enum class LinkConfigs { build, keep };

// Refreshes the active and the configured link configuration's id.
KOVA_status_t KOVA_get_link_reconfig_details(node* adapter, LinkConfigs instances);

// Gives the command's own status.
KOVA_status_t erase_flash_area(const Address& to, MGMT_FLASHROM_OPTYPE area);

enum class FirstFunctions { reset, skip };

// Corvel's servers give the functions addresses of their own. This puts the factory's MAC addresses back and erases the
// WWNs; the result is that of the erase.
KOVA_status_t reset_virtual_addresses(node* adapter, FirstFunctions first);

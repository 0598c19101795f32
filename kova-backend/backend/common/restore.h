// Brings the persisted iSCSI settings back into a model that has just been built.
#pragma once

#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/linux/address.h"

// Builds the logical HBA of every iSCSI function and restores it. Fails where the walk ends early, which it does at the
// first adapter without an iSCSI function.
KOVA_status_t KOVA_set_lhba_prop();

// Each restores a logical HBA from one file. One without a record of its login options is given the defaults.
KOVA_status_t KOVA_set_ini_loginopts_prop(node* logical_hba);
// The target records' persistent logins are registered again where the firmware lost them, unless they are stale.
KOVA_status_t KOVA_set_target_loginopts_prop(node* logical_hba, RecordedLogins recorded = RecordedLogins::current);
KOVA_status_t KOVA_set_stp_loginopts_prop(node* logical_hba);

// Marks the adapter's iSCSI configuration as the one that the record files describe.
KOVA_status_t KOVA_set_config_signature(const Address& adapter);

// The initiator of a logical HBA: its iSCSI name and alias, which the adapter keeps, and whether it is enabled.
#pragma once

#include "kova/model.h"

#include <optional>

// Each asks the adapter, for the logical HBA at or above a node.
std::optional<Value> read_initiator_name(node* n);
std::optional<Value> read_initiator_alias(node* n);

// The same name as the model last read it, without a command; empty before the first read.
const char* shown_initiator_name(node* n);

// For one of the logical HBAs that stand beside a function's group. `name` holds iscsi_name_size bytes.
KOVA_status_t get_initiator_name(node* group, char* name, int logical_hba);

// Fails, and tells the client why, when the logical HBA at or above a node is not enabled.
KOVA_status_t check_iscsi_enabled(node* n);

// SR-IOV as enumeration meets it: the virtual functions of a NIC function, and finding that the host has been given
// one.
#pragma once

#include "kova/model.h"

#include <optional>

enum class VfGroups { count_only, build };

// The number of virtual functions that the driver reports. With VfGroups::build each gets a NICLogicalHBA.
std::optional<int> KOVA_Get_VF_Info(node* nic_function, VfGroups groups);

// Builds the groups, and keeps their number in the NIC port table.
void KOVA_get_nic_logicalhba(node* nic_function);

// Sends a command that firmware refuses to a virtual function, and sets vm_flag on that refusal. Fails when the command
// does.
KOVA_status_t KOVA_check_for_vm(node* nic_function);

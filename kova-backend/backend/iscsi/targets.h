// The Target and TargetPortal groups of a logical HBA.
#pragma once

#include "kova/model.h"

enum TargetType { target_static, target_discovered };

// Null also when a target of that name exists.
node* setup_target(node* logical_hba, const char* name, const Origin& origin, TargetType type);

node* setup_portal(node* target, const char* address, const char* port, const char* group_tag,
                   const Origin& origin = {});

// The extended time-out that a target shows while it has no session. There is none when the firmware does not answer.
std::optional<Value> default_eto(node* logical_hba);

// The name is compared in any case.
node* find_target(node* logical_hba, const char* name);

// An empty address or port matches any.
node* find_target_portal(node* target, const char* address, const char* port);

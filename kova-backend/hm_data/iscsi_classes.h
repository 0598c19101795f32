// The builders of the iSCSI classes. Each makes one instance under `parent`, as build_instance does.
#pragma once

#include "kova/model.h"

// Under a controller.
node* initialize_iSCSIPhysicalHBA(node* parent, const Origin& origin = {});

// Under a function's RouteTable, ARPTable and iSNS groups.
node* initialize_RouteTableEntry(node* parent, const Origin& origin = {});
node* initialize_ARPTableEntry(node* parent, const Origin& origin = {});
node* initialize_iSNSServer(node* parent, const Origin& origin = {});

// Under a function.
node* initialize_LogicalHBA(node* parent, const Origin& origin = {});

// Under an initiator port's Discovery group.
node* initialize_SendTargetPortal(node* parent, const Origin& origin = {});

// Under an initiator port.
node* initialize_Target(node* parent, const Origin& origin = {});

// How many Session groups a target has room for. The firmware may hold more logins of a target than that.
inline constexpr uint16_t max_sessions_shown = 64;

// Under a target.
node* initialize_TargetPortal(node* parent, const Origin& origin = {});
node* initialize_Session(node* parent, const Origin& origin = {});
node* initialize_LUN(node* parent, const Origin& origin = {});

// Under a session.
node* initialize_Connection(node* parent, const Origin& origin = {});

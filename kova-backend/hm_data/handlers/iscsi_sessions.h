// The handlers of sessions, connections and the iSCSI statistics.
#pragma once

#include "kova/model.h"

property_function handle_NodeAttr_properties;
property_function handle_intrInstStat_properties;
property_function handle_intrLoginStat_properties;
property_function handle_TargetAlias;
property_function handle_SsnAttr_properties;
property_function handle_session_properties;
property_function handle_connection_properties;

group_function group_Target;
group_function group_Session;

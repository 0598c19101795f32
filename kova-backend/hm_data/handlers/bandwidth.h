// The handlers of vNICs, bandwidth caps and the logical link.
#pragma once

#include "kova/model.h"

property_function handle_nic_logical_link_status;
property_function handle_nic_bandwidth_softcap;
property_function handle_nic_vnic_name_props;
property_function handle_nic_vnic_stats;

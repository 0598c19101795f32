// The handlers of an iSCSI function as a part of its adapter: link, vNIC, QoS, MAC address, PCI and erase.
#pragma once

#include "kova/model.h"

property_function handle_iscsi_vnic_name_props;
property_function handle_iscsi_vnic_stats;
property_function handle_portspeed;
property_function handle_logical_link_status;
property_function handle_activeport;
property_function handle_iSCSIPhysicalHBA_Network_NICConfiguration_PermanentMACAddress;
property_function handle_DomainNumber;
property_function handle_iscsi_bandwidth_softcap;
property_function handle_MaxBytesPerSecond;
property_function handle_MaxIosPerSecond;

action_function do_iSCSIPhysicalHBA_Network_NICConfiguration_ResetMACAddress;
action_function do_DumpiSCSIPCIConfigRegion;
action_function do_EraseConfiguration;

// An iSCSI function's IPv4 address, DHCP, VLAN and default gateway. Each `tcpip` is its TCPIPConfiguration group.
#pragma once

#include "kova-backend/backend/iscsi/ip_stack.h"

// Finds the function's interface, keeps it as the group's handle and reads it.
KOVA_status_t get_all_interfaces(node* tcpip);

// Refreshes the cached address, mask, DHCP state and VLAN.
KOVA_status_t get_if_info_params(const IpInterface& interface, node* tcpip);

// Fails while the function has a boot session, which must not lose its address.
KOVA_status_t check_for_boot_session(node* function);

KOVA_status_t KOVA_delete_ip_from_firmware(const IpInterface& interface, const IpAddress& address,
                                           const IpAddress& mask);

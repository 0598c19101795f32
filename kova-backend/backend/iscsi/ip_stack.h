// The commands of an iSCSI function's TCP/IP stack that serve IPv4 and IPv6 alike.
#pragma once

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/iscsi_network.h"

inline constexpr char tcpip_group[] = "TCPIPConfiguration";
inline constexpr char tcpip_path[] = "Network/TCPIPConfiguration"; // from an iSCSI function

inline constexpr Reason cannot_get_interface_info{KOVA_STATUS_GET_INTERFACE_INFO,
                                                  "Cannot obtain interface info. Application internal error occurred. "
                                                  "Please check kova2d.log file for more information."};
inline constexpr Reason duplicate_address{
    KOVA_STATUS_IPADDR_DUP_DETECTED,
    "Duplicate IP address detected. Please check that the IP address given is not "
    "conflicting with an existing IP address in the subnet. Choose a unique IP address."};

// A function's network interface, and where its commands go.
struct IpInterface {
    Address to;
    uint32_t handle;
};

// For a node at or below TCPIPConfiguration. There is none until the interfaces have been listed once.
std::optional<IpInterface> interface_of(node* n);

struct InterfaceList {
    uint32_t count;
    uint32_t first; // the only one that is managed; 0 when the list is empty
};

// The payload in which an interface is read.
inline constexpr size_t max_interface_addresses = 32;
inline constexpr size_t interface_info_size =
    sizeof(GET_IF_INFO_PARAMS) + (max_interface_addresses - 1) * sizeof(IP_ADDRESS_SUBNET_FORMAT);

// Each call from here on sets the last status when it fails.
std::optional<InterfaceList> list_interfaces(const Address& to);

// `version` is ip_type_v4 or ip_type_v6. No gateway is the all-zero address.
std::optional<IP_ADDRESS_FORMAT> read_gateway(const Address& to, uint8_t version);
KOVA_status_t change_gateway(const Address& to, EntryAction action, const IpAddress& gateway);

// Gives the status of the record, by which the firmware may turn an address down although the command succeeded.
std::optional<uint32_t> change_address(const IpInterface& interface, EntryAction action, const IpAddress& address,
                                       const IpAddress& mask = {});

// `ip_type` is ip_type_v4_dhcp or ip_type_v6_automatic. A failed start leaves the firmware's reason as the last status.
KOVA_status_t start_stateless_addressing(const IpInterface& interface, uint8_t ip_type);
KOVA_status_t release_stateless_addressing(const IpInterface& interface, uint8_t ip_type);

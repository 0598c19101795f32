// The properties of a function that depend on the host and its drivers. Where this platform has no source for one, it
// reads "N/A" or its change is refused. Each call takes its address from the group that it is given.
#pragma once

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/refusals.h"
#include "wire/controller.h"

inline constexpr Reason cannot_read_config_space{KOVA_STATUS_CANNOT_READ_PCI_DATA,
                                                 "Cannot dump the config region for the given offset."};

// What nrvnet knows of a NIC port. A failure is logged in the caller's name.
std::optional<nrvnet_mgmtDrvInfo> read_driver_info(const char* caller, int tw_port_number);

// Into the function's Driver group. Null attributes stand for a failed query.
KOVA_status_t KOVA_get_driver_name(node* function);
KOVA_status_t KOVA_get_driver_version(node* function, const MGMT_CONTROLLER_ATTRIBUTES* attributes);

// IfName, MTUSize and MACAddress of a NIC function.
KOVA_status_t KOVA_update_nic_ifname(node* function);
KOVA_status_t KOVA_get_nic_mtusize(node* function);
KOVA_status_t KOVA_get_nic_macaddress(node* function);
KOVA_status_t KOVA_set_nic_macaddress();

// PHYLinkDownReason of the group, as the NIC driver knows it for the port in a row of the NIC table.
KOVA_status_t KOVA_get_over_temperature(node* group, int tw_port_number);

// The link's speed for the name "PCIExpressLinkSpeed", and its width for any other.
KOVA_status_t KOVA_get_pci_express_data(node* function, ChipType chip, std::string_view property_name, Value& value);

// The host's own settings of a NIC's interface: each makes one property of the group "N/A".
KOVA_status_t KOVA_get_address_origin(node* group);
KOVA_status_t KOVA_get_nic_iftype(node* group);
KOVA_status_t KOVA_get_nic_subnetmask(node* group);
KOVA_status_t KOVA_get_nic_gateway(node* group);
KOVA_status_t KOVA_get_nic_ipv6gateway(node* group);

// Each answers "N/A".
KOVA_status_t KOVA_get_nic_ipaddress(Value& value);
KOVA_status_t KOVA_get_secure_jumper_state(Value& value);

// Nothing to do here: the port tables hold the PCI domain, and the firmware gives the port number.
inline void KOVA_enumerate_nic_domain(int /*tw_port_number*/) {}
inline void KOVA_update_nic_port_number(node* /*function*/) {}

// The drivers list PCI functions one by one. Which of them are the same adapter is decided here.
#pragma once

#include "kova-backend/linux/address.h"
#include "kova/model.h"
#include "wire/controller.h"

#include <optional>

// Stands in for the serial number of a function that gave none.
inline constexpr char unknown_serial[] = "0";

// In the forms that the model shows.
struct FunctionIdentity {
    NodeName domain;
    NodeName bus;
    NodeName device;
    NodeName function;
    NodeName serial;
};

// Without attributes a NIC function is known by its row of the port table, and an iSCSI function not at all.
std::optional<FunctionIdentity> KOVA_get_pci_bdf(const Address& function, const MGMT_CONTROLLER_ATTRIBUTES* attributes);

// Each gives the adapter in the model that a function belongs to, or null when it is the first of a new one.
node* KOVA_get_iscsi_node_info(int tw_port_number, const FunctionIdentity& identity);
node* KOVA_get_nic_node_info(int tw_port_number, const FunctionIdentity& identity);

// Whether the factory wrote these serial numbers of a Korrin, which may be cleared or still erased.
inline constexpr uint8_t erased_serial_byte = 0xFF;
bool has_norvane_serial(const IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS& oem);
bool has_oem_serial(const IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS& oem);

// Whether a function of the driver now reports another bus or serial number than the model has for it.
bool KOVA_backend_client_bdf(Driver driver);

// From a node of the model to the hardware behind it: its adapter, function and port, and where its commands go.
//
// Each call takes any node at or below the group that it looks for, a property or a command as well as a group.
#pragma once

#include "kova-backend/linux/address.h"
#include "kova-backend/linux/ports.h"
#include "kova/model.h"

#include <optional>

inline constexpr char adapter_class[] = "Tidewell";
inline constexpr char iscsi_function_class[] = "iSCSIPhysicalHBA";
inline constexpr char nic_function_class[] = "NICPhysicalHBA";
inline constexpr char logical_hba_class[] = "LogicalHBA";
inline constexpr char port_class[] = "PortDiscoveryAndConfiguration";

// What ties a group to its port and to the firmware's object.
struct node_handle {
    int tw_port_number; // 0 leaves it to a group further up
    union {
        uint8_t lun[8];
        uint32_t session_handle;
        uint32_t connection_handle;
        uint32_t interface_handle;
    };
    union {
        uint32_t lun_session_handle;
        uint32_t portalgrouptag;
        uint32_t index;
    };
};

// Gives the group a copy of `handle`, in place of any that it had, and frees it with the group. Null without memory.
node_handle* attach_handle(node* group, const node_handle& handle);

// The group's own handle, or null.
node_handle* handle_of(const node* group);

inline NodeRange<next_instance> adapters()
{
    return instances(&ROOT, adapter_class);
}

// The enclosing groups; null outside one.
node* adapter_of(node* n);
node* function_of(node* n); // of either driver
node* logical_hba_of(node* n);
node* port_of(node* n);

// The function that stands for the whole adapter: its first iSCSI function, else its first NIC function.
node* reference_function(node* n);

// The first iSCSI function, else NIC function, on a physical port.
node* get_valid_phba(node* adapter, int phba_port);

// The same among the functions of one driver.
node* function_on_port(node* adapter, Driver driver, int phba_port);

// The adapter's group for a physical port, whose instance number may be another.
node* find_port(node* adapter, int phba_port);

// The class of the functions that a driver serves, and the driver of a function.
const char* function_class(Driver driver);
Driver driver_of(const node* function);

// The parts of an address. Outside any function get_port_number gives -1 and the others 0.
int get_port_number(node* n);
int get_tw_instance(node* n);
int get_phba_port_number(node* n);
int get_domain_id(node* n);

// The driver that serves a physical port. iSCSI wins where both do.
Driver get_port_bitmap(int adapter, int phba_port);

// The node's own port number, domain and physical port, through the given driver.
Address address_through(node* n, Driver driver);

inline Address iscsi_address(node* n)
{
    return address_through(n, Driver::iscsi);
}

inline Address nic_address(node* n)
{
    return address_through(n, Driver::nic);
}

// Through the driver of the enclosing function.
Address function_address(node* n);

// Through the driver that serves the node's physical port.
Address port_address(node* n);

// The same port, for a command that only one driver carries. A row of one driver's table means nothing in the other's,
// so this goes through the adapter's function of that driver on the port, or else through its first. Where the driver
// has no function on the adapter, a command to the address fails unsent.
Address port_address(node* n, Driver driver);

// For a command that concerns the whole adapter: its reference function, with that function's physical port or with
// port 0. An adapter without functions has neither.
std::optional<Address> reference_address(node* n);
std::optional<Address> adapter_address(node* n);

// Whether the port was found through its driver's management interface, and not on a legacy device.
bool is_managed(const Address& address);

enum ChipType {
    chip_undetermined = 1,
    chip_tidewell2 = 2,
    chip_tidewell3 = 3,
    chip_korrin = 4,
    chip_orvale = 5,
    chip_other = 0xFFFF,
};

// From the device id of the reference function. With chip_undetermined it has set the last status.
ChipType get_tw_type(node* n);

constexpr bool is_tidewell(ChipType chip)
{
    return chip == chip_tidewell2 || chip == chip_tidewell3;
}

// The PCI functions that the two kernel drivers serve: the port tables, and the enumeration that fills them.
#pragma once

#include "kova-backend/linux/address.h"
#include "wire/management.h"

#include <array>
#include <cstdint>

inline constexpr int MAX_ADAPTERS = 16;
inline constexpr int MAX_PHYSICAL_PORTS = 4;
inline constexpr int MAX_DRIVER_PORTS = 128;

inline constexpr char HOST_CONFIGURATION_FILE[] = "/etc/vmware/esx.conf";

// The descriptor of a legacy device.
using os_handle_t = int;
inline constexpr os_handle_t NO_OS_HANDLE = -1;

// The bits of a row's `driver_type`: how the port was found.
enum PortOrigin : uint8_t {
    PORT_NAMED_BY_HOST_CONFIGURATION = 1,
    PORT_MANAGED = 2, // through the driver's management interface
};

struct pci_data {
    uint8_t bus_number;
    uint8_t device_number;
    uint8_t pf_num;
    uint16_t domain_number;
};

struct logical_hba_info {
    uint8_t valid_lhba; // the function's virtual functions
};

using InterfaceName = char[16];

constexpr std::array<os_handle_t, MAX_DRIVER_PORTS> no_os_handles()
{
    std::array<os_handle_t, MAX_DRIVER_PORTS> handles{};
    handles.fill(NO_OS_HANDLE);
    return handles;
}

// What the tables of both drivers hold. Row r belongs to `tw_port_number` r + 1.
struct PortTable {
    int valid_hba;
    std::array<os_handle_t, MAX_DRIVER_PORTS> os_handles = no_os_handles();
    char pci_dev_name[MAX_DRIVER_PORTS][MGMT_PCI_NAME_SIZE];
    uint8_t driver_type[MAX_DRIVER_PORTS];
    pci_data pci_info[MAX_DRIVER_PORTS];

    bool is_managed(int tw_port_number) const { return driver_type[tw_port_number - 1] & PORT_MANAGED; }
};

struct KOVA_g_nic : PortTable {
    InterfaceName ifnames[MAX_DRIVER_PORTS];
    logical_hba_info lhba[MAX_DRIVER_PORTS];
};

struct KOVA_g_iscsi : PortTable {
    InterfaceName vmhba[MAX_DRIVER_PORTS];
};

// The bits of `port_bitmap` and `protocols_bitmap`.
enum ProtocolBit : uint8_t {
    PROTOCOL_BIT_ISCSI = 1,
    PROTOCOL_BIT_NIC = 2,
    PROTOCOL_BIT_THIRD = 4,
};

struct kova_global {
    uint8_t port_bitmap[MAX_ADAPTERS][MAX_PHYSICAL_PORTS];
    uint8_t protocols_bitmap[MAX_ADAPTERS];
    int8_t pf_number;      // when positive, what the next request header carries as `pfnumber`
    uint8_t ioctl_version; // when 1, the next request header carries version 1
    KOVA_g_nic nic;
    KOVA_g_iscsi iscsi;
};

extern kova_global kova_glob;

// Whether a number may index the port tables. A node outside any function has the number -1.
constexpr bool is_port_number(int tw_port_number)
{
    return tw_port_number >= 1 && tw_port_number <= MAX_DRIVER_PORTS;
}

constexpr bool is_adapter_number(int adapter)
{
    return adapter >= 0 && adapter < MAX_ADAPTERS;
}

constexpr bool is_physical_port(int phba_port)
{
    return phba_port >= 0 && phba_port < MAX_PHYSICAL_PORTS;
}

inline PortTable& port_table(Driver driver)
{
    if (driver == Driver::iscsi)
        return kova_glob.iscsi;
    return kova_glob.nic;
}

// The legacy device of a port. The NIC driver has one for all of its ports.
inline os_handle_t os_handle_of(const Address& port)
{
    return port.driver == Driver::iscsi ? kova_glob.iscsi.os_handles[port.tw_port_number - 1]
                                        : kova_glob.nic.os_handles[0];
}

// Each fills its driver's table, from the management interface or else from the legacy devices, and returns the number
// of ports. The caller keeps that number in `valid_hba`. Legacy devices that were still open are closed first.
int os_get_port_instances();
int os_get_nic_port_instances();

// Each closes the legacy devices of its driver.
void os_put_port_instances();
void os_put_nic_port_instances();

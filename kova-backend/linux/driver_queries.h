// What the kernel drivers answer themselves, without the firmware. Each call returns 0 or 1.
#pragma once

#include "kova_api.h"
#include "wire/legacy_devices.h"
#include "wire/management.h"

#include <cstdint>
#include <span>

// Through nrvnet's management interface.

KOVA_status_t KOVA_nrvnet_vf_callback(int tw_port_number, nrvnet_mgmtDrvInfo& info);

// Reads `count` bytes of a Korrin function's configuration space, at most as many as `out` holds.
KOVA_status_t KOVA_read_pci_cfg_callback(int tw_port_number, uint32_t register_offset, uint32_t count,
                                         std::span<uint8_t> out);

// Configuration bytes as hexadecimal text, sixteen to a line. Clients get it as the message of the last status.
using ConfigText = std::span<char, KOVA_MESSAGE_SIZE>;
void format_config_bytes(std::span<const uint8_t> bytes, ConfigText text);

// Reads them and gives that text.
KOVA_status_t KOVA_get_korrin_pci_data(int tw_port_number, uint32_t register_offset, uint32_t count, ConfigText text);

// Through the legacy NIC device.

KOVA_status_t ioctl_get_virt_f_info(int tw_port_number, tw_drvinfo& info);
KOVA_status_t ioctl_get_mtu(int tw_port_number, tw_drvinfo& info);

// Reads the configuration word that holds a Korrin function's PCI Express link status.
KOVA_status_t ioctl_korrin_read_pci_conf(int tw_port_number, uint32_t& value);

// From the iSCSI port table, or through the port's legacy device. The name always ends with a NUL.
KOVA_status_t ioctl_get_vmhba_name(int tw_port_number, std::span<char, LEGACY_VMHBA_NAME_SIZE> name);

// Nothing needs preparing before a LUN goes away on this platform.
KOVA_status_t os_prepare_device_for_removal(const char* vendor_name, const char* modelnumber);

// The offsets of the registers by which a PCI function says what it is, at the start of its configuration space.
#pragma once

namespace kernel::pci_header {

inline constexpr unsigned vendor_id = 0x00;
inline constexpr unsigned device_id = 0x02;
inline constexpr unsigned revision = 0x08; // the programming interface follows it
inline constexpr unsigned device_class = 0x0a;
inline constexpr unsigned header_type = 0x0e;
inline constexpr unsigned subsystem_vendor_id = 0x2c;
inline constexpr unsigned subsystem_id = 0x2e;

} // namespace kernel::pci_header

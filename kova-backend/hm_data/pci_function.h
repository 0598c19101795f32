// The rows that NIC functions and iSCSI functions have in common.
#pragma once

#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/schema.h"

namespace schema {

constexpr Child vpd_segment(const char* name)
{
    return string(
        name, read_only, {0, 256}, "", handle_internal_property,
        "This property is a hex dump of the segment of VPD data retrieved from a Veltrix controller by KOVA.");
}

inline constexpr Child vpd_rows[] = {
    vpd_segment("VPDData0"), vpd_segment("VPDData1"), vpd_segment("VPDData2"),
    vpd_segment("VPDData3"), vpd_segment("VPDData4"), vpd_segment("VPDData5"),
    vpd_segment("VPDData6"), vpd_segment("VPDData7"), vpd_segment("VPDData8"),
};

template <property_function* domain_handler>
inline constexpr Child pci_identity_rows[] = {
    integer("VendorID", read_only, {0, 65535}, "0", handle_internal_property,
            "This property displays the PCI Vendor ID."),
    integer("DeviceID", read_only, {0, 65535}, "0", handle_internal_property,
            "This property displays the PCI Device ID."),
    integer("SubsysDeviceID", read_only, {0, 65535}, "0", handle_internal_property,
            "This property displays the PCI Subsystem Device ID."),
    integer("SubsysVendorID", read_only, {0, 65535}, "0", handle_internal_property,
            "This property displays the PCI Subsystem Vendor ID."),
    integer("DomainNumber", read_only, {0, 255}, "0000", domain_handler,
            "This property displays the PCI Domain Number."),
    integer("BusNumber", read_only, {0, 255}, "0", handle_internal_property,
            "This property displays the PCI Bus Number."),
    integer("DeviceNumber", read_only, {0, 32}, "0", handle_internal_property,
            "This property displays the PCI Device Number."),
};

inline constexpr Parameter dump_pci_config_params[] = {
    integer_param("RegisterOffset", required, {0, 252}, "PCI Register."),
    integer_param("Count", required, {1, 64}, "The number of configuration space registers to read, from 1 to 64."),
};

constexpr Child dump_pci_config_command(const char* name, action_function* handler)
{
    return command(name, handler, dump_pci_config_params,
                   "This command shows bytes of the function's PCI configuration space in hexadecimal. The first 256 "
                   "bytes can be read. Since SMCLP has a 256byte ASCII limit, use the RegisterOffset and Count "
                   "parameters to retrieve the data in multiple chunks.");
}

} // namespace schema

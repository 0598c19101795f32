#include "kova-backend/backend/common/enumeration.h"

#include "kova-backend/backend/common/adapter_matching.h"
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/virtual_functions.h"
#include "kova-backend/backend/config/mac_addresses.h"
#include "kova-backend/backend/maintenance/attributes.h"
#include "kova-backend/backend/maintenance/vpd.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "wire/pci_ids.h"

namespace {

// A row of a port table on its way into the model.
struct Candidate {
    const char* caller; // in whose name it is logged
    Address address;
    const MGMT_CONTROLLER_ATTRIBUTES* attributes; // null when the firmware gave none
};

uint8_t protocol_bit(Driver protocol)
{
    switch (protocol) {
    case Driver::iscsi:
        return PROTOCOL_BIT_ISCSI;
    case Driver::nic:
        return PROTOCOL_BIT_NIC;
    case Driver::third_protocol:
        return PROTOCOL_BIT_THIRD;
    default:
        return 0;
    }
}

node* build_adapter(const Candidate& first)
{
    node* const adapter = initialize_Tidewell(&ROOT);
    if (!adapter) {
        LOG_AS(first.caller, log_error, "Failed to initialize adapter node.");
        return nullptr;
    }
    LOG_AS(first.caller, log_debug, "initialized controller %d", instance_number(adapter));
    set_protocol(instance_number(adapter), first.address.driver);
    ioctl_start_management_service(first.address);
    KOVA_update_cntr_attribs(adapter, first.attributes);
    return adapter;
}

node* build_function(node* adapter, const Candidate& candidate)
{
    const bool iscsi = candidate.address.driver == Driver::iscsi;
    PendingInstance function(iscsi ? initialize_iSCSIPhysicalHBA(adapter) : initialize_NICPhysicalHBA(adapter));
    if (!function) {
        LOG_AS(candidate.caller, log_critical, "Failed to initialize iscsi phba.");
        return nullptr;
    }
    if (iscsi)
        LOG_AS(candidate.caller, log_debug, "initialized iSCSI PHBA %d", instance_number(function));
    else
        LOG_AS(candidate.caller, log_debug, "initialized NIC PHBA %d", instance_number(function));

    if (!attach_handle(function, {.tw_port_number = candidate.address.tw_port_number})) {
        LOG_AS(candidate.caller, log_critical, "Failed to allocate memory of nhandle.");
        return nullptr;
    }
    KOVA_update_driver_attribs(function, candidate.attributes);
    KOVA_update_vpd_data(function);
    KOVA_update_fd_mac(function);
    return function.keep();
}

// Adds the function to its adapter, or to a new one when that is null.
node* add_function(node* adapter, const Candidate& candidate)
{
    if (adapter)
        return build_function(adapter, candidate);

    // An adapter without a function has no address, and would end every later search for a match.
    PendingInstance new_adapter(build_adapter(candidate));
    if (!new_adapter)
        return nullptr;
    node* const function = build_function(new_adapter, candidate);
    if (function)
        new_adapter.keep();
    else
        kova_glob.protocols_bitmap[instance_number(new_adapter)] = 0;
    return function;
}

std::optional<FunctionIdentity> identify(const Candidate& candidate)
{
    const std::optional<FunctionIdentity> identity = KOVA_get_pci_bdf(candidate.address, candidate.attributes);
    if (!identity)
        LOG_AS(candidate.caller, log_error, "Failed to get PCI information.");
    return identity;
}

bool may_form_adapter(const Candidate& nic)
{
    const uint16_t vendor = nic.attributes ? nic.attributes->pci_vendor_id : 0;
    const uint16_t device = nic.attributes ? nic.attributes->pci_device_id : 0;
    LOG_AS(nic.caller, log_debug, "vendor_id = 0x%x device_id = 0x%x", vendor, device);
    return vendor != PCI_VENDOR_NORVANE || device != PCI_DEVICE_KORRIN_LOWER;
}

// A Korrin on which the factory wrote no serial numbers reports a controller serial that identifies nothing.
void check_korrin_serial(node* function, const Candidate& nic)
{
    const ChipType chip = get_tw_type(function);
    LOG_AS(nic.caller, log_debug, "tw_type = %d.", chip);

    const std::optional<Address> to = adapter_address(function);
    IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS oem{};
    if (chip != chip_korrin || !to || ioctl_get_oem_params(*to, oem) != KOVA_STATUS_SUCCESS)
        return;

    const auto& serials = oem.response;
    LOG_AS(nic.caller, log_debug, " %d %d %d %d ", serials.norvane_serial_number[0], serials.norvane_serial_number[0],
           serials.oem_serial_number[0], serials.oem_serial_number[1]);
    if (!has_norvane_serial(oem) || !has_oem_serial(oem))
        set_cached(adapter_of(function), "SerialNumber", not_applicable);
}

void add_nic_function(const Candidate& nic)
{
    const std::optional<FunctionIdentity> identity = identify(nic);
    if (!identity)
        return;
    node* const adapter = KOVA_get_nic_node_info(nic.address.tw_port_number, *identity);
    if (!adapter && !may_form_adapter(nic))
        return;
    node* const function = add_function(adapter, nic);
    if (!function)
        return;

    if (instance_number(function) == 0)
        check_korrin_serial(function, nic);
    KOVA_get_nic_logicalhba(function);
    KOVA_check_for_vm(function);
    set_cached(function, "IsVF", true_text(vm_flag));
}

} // namespace

void KOVA_enumerate_iscsi_functions()
{
    for (int row = 0; row < kova_glob.iscsi.valid_hba; ++row) {
        MGMT_CONTROLLER_ATTRIBUTES attributes;
        const Candidate iscsi{__func__, {.tw_port_number = row + 1, .driver = Driver::iscsi}, &attributes};
        if (KOVA_get_cntr_attribs(iscsi.address, attributes) != KOVA_STATUS_SUCCESS)
            LOG_ERROR("KOVA_get_cntr_attribs failed for i = %d.", row);
        else if (const std::optional<FunctionIdentity> identity = identify(iscsi))
            add_function(KOVA_get_iscsi_node_info(iscsi.address.tw_port_number, *identity), iscsi);
    }
}

void KOVA_enumerate_nic_functions()
{
    for (int row = 0; row < kova_glob.nic.valid_hba; ++row) {
        const Address address{.tw_port_number = row + 1, .driver = Driver::nic};
        KOVA_enumerate_nic_domain(address.tw_port_number);

        MGMT_CONTROLLER_ATTRIBUTES attributes;
        const bool answered = KOVA_get_cntr_attribs(address, attributes) == KOVA_STATUS_SUCCESS;
        add_nic_function({__func__, address, answered ? &attributes : nullptr});
    }
}

void set_port_bitmap()
{
    for (node* adapter : adapters())
        for (int port = 0; port < MAX_PHYSICAL_PORTS; ++port)
            kova_glob.port_bitmap[instance_number(adapter)][port] |=
                protocol_bit(driver_of(get_valid_phba(adapter, port)));
}

void set_protocol(int adapter, Driver protocol)
{
    if (is_adapter_number(adapter))
        kova_glob.protocols_bitmap[adapter] |= protocol_bit(protocol);
}

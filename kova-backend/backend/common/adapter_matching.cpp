#include "kova-backend/backend/common/adapter_matching.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/controller.h"

namespace {

NodeName pci_number_text(unsigned number)
{
    return formatted<KOVA_NAME_SIZE>("0x%x", number);
}

// The identity that the model holds for one of an adapter's functions.
std::optional<FunctionIdentity> modelled_identity(node* function)
{
    const std::optional<Value> bus = read_property(function, "PCI/BusNumber");
    const std::optional<Value> device = read_property(function, "PCI/DeviceNumber");
    const std::optional<Value> number = read_property(function, "PCI/FunctionNumber");
    const std::optional<Value> serial = read_property(adapter_of(function), "SerialNumber");
    if (!bus || !device || !number || !serial)
        return std::nullopt;
    return FunctionIdentity{
        .bus = bus->view(), .device = device->view(), .function = number->view(), .serial = serial->view()};
}

bool has_serial(const FunctionIdentity& reported)
{
    return reported.serial != unknown_serial;
}

bool serials_are_comparable(const FunctionIdentity& reported, const FunctionIdentity& modelled)
{
    return has_serial(reported) && !equal_caseless(modelled.serial, not_applicable);
}

bool same_adapter(const FunctionIdentity& reported, const FunctionIdentity& modelled, bool by_serial)
{
    return equal_caseless(reported.bus, modelled.bus) && (by_serial ? equal_caseless(reported.serial, modelled.serial)
                                                                    : equal_caseless(reported.device, modelled.device));
}

node* matched(const char* caller, node* adapter, const FunctionIdentity& identity)
{
    LOG_AS(caller, log_debug, "%s:%s belongs to adapter Tidewell%d.", identity.bus.c_str(), identity.device.c_str(),
           instance_number(adapter));
    return adapter;
}

bool any_adapter(const char* caller)
{
    if (get_first_instance(&ROOT, adapter_class))
        return true;
    LOG_AS(caller, log_debug, "Adapter node not found.");
    return false;
}

} // namespace

std::optional<FunctionIdentity> KOVA_get_pci_bdf(const Address& function, const MGMT_CONTROLLER_ATTRIBUTES* attributes)
{
    if (!is_port_number(function.tw_port_number))
        return std::nullopt;
    if (!attributes && function.driver != Driver::nic) {
        LOG_ERROR("Controller Attributes IOCTL failed.");
        return std::nullopt;
    }

    const pci_data& row = port_table(function.driver).pci_info[function.tw_port_number - 1];
    const NodeName domain = formatted<KOVA_NAME_SIZE>("0x%04x", row.domain_number);
    if (!attributes)
        return FunctionIdentity{domain, pci_number_text(row.bus_number), pci_number_text(row.device_number),
                                pci_number_text(row.pf_num), unknown_serial};

    const auto serial = fixed_text(attributes->hba_attribs.controller_serial_number);
    LOG_DEBUG("serial_number = %s", serial.c_str());
    LOG_DEBUG("domain = %s", domain.c_str());
    return FunctionIdentity{domain, pci_number_text(attributes->pci_bus_number),
                            pci_number_text(attributes->pci_device_number),
                            pci_number_text(attributes->pci_function_number), serial.view()};
}

node* KOVA_get_iscsi_node_info(int tw_port_number, const FunctionIdentity& identity)
{
    if (!any_adapter(__func__))
        return nullptr;
    LOG_DEBUG("tw_port_number = %d,bus = %s,device = %s,function = %s and asn = %s", tw_port_number,
              identity.bus.c_str(), identity.device.c_str(), identity.function.c_str(), identity.serial.c_str());

    for (node* adapter : adapters()) {
        node* const first = get_first_instance(adapter, iscsi_function_class);
        if (!first) {
            LOG_ERROR("Failed to get iSCSI PHBA first instance.");
            break;
        }
        const std::optional<FunctionIdentity> known = modelled_identity(first);
        if (!known) {
            LOG_ERROR("Failed to get PCI information from iSCSI PHBA group.");
            break;
        }
        LOG_DEBUG("bus = %s,device = %s,function = %s serial_number = %s", known->bus.c_str(), known->device.c_str(),
                  known->function.c_str(), known->serial.c_str());
        if (same_adapter(identity, *known, has_serial(identity)))
            return matched(__func__, adapter, identity);
    }
    return nullptr;
}

node* KOVA_get_nic_node_info(int tw_port_number, const FunctionIdentity& identity)
{
    if (!any_adapter(__func__))
        return nullptr;
    LOG_DEBUG("tw_port_number = %d,bus = %s,device = %s,function = %s,asn = %s", tw_port_number, identity.bus.c_str(),
              identity.device.c_str(), identity.function.c_str(), identity.serial.c_str());

    for (node* adapter : adapters()) {
        node* const first = reference_function(adapter);
        if (!find_group(first, "PCI")) {
            LOG_ERROR("Failed to get PCI node.");
            break;
        }
        const std::optional<FunctionIdentity> known = modelled_identity(first);
        if (!known) {
            LOG_ERROR("Failed to get PCI information from NIC PHBA group.");
            break;
        }
        LOG_DEBUG("bus_prop = %s,dev_prop = %s,serial_number = %s", known->bus.c_str(), known->device.c_str(),
                  known->serial.c_str());
        if (same_adapter(identity, *known, serials_are_comparable(identity, *known)))
            return matched(__func__, adapter, identity);
    }
    return nullptr;
}

bool has_norvane_serial(const IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS& oem)
{
    const uint8_t first = oem.response.norvane_serial_number[0];
    return first != 0 && first != erased_serial_byte;
}

bool has_oem_serial(const IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS& oem)
{
    return oem.response.oem_serial_number[0] != erased_serial_byte && oem.response.oem_serial_number[1] != 0;
}

bool KOVA_backend_client_bdf(Driver driver)
{
    for (node* adapter : adapters()) {
        if (!get_first_instance(adapter, function_class(driver)))
            return false;

        for (node* function : instances(adapter, function_class(driver))) {
            const Address address = function_address(function);
            MGMT_CONTROLLER_ATTRIBUTES attributes{};
            if (ioctl_fetch_controller_attribs(address, attributes) != KOVA_STATUS_SUCCESS)
                return false;
            const std::optional<FunctionIdentity> now = KOVA_get_pci_bdf(address, &attributes);
            const std::optional<FunctionIdentity> known = modelled_identity(function);
            if (!now || !known)
                return false;

            LOG_DEBUG("serial_number = %s asn = %s", known->serial.c_str(), now->serial.c_str());
            LOG_DEBUG("bus = %s function = %s, in the model bus = %s function = %s", now->bus.c_str(),
                      now->function.c_str(), known->bus.c_str(), known->function.c_str());
            if (serials_are_comparable(*now, *known) && !same_adapter(*now, *known, true))
                return true;
        }
    }
    return false;
}

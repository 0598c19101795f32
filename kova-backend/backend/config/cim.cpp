// The properties that describe a controller and its NIC functions in CIM terms.
#include "kova-backend/hm_data/handlers/cim.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/function_facts.h"

namespace {

constexpr char nic_capabilities[] = "LoadBalancing,FailOver,WakeOnLAN";

KOVA_status_t publish_if_nic(node* property, char* value, const char* text)
{
    return publish(property, value, first_nic_function(property) ? text : not_applicable);
}

} // namespace

KOVA_status_t handle_PortControllerName(node* property, char* value, int)
{
    node* const function = first_nic_function(property);
    if (!function)
        return publish(property, value, not_applicable);

    const std::optional<Value> bus = read_property(function, "PCI/BusNumber");
    const std::optional<Value> device = read_property(function, "PCI/DeviceNumber");
    if (!bus || !device)
        return publish_cached(property, value);
    return publish_format(property, value, "Norvane Veltrix at %s:%s", bus->c_str(), device->c_str());
}

KOVA_status_t handle_ControllerType(node* property, char* value, int)
{
    return publish_if_nic(property, value, "Ethernet");
}

KOVA_status_t handle_ProtocolSupported(node* property, char* value, int)
{
    return publish_if_nic(property, value, "IEEE P802.3ae");
}

KOVA_status_t handle_MaxSupportedController(node* property, char* value, int)
{
    return publish_number(property, value, instance_count(adapter_of(property), nic_function_class));
}

KOVA_status_t handle_ProtocolIfType(node* property, char* value, int)
{
    return publish(property, value, "Ethernet CSMA/CD");
}

KOVA_status_t handle_LinkTechnology(node* property, char* value, int)
{
    return publish(property, value, "Ethernet");
}

KOVA_status_t handle_Tidewell_NICPhysicalHBA_CIM_Capabilities(node* property, char* value, int)
{
    return publish(property, value, nic_capabilities);
}

KOVA_status_t handle_EnabledCapabilities(node* property, char* value, int)
{
    return publish(property, value, nic_capabilities);
}

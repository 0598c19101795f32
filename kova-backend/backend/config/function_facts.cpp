#include "kova-backend/backend/config/function_facts.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/controller.h"

std::optional<Value> read_function_number(const char* caller, node* function)
{
    node* const pci = find_group(function, "PCI");
    if (!pci) {
        LOG_AS(caller, log_error, " Failed to get pci node");
        return std::nullopt;
    }
    const std::optional<Value> text = read_property(pci, "FunctionNumber");
    if (!text)
        LOG_AS(caller, log_error, " Failed to get function number");
    return text;
}

std::optional<uint32_t> pci_function_number(const char* caller, node* function)
{
    const std::optional<Value> text = read_function_number(caller, function);
    if (!text)
        return std::nullopt;
    const std::optional<uint32_t> number = whole_number(text->c_str(), any_base);
    if (!number)
        LOG_AS(caller, log_error, " pf num is invalid");
    return number;
}

std::optional<uint32_t> listed_function_number(node* group)
{
    return whole_number(cached_value(group, "FunctionNumber"), any_base);
}

node* first_nic_function(node* n)
{
    return get_first_instance(adapter_of(n), nic_function_class);
}

uint32_t link_speed_mbps(uint8_t code)
{
    static constexpr uint32_t speeds[] = {0, 10, 100, 1000, 10000, 20000, 25000, 40000, 100000};
    return code < std::size(speeds) ? speeds[code] : 0;
}

bool has_fixed_configuration(const Address& function)
{
    TW_FW_CFG config{};
    return ioctl_get_fw_config(function, config) == KOVA_STATUS_SUCCESS &&
           (config.function_caps & function_caps_fixed_configuration);
}

Address chip_path_address(node* n)
{
    return port_address(n, get_the_protocol(get_tw_instance(n)));
}

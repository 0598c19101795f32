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
    const std::optional<uint32_t> number = whole_number(text->c_str(), 0);
    if (!number)
        LOG_AS(caller, log_error, " pf num is invalid");
    return number;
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

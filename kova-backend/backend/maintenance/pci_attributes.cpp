#include "kova-backend/backend/maintenance/pci_attributes.h"

#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/attributes.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/linux/columns.h"
#include "kova/file.h"

namespace {

// Function 0, or else the first. Null when there is none to be found.
node* leading_nic_function(const char* caller, node* adapter)
{
    const std::optional<node*> zero = nic_function_zero(caller, adapter);
    if (!zero)
        return nullptr;
    return *zero ? *zero : get_first_instance(adapter, nic_function_class);
}

KOVA_status_t publish_link_fact(const char* caller, node* property, char* value)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    node* const adapter = adapter_of(property);
    node* const iscsi = get_first_instance(adapter, iscsi_function_class);
    node* const function = iscsi ? iscsi : leading_nic_function(caller, adapter);

    Value text;
    if (!function || KOVA_get_pci_express_data(function, chip, property->node_name, text) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return publish(property, value, text);
}

// The host names a device in a line such as: /device/00001:004:00.2/vmkname = "vmhba3"
uint32_t domain_of_device(const File& configuration, const Value& name)
{
    constexpr int address_column = 2;

    const Value search_text = formatted("vmkname = \"%s\"", name.c_str());
    for (LineReader lines(configuration); lines.next();)
        if (contains(lines.line(), search_text))
            return static_cast<uint32_t>(
                leading_number(kova_parse(lines.line(), address_column, "/").value_or(""), 16));
    return 0;
}

} // namespace

std::optional<node*> nic_function_zero(const char* caller, node* adapter)
{
    for (node* function : instances(adapter, nic_function_class)) {
        node* const pci = find_group(function, "PCI");
        if (!pci) {
            LOG_AS(caller, log_error, "Failed to get PCI Node.");
            return std::nullopt;
        }
        if (property_reads(pci, "FunctionNumber", "0x0") || property_reads(pci, "FunctionNumber", "0"))
            return function;
    }
    return nullptr;
}

KOVA_status_t handle_PCIExpressBusWidth(node* property, char* value, int)
{
    return publish_link_fact(__func__, property, value);
}

KOVA_status_t handle_PCIExpressLinkSpeed(node* property, char* value, int)
{
    return publish_link_fact(__func__, property, value);
}

KOVA_status_t handle_DomainNumber(node* property, char* value, int)
{
    node* const logical_hba = get_instance(function_of(property), logical_hba_class, 0);
    if (!logical_hba)
        return KOVA_STATUS_FAILURE;

    // The management interface told the domain when it listed the port. A legacy device does not.
    if (is_managed(iscsi_address(property)))
        return publish_cached(property, value);

    const std::optional<Value> vmhba = read_property(logical_hba, "IfName");
    if (!vmhba) {
        LOG_ERROR("Failed to get VMHBA Name");
        return KOVA_STATUS_FAILURE;
    }
    const File configuration = KOVA_file_open(HOST_CONFIGURATION_FILE, "r");
    if (!configuration) {
        LOG_ERROR("Failed to open /etc/vmware/esx.conf");
        return KOVA_STATUS_FAILURE;
    }
    return publish_format(property, value, "0x%04x", domain_of_device(configuration, *vmhba));
}

KOVA_status_t handle_IsSecureJumperEnabled(node* property, char* value, int)
{
    if (vm_flag)
        answer_not_applicable(value);
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (is_tidewell(chip))
        return publish(property, value, not_applicable);
    if (!leading_nic_function(__func__, adapter_of(property)))
        return KOVA_STATUS_FAILURE;

    Value state;
    const KOVA_status_t status = KOVA_get_secure_jumper_state(state);
    publish(property, value, state);
    return status;
}

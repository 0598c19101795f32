#include "kova-backend/backend/common/virtual_functions.h"

#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/diagnostics.h"
#include "kova-backend/linux/driver_queries.h"

namespace {

std::optional<int> count_virtual_functions(const char* caller, const Address& function)
{
    if (is_managed(function)) {
        const std::optional<nrvnet_mgmtDrvInfo> info = read_driver_info(caller, function.tw_port_number);
        if (!info)
            return std::nullopt;
        LOG_AS(caller, log_debug, "nic_lhba_count = %d", info->number_vfs);
        return info->number_vfs;
    }

    tw_drvinfo info{};
    if (const KOVA_status_t status = ioctl_get_virt_f_info(function.tw_port_number, info)) {
        LOG_AS(caller, log_error, "ioctl_get_virt_f_info failed with status = %d", status);
        return std::nullopt;
    }
    LOG_AS(caller, log_debug, "*nic_lhba_count = %d", info.vf_table.number_vfs);
    return info.vf_table.number_vfs;
}

KOVA_status_t send_privileged_command(node* function)
{
    constexpr uint32_t pci_header_size = 64;

    Address to = nic_address(function);
    const ChipType chip = get_tw_type(function);
    if (chip == chip_tidewell3 || chip == chip_korrin) {
        IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS header{.response = {.data_length = pci_header_size}};
        to.phba_port = 0;
        return ioctl_read_pci_conf(to, header);
    }
    if (chip == chip_orvale) {
        IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS properties{};
        return ioctl_get_coredump_props(to, properties);
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

std::optional<int> KOVA_Get_VF_Info(node* nic_function, VfGroups groups)
{
    const std::optional<int> count = count_virtual_functions(__func__, nic_address(nic_function));
    if (count && groups == VfGroups::build)
        for (int built = 0; built < *count; ++built)
            if (!initialize_NICLogicalHBA(nic_function))
                LOG_PLAIN(log_error, "Failed to initialize NICLogicalHBA.\n");
    return count;
}

void KOVA_get_nic_logicalhba(node* nic_function)
{
    const int count = KOVA_Get_VF_Info(nic_function, VfGroups::build).value_or(0);
    if (const int port = get_port_number(nic_function); is_port_number(port))
        kova_glob.nic.lhba[port - 1].valid_lhba = static_cast<uint8_t>(count);
}

KOVA_status_t KOVA_check_for_vm(node* nic_function)
{
    if (!adapter_of(nic_function))
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t status = send_privileged_command(nic_function);
    if (status == KOVA_STATUS_INSUFFICIENT_PRIVILEGE || status == KOVA_STATUS_NOT_SUPPORTED_FOR_VF) {
        LOG_ERROR("KOVA is running on VM");
        vm_flag = true;
    }
    return status == KOVA_STATUS_SUCCESS ? status : KOVA_STATUS_FAILURE;
}

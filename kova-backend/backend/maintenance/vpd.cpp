#include "kova-backend/backend/maintenance/vpd.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/vpd.h"
#include "kova-backend/ioctlinterface/controller.h"

namespace {

constexpr size_t block_size = 1024;
constexpr size_t segment_size = 127; // as many bytes as a value has room for in hexadecimal
constexpr int segments_per_block = 9;
constexpr size_t vpd_payload_size = sizeof(COMMON_GET_VPD_DATA_PARAMS) + block_size;

enum FruBlock { fru_block_zero, fru_block_one };
constexpr uint32_t fru_block_one_size = 256;
constexpr int fru_block_one_segments = 2;

// Shows a block in `count` numbered properties. The last takes as much of the rest as it can hold.
void set_segments(node* group, const char* prefix, int first, int count, ByteView block)
{
    for (int index = 0; index < count; ++index) {
        const ByteView segment = clip(block, index * segment_size, index + 1 < count ? segment_size : SIZE_MAX);
        set_cached(group, formatted("%s%d", prefix, first + index), hex_text(segment));
    }
}

template <typename Record>
KOVA_status_t load_vpd(node* vpd, const SizedCommand<Record>& command, const Address& to, Payload<Record>& payload)
{
    const KOVA_status_t status = command(to, payload);
    if (status == KOVA_STATUS_SUCCESS)
        set_segments(vpd, "VPDData", 0, segments_per_block, payload.bytes().first(block_size));
    return status;
}

std::optional<uint32_t> pci_function_number(const char* caller, node* pci)
{
    const std::optional<Value> text = read_property(pci, "FunctionNumber");
    if (!text) {
        LOG_AS(caller, log_error, " Failed to get function number");
        return std::nullopt;
    }
    const std::optional<uint32_t> number = whole_number(text->c_str(), any_base);
    if (!number)
        LOG_AS(caller, log_error, " pf_num is invalid");
    return number;
}

// Generation 2 files the VPD of its NIC functions by port, whatever their PCI function numbers.
uint16_t vpd_function_number(const Address& function, ChipType chip, uint32_t pf_num)
{
    constexpr uint16_t tw2_nic_functions[] = {2, 3};

    if (function.driver != Driver::nic || chip != chip_tidewell2)
        return static_cast<uint16_t>(pf_num);
    return function.phba_port < std::size(tw2_nic_functions) ? tw2_nic_functions[function.phba_port] : 0;
}

KOVA_status_t KOVA_read_FRU_VPD(uint32_t offset, uint32_t size, FruBlock block, node* group)
{
    LOG_INFO("offset = %d size = %d data_type = %d", offset, size, block);
    const std::optional<Address> to = reference_address(group);
    if (!to)
        return KOVA_STATUS_FAILURE;

    Payload<READ_FRU_EEPROM_PARAMS> eeprom(block_size);
    if (!eeprom)
        return fail(out_of_memory);
    eeprom->request = {.Transfer_size = size, .EEPROM_offset = offset};
    if (const KOVA_status_t status = ioctl_read_fruvpd_data(*to, eeprom)) {
        LOG_ERROR(" Read FRU VPD failed with status = %d.", status);
        return KOVA_STATUS_FAILURE;
    }

    if (block == fru_block_zero)
        set_segments(group, "FRUVPDData", 0, segments_per_block, eeprom.bytes());
    else
        set_segments(group, "FRUVPDData", segments_per_block, fru_block_one_segments, eeprom.bytes());
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t KOVA_update_vpd_data(node* function)
{
    const ChipType chip = adapter_of(function) ? get_tw_type(function) : chip_undetermined;
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    node* const pci = find_group(function, "PCI");
    node* const vpd = find_group(function, "VPD");
    if (!pci) {
        LOG_ERROR(" Failed to get pci node");
        return KOVA_STATUS_FAILURE;
    }
    if (!vpd) {
        LOG_ERROR(" Failed to get vpd node");
        return KOVA_STATUS_FAILURE;
    }
    const std::optional<uint32_t> pf_num = pci_function_number(__func__, pci);
    if (!pf_num)
        return KOVA_STATUS_FAILURE;

    const Address to = function_address(function);
    if (chip == chip_korrin) {
        Payload<KORRIN_COMMON_GET_VPD_DATA_PARAMS_V1> own(vpd_payload_size);
        const KOVA_status_t status = load_vpd(vpd, ioctl_get_korrin_vpd_data, to, own);
        LOG_DEBUG("ioctl_get_korrin_vpd_data status = %d", status);
        if (status == KOVA_STATUS_SUCCESS)
            return status;
    }

    Payload<COMMON_GET_VPD_DATA_PARAMS> standard(vpd_payload_size);
    if (!standard)
        return fail(out_of_memory);
    standard->request = {.function_num = vpd_function_number(to, chip, *pf_num),
                         .function_type = to.driver == Driver::iscsi ? vpd_of_iscsi_function : vpd_of_nic_function};
    const KOVA_status_t status = load_vpd(vpd, ioctl_get_vpd_data, to, standard);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("ioctl_get_vpd_data failed with status = %d.", status);
    return status;
}

KOVA_status_t handle_fru_vpd_data(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    if (get_tw_type(property) == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    if (KOVA_read_FRU_VPD(0, block_size, fru_block_zero, property->parent) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Reading Block Zero Data Failed.");
        return KOVA_STATUS_FAILURE;
    }
    if (KOVA_read_FRU_VPD(block_size, fru_block_one_size, fru_block_one, property->parent) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Reading Block One Data Failed.");
        return KOVA_STATUS_FAILURE;
    }
    return publish_cached(property, value);
}

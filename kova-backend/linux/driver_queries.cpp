#include "kova-backend/linux/driver_queries.h"

#include "host.h"
#include "kova-backend/linux/management_session.h"
#include "kova-backend/linux/ports.h"
#include "kova-backend/linux/transport.h"
#include "kova/log.h"
#include "kova/text.h"

#include <algorithm>

namespace {

constexpr uint32_t korrin_link_status_offset = 0xA4;
constexpr size_t bytes_per_text_line = 16;

bus_dev_fn_info legacy_address(int tw_port_number)
{
    const pci_data& address = kova_glob.nic.pci_info[tw_port_number - 1];
    return {address.bus_number, address.device_number, address.pf_num};
}

// The refresh opens the legacy NIC device, which serves one request and is closed again. Returns the request's result,
// or nothing when the refresh failed.
std::optional<int> legacy_nic_request(LegacyNicRequest request, void* record)
{
    if (refresh_kova_hierarchy() != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    const int result = host_ioctl(kova_glob.nic.os_handles[0], request, record);
    os_put_nic_port_instances();
    return result;
}

std::optional<int> legacy_driver_info(LegacyNicRequest request, int tw_port_number, tw_drvinfo& info)
{
    if (!is_port_number(tw_port_number))
        return std::nullopt;
    tw_char_info char_info{.bdf_info = legacy_address(tw_port_number)};
    const std::optional<int> result = legacy_nic_request(request, &char_info);
    if (result == 0)
        info = char_info.dinfo;
    return result;
}

KOVA_status_t report_legacy_failure(std::optional<int> result)
{
    if (result)
        LOG_PLAIN(log_error, "status = %d Unable to process command\n", *result);
    return KOVA_STATUS_FAILURE;
}

} // namespace

KOVA_status_t KOVA_nrvnet_vf_callback(int tw_port_number, nrvnet_mgmtDrvInfo& info)
{
    if (!is_port_number(tw_port_number))
        return KOVA_STATUS_FAILURE;
    const ManagementSession session(mgmtSig);
    if (!session) {
        LOG_ERROR("Failed to initialize USer Init with status = %d", session.open_status());
        return KOVA_STATUS_FAILURE;
    }
    nrvnet_mgmtReq request = nic_request(tw_port_number, sizeof info);
    const int result = session.invoke(NRVNET_CB_DRV_INFO, &request, &info);
    LOG_DEBUG("call back status = %d", result);
    if (result != 0) {
        LOG_ERROR(" Failed to Invoke CallBack with status = %d", result);
        return KOVA_STATUS_FAILURE;
    }
    if (request.status != 0) {
        LOG_ERROR("CallBack Failed in driver with status = %d", static_cast<int>(request.status));
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_read_pci_cfg_callback(int tw_port_number, uint32_t register_offset, uint32_t count,
                                         std::span<uint8_t> out)
{
    if (!is_port_number(tw_port_number))
        return KOVA_STATUS_FAILURE;
    const ManagementSession session(mgmtSig);
    if (!session) {
        LOG_ERROR("vmk_MgmtUserInit failed with status = %d", session.open_status());
        return KOVA_STATUS_FAILURE;
    }
    nrvnet_mgmtKorrinReadCfg read{.offset = register_offset, .data_length = count};
    nrvnet_mgmtReq request = nic_request(tw_port_number, sizeof read);
    const int result = session.invoke(NRVNET_CB_KORRIN_READ_PCI_CFG, &request, &read);
    if (result != 0) {
        LOG_ERROR("vmk_MgmtUserCallbackInvoke failed with status = %d", result);
        return KOVA_STATUS_FAILURE;
    }
    LOG_DEBUG("status = %d", result);
    if (request.status != 0) {
        LOG_ERROR("nrvnet_mgmtReq failed with status = %d", static_cast<int>(request.status));
        return KOVA_STATUS_FAILURE;
    }
    LOG_DEBUG("data_length = %d", static_cast<int>(read.data_length));
    std::copy_n(read.pci_data, std::min({size_t{read.data_length}, sizeof read.pci_data, out.size()}), out.begin());
    return KOVA_STATUS_SUCCESS;
}

void format_config_bytes(std::span<const uint8_t> bytes, ConfigText text)
{
    Text<text.extent> lines;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % bytes_per_text_line == 0)
            lines.append("\n");
        lines.append_format("%02x ", bytes[i]);
    }
    copy_text(text, lines);
}

KOVA_status_t KOVA_get_korrin_pci_data(int tw_port_number, uint32_t register_offset, uint32_t count, ConfigText text)
{
    uint8_t bytes[sizeof nrvnet_mgmtKorrinReadCfg::pci_data] = {};
    if (KOVA_read_pci_cfg_callback(tw_port_number, register_offset, count, bytes) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    format_config_bytes({bytes, std::min(size_t{count}, sizeof bytes)}, text);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t ioctl_get_virt_f_info(int tw_port_number, tw_drvinfo& info)
{
    const std::optional<int> result = legacy_driver_info(LEGACY_NIC_GET_VF_TABLE, tw_port_number, info);
    if (result != 0)
        return report_legacy_failure(result);
    LOG_DEBUG("char_info.dinfo.vf_table.number_vfs = %d", info.vf_table.number_vfs);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t ioctl_get_mtu(int tw_port_number, tw_drvinfo& info)
{
    const std::optional<int> result = legacy_driver_info(LEGACY_NIC_GET_DRIVER_INFO, tw_port_number, info);
    return result == 0 ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t ioctl_korrin_read_pci_conf(int tw_port_number, uint32_t& value)
{
    if (!is_port_number(tw_port_number))
        return KOVA_STATUS_FAILURE;

    // The record has 32 bits for the buffer's address, which is the library's word size.
    struct {
        korrin_read_cfg record;
        uint32_t word;
    } read{.record = {legacy_address(tw_port_number), korrin_link_status_offset, sizeof read.word}};
    korrin_read_cfg& record = read.record;
    record.pci_data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&read.word));
    LOG_PLAIN(log_debug, "\n Before sending ioctl, offset = %d,data_length = %d, pci_conf_params.pci_data = %d,%d,%d\n",
              static_cast<int>(record.offset), static_cast<int>(record.data_length), record.bdf_info.bus_number,
              record.bdf_info.device_number, record.bdf_info.pf_num);

    const std::optional<int> result = legacy_nic_request(LEGACY_NIC_READ_PCI_CONFIG, &record);
    if (result != 0)
        return report_legacy_failure(result);
    LOG_PLAIN(log_debug, "After sending ioctl in response, offset = %d,data_length = %d\n",
              static_cast<int>(record.offset), static_cast<int>(record.data_length));
    value = read.word;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t ioctl_get_vmhba_name(int tw_port_number, std::span<char, LEGACY_VMHBA_NAME_SIZE> name)
{
    if (!is_port_number(tw_port_number))
        return KOVA_STATUS_FAILURE;
    if (kova_glob.iscsi.is_managed(tw_port_number)) {
        copy_text(name, kova_glob.iscsi.vmhba[tw_port_number - 1]);
        return KOVA_STATUS_SUCCESS;
    }
    const int result =
        host_ioctl(kova_glob.iscsi.os_handles[tw_port_number - 1], LEGACY_ISCSI_GET_VMHBA_NAME, name.data());
    name.back() = '\0';
    if (result != 0) {
        LOG_ERROR("ioctl failed with status = %d", result);
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t os_prepare_device_for_removal(const char* /*vendor_name*/, const char* /*modelnumber*/)
{
    return KOVA_STATUS_SUCCESS;
}

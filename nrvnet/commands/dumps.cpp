// The commands that fetch what the adapter has stored: the failure-analysis log (FAT), named objects and the SEEPROM.
#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/device/reset.h"
#include "nrvnet/text.h"
#include "wire/logs.h"
#include "wire/registers.h"

#include <algorithm>

namespace {

using nrvnet_fatParams = IOCTL_COMMON_MANAGE_FAT_PARAMS;

constexpr unsigned DUMP_POLLS = 30000;
constexpr uint64_t DUMP_POLL_US = 1000;

// The firmware's own count of what it delivered is not trusted beyond the room that it was given.
void nrvnet_copyOut(const uint8_t* data, size_t delivered, std::span<uint8_t> out)
{
    std::copy_n(data, std::min(delivered, out.size()), out.data());
}

// With an empty `out`, `length` is that of the whole object; otherwise it is the number of bytes read.
int nrvnet_cmdReadObject(nrvnet_adapter& adapter, const char* objectName, uint32_t offset, std::span<uint8_t> out,
                         uint32_t& length)
{
    const auto wanted = static_cast<uint32_t>(out.size());
    nrvnet_command<ReadObjectParams> command{adapter, op::common::read_object};
    if (!nrvnet_mpoolAllocMap(adapter, command.buffer, command.length + wanted))
        return -VMK_NO_MEMORY;
    command->request = {.desired_read_length = wanted,
                        .read_offset = offset,
                        .buffer_count = 1,
                        .buffer_length = wanted,
                        .buffer_address = command.buffer.busAddr};
    nrvnet_copyText(command->request.object_name, objectName);

    if (const int status = command.sleep("ReadObject")) {
        const IOCTL_RESPONSE_HEADER& response = command.header().response;
        NRVNET_ERR(adapter, "ReadObject ioctl failed, status = %x, addn_status = %x", response.status,
                   static_cast<uint8_t>(response.additional_status));
        return status;
    }
    length = command->response.actual_read_length;
    nrvnet_copyOut(command.buffer.as<uint8_t>(), length, out);
    return 0;
}

} // namespace

int nrvnet_cmdGetFatRegLen(nrvnet_adapter& adapter, uint32_t& length)
{
    nrvnet_command<nrvnet_fatParams> command{adapter, op::common::manage_fat};
    command->request.fat_operation = fat_query_size;
    if (const int status = command.sleep("GetFatRegLen"))
        return status;
    if (const uint32_t size = command->response.log_size)
        length = size > NRVNET_DUMP_START ? size - NRVNET_DUMP_START : 0;
    return 0;
}

int nrvnet_cmdGetFatRegs(nrvnet_adapter& adapter, uint32_t offset, std::span<uint8_t> out)
{
    const auto wanted = static_cast<uint32_t>(out.size());
    nrvnet_dmaCommand<nrvnet_fatParams> command{
        adapter, op::common::manage_fat, {.length = uint32_t{sizeof(nrvnet_fatParams)} + wanted}};
    if (!command)
        return -VMK_NO_MEMORY;
    command->request = {
        .fat_operation = fat_read, .read_log_offset = offset, .read_log_length = wanted, .data_buffer_size = wanted};
    if (const int status = command.sleep("GetFatRegs"))
        return status;
    nrvnet_copyOut(command.payload() + offsetof(nrvnet_fatParams, response.data_buffer),
                   command->response.read_log_length, out);
    return 0;
}

int nrvnet_cmdGetFwDumpLen(nrvnet_adapter& adapter, uint32_t& length, const char* objectName)
{
    if (const int status = nrvnet_cmdReadObject(adapter, objectName, 0, {}, length))
        return status;
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "nrvnet_cmdGetFwDumpLen: log len = %x", length);
    return 0;
}

int nrvnet_cmdGetFwDump(nrvnet_adapter& adapter, uint32_t offset, std::span<uint8_t> out, const char* objectName)
{
    uint32_t delivered = 0;
    return nrvnet_cmdReadObject(adapter, objectName, offset, out, delivered);
}

int nrvnet_cmdDeleteObject(nrvnet_adapter& adapter, const char* objectName)
{
    nrvnet_command<DeleteObjectParams> command{adapter, op::common::delete_object};
    nrvnet_copyText(command->request.object_name, objectName);
    return command.poll();
}

int nrvnet_cmdReadEeprom(nrvnet_adapter& adapter, uint32_t offset, std::span<uint8_t> out)
{
    if (offset + out.size() > seeprom_size)
        return -VMK_BAD_PARAM;
    nrvnet_dmaCommand<SeepromReadParams> command{adapter, op::common::read_seeprom};
    if (!command)
        return -VMK_NO_MEMORY;
    if (const int status = command.sleep("ReadEeprom"))
        return status;
    nrvnet_copyOut(command->response.image + offset, out.size(), out);
    return 0;
}

void nrvnet_generateKorrinDump(nrvnet_adapter& adapter)
{
    if (adapter.inError() || adapter.state.has(NRVNET_STATE_REINIT))
        return;

    // The port sends nothing while the dump is taken, which the platform must not take for a hang.
    nrvnet_setWatchdog(adapter, nrvnet_watchdog::recovery);
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 0, "GenerateKorrinDump called for %s", adapter.pciName);
    adapter.dbBar.write32(korrin::device_control, korrin::device_control_dump);

    unsigned sleeps = 0;
    for (; adapter.dbBar.read32(korrin::device_control) & korrin::device_control_busy; ++sleeps) {
        if (sleeps == DUMP_POLLS) {
            NRVNET_ERR(adapter, "Timed out waiting for the Korrin firmware dump");
            break;
        }
        vmk_WorldSleep(DUMP_POLL_US);
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 0, "nrvnet_generateKorrinDump count = %d", static_cast<uint8_t>(sleeps));
    nrvnet_setWatchdog(adapter, nrvnet_watchdog::normal);
}

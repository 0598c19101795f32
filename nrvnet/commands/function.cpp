// The commands that start, identify, reset and set up a PCI function and its virtual functions.
#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/device/ready.h"
#include "nrvnet/text.h"
#include "wire/controller.h"
#include "wire/functions.h"
#include "wire/registers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t ASIC_TIDEWELL2 = 0;
constexpr uint8_t ASIC_TIDEWELL3 = 3;
constexpr uint8_t ASIC_KORRIN_A0 = 10;
constexpr uint8_t REVISION_A0 = 0;
constexpr uint8_t REVISION_A1 = 1;

constexpr uint8_t MAX_NETQUEUES = 8;
constexpr uint8_t FALLBACK_NETQUEUES = 2;

// The firmware expects a word more than the attributes fill.
constexpr uint32_t ATTRIBUTES_LENGTH = sizeof(MGMT_CONTROLLER_ATTRIBUTES) + sizeof(uint32_t);

bool nrvnet_isSupportedASIC(nrvnet_adapter& adapter)
{
    const uint8_t generation = adapter.asicGen;
    if ((generation == ASIC_TIDEWELL2 || generation == ASIC_TIDEWELL3) && adapter.asicRev == REVISION_A0) {
        NRVNET_ERR(adapter, "Bailing out TW%d A0 adapter", generation == ASIC_TIDEWELL2 ? 2 : 3);
        return false;
    }
    if (generation == ASIC_KORRIN_A0) {
        NRVNET_ERR(adapter, "Bailing out KORRIN A0 adapter");
        return false;
    }
    return true;
}

uint8_t nrvnet_netQueueCount(const nrvnet_adapter& adapter, uint8_t netfilters)
{
    if (adapter.chip.isKorrin())
        return std::min(netfilters, MAX_NETQUEUES);
    return netfilters >= 1 && netfilters <= MAX_NETQUEUES ? netfilters : FALLBACK_NETQUEUES;
}

// It takes no command, so it also works while the card is in error.
int nrvnet_resetKorrinPort(nrvnet_adapter& adapter)
{
    vmk_Status status = nrvnet_waitKorrinReady(adapter);
    if (status == VMK_OK) {
        adapter.dbBar.write32(korrin::port_control, korrin::port_control_reset);
        status = nrvnet_testAndSetKorrinReadyState(adapter);
    }
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Korrin Adapter in non recoverable error");
    return status;
}

int nrvnet_cmdEnable(nrvnet_adapter& adapter, Opcode opcode, bool enable, uint8_t domain)
{
    nrvnet_command<EnableParams> command{adapter, opcode, {.domain = domain}};
    command->request.enable = enable;
    return command.mailbox();
}

} // namespace

int nrvnet_cmdFwInit(nrvnet_adapter& adapter)
{
    return nrvnet_mboxSendPattern(adapter, firmware_init_pattern);
}

int nrvnet_cmdFwClean(nrvnet_adapter& adapter)
{
    return nrvnet_mboxSendPattern(adapter, firmware_clean_pattern);
}

int nrvnet_cmdResetFunction(nrvnet_adapter& adapter)
{
    if (adapter.chip.isKorrin())
        return nrvnet_resetKorrinPort(adapter);
    nrvnet_sender command{adapter, sizeof(IOCTL_HEADER)};
    nrvnet_cmdHdrPrepare(command, op::common::reset_function, {});
    return command.mailbox();
}

int nrvnet_cmdQueryFwCfg(nrvnet_adapter& adapter)
{
    nrvnet_command<TW_FW_CFG> command{
        adapter, op::common::query_firmware_config, {.length = offsetof(TW_FW_CFG, cqid_base)}};
    if (const int status = command.mailbox())
        return status;
    adapter.asicGen = static_cast<uint8_t>(command->asic_revision >> 8);
    adapter.asicRev = static_cast<uint8_t>(command->asic_revision);
    adapter.physPort = command->phys_port;
    adapter.functionMode = command->function_mode;
    adapter.functionCaps = command->function_caps;
    return nrvnet_isSupportedASIC(adapter) ? 0 : -1;
}

int nrvnet_cmdGetCntlAttributes(nrvnet_adapter& adapter)
{
    nrvnet_dmaCommand<MGMT_CONTROLLER_ATTRIBUTES> command{
        adapter, op::common::get_controller_attributes, {.length = ATTRIBUTES_LENGTH}};
    if (!command)
        return -VMK_NO_MEMORY;
    if (const int status = command.mailbox())
        return status;
    adapter.portNum = command->hba_attribs.phy_port;
    adapter.pciFuncNum = command->pci_function_number;
    nrvnet_copyText(adapter.model, command->hba_attribs.controller_model_number);
    adapter.netqCount = nrvnet_netQueueCount(adapter, command->netfilters);
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "Net queue Count: %d", adapter.netqCount);
    return 0;
}

int nrvnet_cmdCheckFunctionCap(nrvnet_adapter& adapter)
{
    constexpr uint32_t wanted = driver_capability_native_rx_completion | driver_capability_tx;
    nrvnet_command<DriverCapabilitiesParams> command{adapter, op::common::set_function_capabilities};
    command->request = {.valid_flags = wanted | driver_capability_timestamps, .cap_flags = wanted};
    if (const int status = command.mailbox())
        return status;

    const uint32_t granted = command->response.cap_flags;
    adapter.nativeRxCompl = granted & driver_capability_native_rx_completion;
    adapter.txVlanCap =
        adapter.chip.isTidewell3() && adapter.asicRev == REVISION_A1 && (granted & driver_capability_tx);
    if (!adapter.nativeRxCompl)
        NRVNET_ERR(adapter, "adapter not in advanced mode");
    return 0;
}

int nrvnet_cmdIntrSet(nrvnet_adapter& adapter, bool enable)
{
    return nrvnet_cmdEnable(adapter, op::common::set_interrupt_enable, enable, 0);
}

int nrvnet_cmdEnableVF(nrvnet_adapter& adapter, uint8_t domain)
{
    return nrvnet_cmdEnable(adapter, op::common::enable_virtual_function, true, domain);
}

int nrvnet_cmdGetFwVer(nrvnet_adapter& adapter, nrvnet_versionText& running, nrvnet_versionText* onFlash)
{
    nrvnet_command<FirmwareVersionParams> command{adapter, op::common::get_firmware_version};
    if (const int status = command.poll())
        return status;
    nrvnet_copyText(running, command->response.running);
    if (onFlash)
        nrvnet_copyText(*onFlash, command->response.on_flash);
    return 0;
}

int nrvnet_cmdSetQos(nrvnet_adapter& adapter, uint32_t bitsPerSecond, uint8_t domain)
{
    nrvnet_command<SET_QOS_PARAMS> command{adapter, op::common::set_qos, {.domain = domain}};
    command->request = {.valid_flags = qos_valid_nic_bits, .max_bits_per_second_NIC = bitsPerSecond};
    return command.poll();
}

int nrvnet_cmdSetFnPrivileges(nrvnet_adapter& adapter, uint32_t mask, uint8_t domain)
{
    nrvnet_command<PrivilegesParams> command{adapter, op::common::set_function_privileges, {.domain = domain}};
    command->request.mask = mask;
    return command.poll();
}

int nrvnet_cmdGetFnPrivileges(nrvnet_adapter& adapter, uint32_t& mask, uint8_t domain)
{
    nrvnet_command<PrivilegesParams> command{adapter, op::common::get_function_privileges, {.domain = domain}};
    const int status = command.poll();
    mask = status == 0 ? command->response.mask : 0;
    return status;
}

int nrvnet_cmdSetUeRecovery(nrvnet_adapter& adapter)
{
    nrvnet_command<SET_FEATURES_PARAMS> command{adapter, op::common::set_features};
    command->request.feature = feature_ue_recovery;
    command->request.params_length = sizeof command->response.params.uer;
    command->request.params.uer.uer = adapter.tpeRecovery;
    if (const int status = command.poll())
        return status;
    const auto& recovery = command->response.params.uer;
    adapter.ue2rp = recovery.ue2rp;
    adapter.ue2sr = recovery.ue2sr;
    adapter.ueRecoverySupported = recovery.uer;
    return 0;
}

int nrvnet_roceMccCmd(nrvnet_adapter& adapter, void* command, uint32_t length, const char* name, uint8_t* status,
                      uint8_t* additionalStatus, bool poll)
{
    if (length < sizeof(IOCTL_HEADER) || length > wrb_embedded_size)
        return -VMK_BAD_PARAM;
    nrvnet_sender sender{adapter, length};
    std::memcpy(sender.bytes(), command, length);
    const int result = poll ? sender.poll() : sender.sleep(name);

    // Neither the header's request nor the firmware's answer may take the copy past the caller's length.
    const IOCTL_RESPONSE_HEADER& response = sender.header().response;
    if (result == 0)
        std::memcpy(command, sender.bytes(), std::min<size_t>(sizeof response + response.response_length, length));
    if (!sender.posted)
        return result;
    if (status)
        *status = response.status;
    if (additionalStatus)
        *additionalStatus = static_cast<uint8_t>(response.additional_status);
    return result;
}

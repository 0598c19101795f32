// The work of the management callbacks that address one function.
#include "nrvnet/management/callbacks.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/commands/passthrough.h"
#include "nrvnet/datapath/ethernet.h"
#include "nrvnet/management/statistics.h"
#include "nrvnet/text.h"
#include "wire/registers.h"
#include "wire/wrb.h"

#include <algorithm>
#include <cstring>

namespace {

// The writers' lock gives a reader that may wait a consistent view of the shared data.
nrvnet_spinGuard nrvnet_holdSharedData(const nrvnet_adapter& adapter)
{
    return nrvnet_spinGuard{adapter.uplink.writerLock};
}

vmk_Status nrvnet_statsText(nrvnet_adapter& adapter, const nrvnet_mgmtReq& request, std::span<char> text)
{
    std::ranges::fill(text, '\0');
    nrvnet_mgmtStatsGet(adapter, text.first(std::min<size_t>(request.length, text.size())));
    return VMK_OK;
}

template <typename Reply>
vmk_Status nrvnet_statsTable(nrvnet_adapter& adapter, nrvnet_statsShape shape, Reply& reply)
{
    std::memset(&reply, 0, sizeof reply);
    nrvnet_fillPrivStatsBuff(adapter, shape, &reply);
    return VMK_OK;
}

} // namespace

vmk_Status nrvnet_mgmtGetPrivStatsCB(nrvnet_adapter& adapter, const nrvnet_mgmtReq& request,
                                     nrvnet_mgmtStatsText& reply)
{
    return nrvnet_statsText(adapter, request, reply.text);
}

vmk_Status nrvnet_mgmtGetPrivStatsCBV1(nrvnet_adapter& adapter, const nrvnet_mgmtReq& request,
                                       nrvnet_mgmtStatsTextV1& reply)
{
    return nrvnet_statsText(adapter, request, reply.text);
}

vmk_Status nrvnet_mgmtCimGetStatCount(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, uint32_t& reply)
{
    return nrvnet_statsTable(adapter, nrvnet_statsShape::count, reply);
}

vmk_Status nrvnet_mgmtCimGetStatStrings(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtStatStrings& reply)
{
    return nrvnet_statsTable(adapter, nrvnet_statsShape::names, reply);
}

vmk_Status nrvnet_mgmtCimGetStats(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtStatValues& reply)
{
    return nrvnet_statsTable(adapter, nrvnet_statsShape::values, reply);
}

vmk_Status nrvnet_mgmtPassthroughCB(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtPassthrough& command)
{
    return nrvnet_cmdPassthrough(adapter, command);
}

vmk_Status nrvnet_mgmtDrvInfoCB(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtDrvInfo& reply)
{
    const auto guard = nrvnet_holdSharedData(adapter);
    const vmk_UplinkSharedData& shared = adapter.uplink.sharedData;
    reply.number_vfs = static_cast<uint8_t>(std::min<size_t>(adapter.numVfs, std::size(reply.vfInfo)));
    for (unsigned vf = 0; vf < reply.number_vfs; ++vf) {
        nrvnet_mgmtVfInfo& row = reply.vfInfo[vf];
        row = {.vlan_id = static_cast<uint16_t>(adapter.vfCfg[vf].vlanId & VLAN_ID_MASK),
               .qos_link_speed = static_cast<uint16_t>(shared.link.speed / logical_speed_unit_mbps),
               .link_status = 1};
        std::ranges::copy(adapter.vfCfg[vf].mac, row.mac);
    }
    reply.link_down_reason = adapter.linkDownType;
    reply.logical_link_status = static_cast<uint8_t>(shared.link.state);
    reply.mtu = static_cast<uint16_t>(adapter.uplink.configuredMtu);
    return VMK_OK;
}

vmk_Status nrvnet_mgmtCimGetLinkState(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, uint32_t& reply)
{
    const auto guard = nrvnet_holdSharedData(adapter);
    reply = adapter.uplink.sharedData.link.state;
    return VMK_OK;
}

vmk_Status nrvnet_mgmtCimGetLinkStatus(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtLinkStatus& reply)
{
    const auto guard = nrvnet_holdSharedData(adapter);
    const vmk_UplinkSharedData& shared = adapter.uplink.sharedData;
    reply = {
        .current = {shared.link.speed, shared.link.duplex},
        .numSupported = std::min<uint32_t>(shared.numSupportedModes, std::size(reply.supported)),
        .port = static_cast<uint8_t>(adapter.portNum),
        .transceiver = static_cast<uint8_t>(adapter.uplink.transceiverType.get()),
        .fullDuplex = shared.link.duplex == VMK_LINK_DUPLEX_FULL,
    };
    for (uint32_t mode = 0; mode < reply.numSupported; ++mode)
        reply.supported[mode] = {shared.supportedModes[mode].speed, shared.supportedModes[mode].duplex};
    return VMK_OK;
}

vmk_Status nrvnet_mgmtCimGetDriverInfo(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtDriverStrings& reply)
{
    const auto guard = nrvnet_holdSharedData(adapter);
    const vmk_UplinkDriverInfo& info = adapter.uplink.sharedData.driverInfo;
    reply = {};
    nrvnet_copyText(reply.driver, info.driver.string);
    nrvnet_copyText(reply.version, info.version.string);
    nrvnet_copyText(reply.firmwareVersion, info.firmwareVersion.string);
    nrvnet_copyText(reply.moduleInterface, info.moduleInterface.string);
    return VMK_OK;
}

vmk_Status nrvnet_mgmtCimGetWolState(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtWolState& reply)
{
    const uint32_t supported = adapter.canWakeOnLan() ? NRVNET_MGMT_WOL_MAGIC_PACKET : 0;
    reply = {.supported = supported, .enabled = adapter.wolEnabled ? supported : 0};
    return VMK_OK;
}

vmk_Status nrvnet_mgmtCimGetCoalesceParams(nrvnet_adapter& adapter, const nrvnet_mgmtReq&,
                                           nrvnet_mgmtCoalesceParams& reply)
{
    const uint32_t delay = adapter.aicObjs[0].cur_eqd;
    reply = {.rxUsecs = delay, .txUsecs = delay};
    return VMK_OK;
}

vmk_Status nrvnet_mgmtCimGetPermMac(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtPermMac& reply)
{
    const auto guard = nrvnet_holdSharedData(adapter);
    std::ranges::copy(adapter.uplink.sharedData.macAddr, reply.mac);
    return VMK_OK;
}

// A function that has no dump fails the query, and that is an answer: the size stays 0.
vmk_Status nrvnet_mgmtGetFatDumpSize(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, uint32_t& size)
{
    if (adapter.chip.isKorrin())
        nrvnet_cmdGetFwDumpLen(adapter, size, NRVNET_DUMP_OBJECT);
    else
        nrvnet_cmdGetFatRegLen(adapter, size);
    return VMK_OK;
}

vmk_Status nrvnet_mgmtGetFatDump(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtFatDump& dump)
{
    if (dump.length > sizeof dump.data)
        return VMK_BAD_PARAM;
    const std::span chunk{dump.data, dump.length};
    const int status = adapter.chip.isKorrin()
                           ? nrvnet_cmdGetFwDump(adapter, dump.offset - NRVNET_DUMP_START, chunk, NRVNET_DUMP_OBJECT)
                           : nrvnet_cmdGetFatRegs(adapter, dump.offset, chunk);
    return status == 0 ? VMK_OK : VMK_FAILURE;
}

vmk_Status nrvnet_mgmtGetSetDebugMask(nrvnet_adapter& adapter, const nrvnet_mgmtReq& request, uint32_t& mask)
{
    if (request.op == NRVNET_MGMT_OP_SET) {
        NRVNET_TRACE(adapter, NRVNET_DBG_MGMT, 0, "Setting debugMask to 0x%x (old mask: 0x%x)", mask,
                     adapter.debugMask.get());
        adapter.debugMask = mask;
    } else {
        mask = adapter.debugMask;
        NRVNET_TRACE(adapter, NRVNET_DBG_MGMT, 0, "Current debugMask is 0x%x", mask);
    }
    return VMK_OK;
}

vmk_Status nrvnet_korrinReadCfg(nrvnet_adapter& adapter, const nrvnet_mgmtReq&, nrvnet_mgmtKorrinReadCfg& read)
{
    if (uint64_t{read.offset} + read.data_length > pci_config::size) {
        NRVNET_TRACE(adapter, NRVNET_DBG_MGMT, 0, "Invalid data length %d in ioctl for PCI CFG offset %d\n",
                     read.data_length, read.offset);
        return VMK_BAD_PARAM;
    }
    for (uint32_t byte = 0; byte < read.data_length; ++byte) {
        const auto offset = static_cast<uint16_t>(read.offset + byte);
        uint32_t value = 0;
        if (const vmk_Status status = vmk_PCIReadConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_8, offset, &value))
            return status;
        read.pci_data[byte] = static_cast<uint8_t>(value);
    }
    return VMK_OK;
}

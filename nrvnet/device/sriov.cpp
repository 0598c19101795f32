// SR-IOV virtual functions: their life from attach to detach, and what the platform may ask on their behalf.
#include "nrvnet/device/sriov.h"

#include "nrvnet/commands/commands.h"
#include "wire/nic_commands.h"
#include "wire/profiles.h"

#include <algorithm>

namespace {

constexpr uint32_t FULL_BANDWIDTH = 1000;
constexpr uint16_t MAX_VLAN_ID = 4094;
constexpr uint16_t NO_VLAN = 0xFFFF;

constexpr uint32_t VF_ENABLED_FLAGS = interface_broadcast | interface_untagged | interface_multicast;
constexpr uint32_t VF_DEFAULT_CAPABILITIES = VF_ENABLED_FLAGS | interface_promiscuous | interface_vlan_promiscuous |
                                             interface_vlan | interface_multicast_promiscuous |
                                             interface_pass_l3l4_errors;

constexpr MultiChannelType modesWithoutVfs[] = {mc_type_qmx, mc_type_vqm1, mc_type_zqp, mc_type_vqm2, mc_type_qsqmx};

constexpr uint8_t nrvnet_domainOf(int vf)
{
    return vf + 1;
}

// Tidewell keeps a VF's MAC as a PMAC entry, the later chips as a list of one.
int nrvnet_addVFMac(nrvnet_adapter& adapter, int vf, const nrvnet_mac& mac)
{
    nrvnet_vfCfg& cfg = adapter.vfCfg[vf];
    uint32_t pmacId = 0;
    const int status = adapter.chip.isTidewell()
                           ? nrvnet_cmdPmacAdd(adapter, mac, cfg.vf_if_handle, pmacId, nrvnet_domainOf(vf))
                           : nrvnet_cmdSetMacList(adapter, {&mac, 1}, nrvnet_domainOf(vf));
    if (status == 0) {
        const nrvnet_spinGuard guard{adapter.uplink.writerLock}; // management calls report it
        cfg.mac = mac;
        cfg.pmacId = static_cast<int32_t>(pmacId);
    }
    return status;
}

int nrvnet_removeVFMac(nrvnet_adapter& adapter, int vf)
{
    nrvnet_vfCfg& cfg = adapter.vfCfg[vf];
    if (cfg.pmacId == nrvnet_vfCfg::NO_PMAC)
        return 0;

    const int status = adapter.chip.isTidewell()
                           ? nrvnet_cmdPmacDel(adapter, cfg.vf_if_handle, cfg.pmacId, nrvnet_domainOf(vf))
                           : nrvnet_cmdSetMacList(adapter, {}, nrvnet_domainOf(vf));
    if (status == 0)
        cfg.pmacId = nrvnet_vfCfg::NO_PMAC;
    return status;
}

// The default MAC is unique on the host: the maker's bytes, the physical function's PCI address and the VF's index.
void nrvnet_assignVFMac(nrvnet_adapter& adapter, int vf)
{
    const auto& own = adapter.uplink.sharedData.macAddr;
    const auto slot = static_cast<uint8_t>(adapter.pciAddr.dev << 3 | adapter.pciAddr.fn);
    const nrvnet_mac mac{own[0], own[1], own[2], adapter.pciAddr.bus, slot, static_cast<uint8_t>(vf)};
    // Even if the firmware refuses it now: a later return to the default must not give the VF an all-zero address.
    adapter.vfCfg[vf].defaultMac = mac;

    if (const int status = nrvnet_addVFMac(adapter, vf, mac)) {
        NRVNET_ERR(adapter, " Failed to assign default MAC for vf_idx(=%d) with status 0x%x", vf, status);
        return;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_SRIOV, 0, "Successfully added Default MAC for vf_idx(=%d)", vf);
}

bool nrvnet_isVFMacTaken(const nrvnet_adapter& adapter, const nrvnet_mac& mac)
{
    return std::any_of(adapter.vfCfg.get(), adapter.vfCfg.get() + adapter.numVfs,
                       [&](const nrvnet_vfCfg& cfg) { return cfg.pmacId != nrvnet_vfCfg::NO_PMAC && cfg.mac == mac; });
}

// An all-zero MAC stands for the default one.
vmk_Status nrvnet_setVFMAC(nrvnet_adapter& adapter, int vf, const nrvnet_mac& mac)
{
    const bool restore = mac == nrvnet_mac{};
    if (vf >= adapter.numVfs || nrvnet_isGroupMac(mac) || (!restore && nrvnet_isVFMacTaken(adapter, mac)))
        return VMK_FAILURE;

    if (nrvnet_removeVFMac(adapter, vf) != 0) {
        NRVNET_ERR(adapter, "VF MAC Address Deletion failed for vf_idx(=%d)", vf);
        return VMK_FAILURE;
    }
    if (const int status = nrvnet_addVFMac(adapter, vf, restore ? adapter.vfCfg[vf].defaultMac : mac)) {
        NRVNET_ERR(adapter, "VF MAC address assignment failed for vf_idx(=%d) with status 0x%x", vf, status);
        return VMK_FAILURE;
    }
    return VMK_OK;
}

// Writes the privileges only when that changes them.
int nrvnet_letVFManageFilters(nrvnet_adapter& adapter, int vf, uint32_t privileges, bool allow)
{
    const uint32_t wanted =
        allow ? privileges | privilege_filter_management : privileges & ~privilege_filter_management;
    return wanted == privileges ? 0 : nrvnet_cmdSetFnPrivileges(adapter, wanted, nrvnet_domainOf(vf));
}

void nrvnet_clearVFVLANTags(nrvnet_adapter& adapter, int vf)
{
    if (const int status = nrvnet_cmdVlanConfig(adapter, adapter.vfCfg[vf].vf_if_handle, {}, /*untagged=*/true,
                                                /*promiscuous=*/false, nrvnet_domainOf(vf)))
        NRVNET_ERR(adapter, "nrvnet_cmdVlanConfig failed for vf_idx(=%d) with status 0x%x", vf, status);
}

// A VF with a default VLAN may not choose its own tags; one without may.
int nrvnet_setVFVLAN(nrvnet_adapter& adapter, bool enable, int vf, uint16_t vlanId, uint8_t priority)
{
    if (adapter.numVfs == 0)
        return VMK_NOT_PERMITTED;
    if (vf >= adapter.numVfs || (enable && vlanId > MAX_VLAN_ID))
        return VMK_BAD_PARAM;

    nrvnet_vfCfg& cfg = adapter.vfCfg[vf];
    const uint8_t domain = nrvnet_domainOf(vf);
    NRVNET_TRACE(adapter, NRVNET_DBG_SRIOV, 2,
                 "nrvnet_setVFVLAN Entry - enable=%d vf_idx=%d vf_if_handle=%d pvid=%d qos=%d", enable, vf,
                 cfg.vf_if_handle, vlanId, priority);

    if (const int status = nrvnet_cmdSetHswConfig(adapter, NO_VLAN, domain, cfg.vf_if_handle))
        NRVNET_ERR(adapter, "nrvnet_cmdSetHswConfig failed for vf_idx(=%d) with status 0x%x", vf, status);
    if (!adapter.chip.isKorrin())
        nrvnet_clearVFVLANTags(adapter, vf);

    uint32_t privileges = 0;
    if (const int status = nrvnet_cmdGetFnPrivileges(adapter, privileges, domain)) {
        NRVNET_ERR(adapter, "Getting Privilege for VF %d failed status = %d", domain, status);
        return status;
    }
    if (const int status = nrvnet_letVFManageFilters(adapter, vf, privileges, !enable)) {
        NRVNET_ERR(adapter, "Setting Privilege for VF %d failed status = %d", vf, status);
        return status;
    }

    if (enable && vlanId != 0) {
        if (const int status = nrvnet_cmdSetHswConfig(adapter, vlanId, domain, cfg.vf_if_handle)) {
            NRVNET_ERR(adapter, "nrvnet_cmdSetHswConfig Failed for vf_idx(=%d) with status 0x%x", vf, status);
            return status;
        }
    }
    const nrvnet_spinGuard guard{adapter.uplink.writerLock}; // management calls report it
    cfg.vlanSet = enable;
    cfg.vlanId = enable ? vlanId : NO_VLAN;
    return 0;
}

vmk_Status nrvnet_configVFOpsCB(void* driverData, vmk_NetPTOp op, void* args)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock}; // Korrin's recovery configures the VFs again
    switch (op) {
    case VMK_NETPTOP_VF_GET_STATS:
        NRVNET_ERR(adapter,
                   "vf_id=%d:Adapter does not support PF access to VF statistics. VF statistics can be obtained from "
                   "the guest VM that the VF has been assigned to.",
                   static_cast<vmk_NetPTOpVFArgs*>(args)->vf);
        return VMK_NOT_SUPPORTED;

    case VMK_NETPTOP_VF_SET_MAC: {
        const auto& request = *static_cast<vmk_NetPTOpVFSetMacArgs*>(args);
        NRVNET_TRACE(adapter, NRVNET_DBG_SRIOV, 0, "VMK_NETPTOP_VF_SET_MAC invoked.. vf_idx=%d  mac=" NRVNET_MAC_FORMAT,
                     request.vf, NRVNET_MAC_BYTES(request.mac));
        return nrvnet_setVFMAC(adapter, request.vf, std::to_array(request.mac));
    }
    case VMK_NETPTOP_VF_SET_RX_MODE: {
        const auto& mode = *static_cast<vmk_NetPTOpVFSetRxModeArgs*>(args);
        NRVNET_ERR(adapter,
                   "vf_id=%d flags: ucast %d mcast %d bcast %d allmulti %d promiscuous %d Changing RX mode of the VF "
                   "after initialization is not currently supported by PF driver ",
                   mode.vf, mode.unicast, mode.multicast, mode.broadcast, mode.allMulticast, mode.promiscuous);
        return VMK_NOT_SUPPORTED;
    }
    case VMK_NETPTOP_VF_SET_DEFAULT_VLAN: {
        const auto& vlan = *static_cast<vmk_NetPTOpVFSetDefaultVlanArgs*>(args);
        NRVNET_TRACE(adapter, NRVNET_DBG_SRIOV, 0,
                     "VMK_NETPTOP_VF_SET_DEFAULT_VLAN invoked.. enable=%d  vf_idx=%d vid=%d prio=%d", vlan.enable,
                     vlan.vf, vlan.vid, vlan.prio);
        return nrvnet_setVFVLAN(adapter, vlan.enable != 0, vlan.vf, vlan.vid, vlan.prio) == 0 ? VMK_OK : VMK_FAILURE;
    }
    }
    NRVNET_ERR(adapter, "Unhandled OP %d", op);
    return VMK_FAILURE;
}

vmk_Status nrvnet_removeVFDevice(vmk_PCIDevice vfDevice)
{
    NRVNET_MODULE_TRACE(NRVNET_DBG_SRIOV, 0, "VF device:%p", static_cast<void*>(vfDevice));
    const vmk_Status status = vmk_PCIUnregisterVF(vfDevice);
    if (status != VMK_OK)
        NRVNET_MODULE_ERR("VF device:%p unregister failed", static_cast<void*>(vfDevice));
    return status;
}

constexpr vmk_PCIVFDeviceOps nrvnetVFDevOps{.removeDevice = nrvnet_removeVFDevice};

int nrvnet_createVF(nrvnet_adapter& adapter, int vf)
{
    uint32_t capabilities = VF_DEFAULT_CAPABILITIES;
    if (nrvnet_resources profile{};
        !adapter.chip.isTidewell3() &&
        nrvnet_cmdGetProfileConfig(adapter, nrvnet_domainOf(vf), nrvnet_profileView::limits, profile) == 0)
        capabilities = profile.cap_flags;

    nrvnet_vfCfg& cfg = adapter.vfCfg[vf];
    cfg.pmacId = nrvnet_vfCfg::NO_PMAC;
    const int status = nrvnet_cmdIfCreate(adapter, capabilities, capabilities & VF_ENABLED_FLAGS, cfg.vf_if_handle,
                                          nrvnet_domainOf(vf));
    if (status != 0)
        NRVNET_ERR(adapter, "nrvnet_cmdIfCreate failed for vf_idx(=%d)", vf);
    return status;
}

void nrvnet_destroyVF(nrvnet_adapter& adapter, int vf)
{
    nrvnet_vfCfg& cfg = adapter.vfCfg[vf];
    if (cfg.vf_if_handle == 0)
        return;

    if (nrvnet_removeVFMac(adapter, vf) != 0)
        NRVNET_ERR(adapter, "VF mac Deletion failed for vf_idx(=%d)\n", vf);
    else if (nrvnet_cmdIfDestroy(adapter, std::exchange(cfg.vf_if_handle, 0), nrvnet_domainOf(vf)) != 0)
        NRVNET_ERR(adapter, "VF cmdIfDestroy failed for vf_idx(=%d)", vf);
}

int nrvnet_registerVF(nrvnet_adapter& adapter, int vf)
{
    if (const int status = nrvnet_createVF(adapter, vf)) {
        NRVNET_ERR(adapter, "nrvnet_createVF failed for vf %d", vf);
        return status;
    }
    nrvnet_undo undo{[&] { nrvnet_destroyVF(adapter, vf); }};

    vmk_PCIDevice& vfDevice = adapter.vfCfg[vf].pciDevice;
    if (const vmk_Status status = vmk_PCIGetVFPCIDevice(adapter.pciDevice, vf, &vfDevice)) {
        NRVNET_ERR(adapter, "vmk_PCIGetVFPCIDevice failed: %s", vmk_StatusToString(status));
        return status;
    }
    if (const vmk_Status status =
            vmk_PCIRegisterVF(vfDevice, adapter.pciDevice, nrvnetDriver.driver, &nrvnetVFDevOps)) {
        NRVNET_ERR(adapter, "vmk_PCIRegisterVF failed: %s", vmk_StatusToString(status));
        return status;
    }
    vmk_PCISetVFPrivateData(vfDevice, nrvnet_configVFOpsCB);
    undo.keep();
    return 0;
}

int nrvnet_configureVF(nrvnet_adapter& adapter, int vf)
{
    const uint8_t domain = nrvnet_domainOf(vf);
    nrvnet_assignVFMac(adapter, vf);
    if (adapter.chip.isTidewell3() && nrvnet_cmdSetQos(adapter, FULL_BANDWIDTH, domain) != 0)
        NRVNET_ERR(adapter, "Setting QoS to Max for VF %d failed", vf);

    uint32_t privileges = 0;
    if (const int status = nrvnet_cmdGetFnPrivileges(adapter, privileges, domain)) {
        NRVNET_ERR(adapter, "Get Privilege for VF %d failed status = %d", vf, status);
        return status;
    }
    if (const int status = nrvnet_letVFManageFilters(adapter, vf, privileges, false)) {
        NRVNET_ERR(adapter, "Set Privilege for VF %d failed status = %d", vf, status);
        return status;
    }

    const bool follows = nrvnet_setLogicalLinkProperties(adapter, {.up = true, .followPhysical = true}, domain) == 0;
    adapter.vfCfg[vf].linkPolicy = follows ? nrvnet_vfLinkPolicy::followPhysical : nrvnet_vfLinkPolicy::alwaysUp;
    return 0;
}

} // namespace

void nrvnet_enableVFs(nrvnet_adapter& adapter)
{
    if (std::ranges::count(modesWithoutVfs, adapter.mcMode) != 0) {
        NRVNET_ERR(adapter, "VFs cannot be enabled in multi-channel mode");
        return;
    }
    if (!adapter.featureFlags.has(NRVNET_FEATURE_SRIOV)) {
        NRVNET_ERR(adapter, "SR-IOV capability is not enabled for this adapter");
        return;
    }

    uint16_t count = adapter.max_vfs;
    if (vmk_PCIEnableVFs(adapter.pciDevice, &count) != VMK_OK) {
        NRVNET_ERR(adapter, "vmk_PCIEnableVFs() failed for adapter");
        return;
    }
    NRVNET_MODULE_TRACE(NRVNET_DBG_SRIOV, 0, "vmk_PCIEnableVFs() success - num_vfs=%d", count);
    adapter.numVfs = count;

    if (adapter.chip.isKorrin())
        for (int vf = 0; vf < adapter.numVfs; ++vf)
            nrvnet_cmdEnableVF(adapter, nrvnet_domainOf(vf));
}

void nrvnet_disableVFs(nrvnet_adapter& adapter)
{
    if (adapter.numVfs == 0)
        return;

    // Korrin's recovery configures the VFs again.
    const nrvnet_semaGuard guard{adapter.reset_lock};
    for (int vf = 0; vf < adapter.numVfs; ++vf)
        nrvnet_destroyVF(adapter, vf);
    if (vmk_PCIDisableVFs(adapter.pciDevice) != VMK_OK)
        NRVNET_ERR(adapter, "Disable VFs failed");
    adapter.numVfs = 0;
}

int nrvnet_registerVFs(nrvnet_adapter& adapter)
{
    for (int vf = 0; vf < adapter.numVfs; ++vf) {
        if (const int status = nrvnet_registerVF(adapter, vf)) {
            while (vf-- > 0) {
                nrvnet_removeVFDevice(adapter.vfCfg[vf].pciDevice);
                nrvnet_destroyVF(adapter, vf);
            }
            return status;
        }
    }
    return 0;
}

int nrvnet_configureVFs(nrvnet_adapter& adapter)
{
    if (adapter.chip.isTidewell3() && nrvnet_cmdSetQos(adapter, FULL_BANDWIDTH, 0) != 0)
        NRVNET_ERR(adapter, "Setting QoS to Max for PF failed");

    for (int vf = 0; vf < adapter.numVfs; ++vf)
        if (const int status = nrvnet_configureVF(adapter, vf))
            return status;
    return 0;
}

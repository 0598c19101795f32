// The operations that the platform's device layer calls, one at a time for each device.
#include "nrvnet/device/device.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/device/attach.h"
#include "nrvnet/device/sriov.h"
#include "nrvnet/management/roce.h"
#include "wire/command_header.h"
#include "wire/nic_commands.h"
#include "wire/registers.h"

#include <cstring>

namespace {

constexpr uint32_t UPLINK_LOGICAL_PORT = 0;

// As long as a firmware command may take.
constexpr int MGMT_DRAIN_POLLS = 36;
constexpr uint32_t MGMT_DRAIN_POLL_MS = 1000;

vmk_Status nrvnet_fetchAdapter(vmk_Device device, nrvnet_adapter*& adapter)
{
    void* data = nullptr;
    if (const vmk_Status status = vmk_DeviceGetAttachedDriverData(device, &data); status != VMK_OK) {
        NRVNET_MODULE_ERR("[%s] vmk_DeviceGetAttachedDriverData failed, status %s", NRVNET_UNKNOWN_NAME,
                          vmk_StatusToString(status));
        return status;
    }
    if (!data) {
        NRVNET_MODULE_ERR("[%s] devData fetched NULL", NRVNET_UNKNOWN_NAME);
        return VMK_FAILURE;
    }
    adapter = static_cast<nrvnet_adapter*>(data);
    return VMK_OK;
}

vmk_Status nrvnet_armWol(nrvnet_adapter& adapter, nrvnet_dmaBuffer& buffer)
{
    vmk_Status status = vmk_PCIWriteConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_32, pci_config::power_control,
                                           pci_config::power_control_wake);
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Failed to configure Wake-on-lan");
        return status;
    }
    status = nrvnet_cmdEnableMagicWol(adapter, std::to_array(adapter.uplink.sharedData.macAddr), buffer);
    if (status != VMK_OK)
        return status;

    status = vmk_PCIEnablePME(adapter.pciDevice);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Failed to enable PME status: (%s)", vmk_StatusToString(status));
    return status;
}

vmk_Status nrvnet_disarmWol(nrvnet_adapter& adapter, nrvnet_dmaBuffer& buffer)
{
    if (const vmk_Status status = nrvnet_cmdEnableMagicWol(adapter, nrvnet_mac{}, buffer))
        return status;

    const vmk_Status status = vmk_PCIDisablePME(adapter.pciDevice);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Failed to disable PME. Returned status: (%s)", vmk_StatusToString(status));
    return status;
}

vmk_Status nrvnet_setupWOL(nrvnet_adapter& adapter, bool enable)
{
    nrvnet_dmaBuffer buffer;
    if (!nrvnet_mpoolAllocMap(adapter, buffer, sizeof(IOCTL_HEADER) + sizeof(MagicWolParams)))
        return VMK_NO_MEMORY;
    return enable ? nrvnet_armWol(adapter, buffer) : nrvnet_disarmWol(adapter, buffer);
}

vmk_Status nrvnet_removeUplinkDevice(vmk_Device device)
{
    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "nrvnet_removeUplinkDevice: device=%p", static_cast<void*>(device));
    return vmk_DeviceUnregister(device);
}

constexpr vmk_DeviceOps nrvnetUplinkDevOps{.removeDevice = nrvnet_removeUplinkDevice};

// The physical function works without its VFs.
void nrvnet_scanVFs(nrvnet_adapter& adapter)
{
    if (const int registered = nrvnet_registerVFs(adapter))
        NRVNET_ERR(adapter, "register_vfs failed status: 0x%x", registered);
    else if (const int configured = nrvnet_configureVFs(adapter))
        NRVNET_ERR(adapter, "configure_vfs failed: 0x%x", configured);
}

vmk_Status nrvnet_scanDevice(vmk_Device device)
{
    nrvnet_adapter* adapter = nullptr;
    if (const vmk_Status status = nrvnet_fetchAdapter(device, adapter))
        return status;

    const nrvnet_logicalDevice uplink{.port = UPLINK_LOGICAL_PORT,
                                      .identifier = VMK_UPLINK_DEVICE_IDENTIFIER,
                                      .ops = &nrvnetUplinkDevOps,
                                      .registrationData = &adapter->uplink.regData,
                                      .failure = "Failed to register device"};
    if (const vmk_Status status = nrvnet_registerLogicalDevice(*adapter, uplink, adapter->uplinkDevice))
        return status;
    NRVNET_TRACE(*adapter, NRVNET_DBG_DRIVER, 0, "Register uplink device succeeds, device: %p",
                 static_cast<void*>(adapter->uplinkDevice));

    if (adapter->numVfs != 0)
        nrvnet_scanVFs(*adapter);
    nrvnet_roceDeviceAdd(*adapter);
    return VMK_OK;
}

vmk_Status nrvnet_detachDevice(vmk_Device device)
{
    if (nrvnet_adapter* adapter = nullptr; nrvnet_fetchAdapter(device, adapter) == VMK_OK) {
        NRVNET_TRACE(*adapter, NRVNET_DBG_DRIVER, 0, "Device is being detached");
        // A quiesce gives up on a slow call, but the record cannot go while one still uses it.
        while (adapter->mgmtRequestsInFlight != 0)
            nrvnet_sleepMs(MGMT_DRAIN_POLL_MS);
        nrvnet_destroyAdapter(*adapter);
    }
    return VMK_OK;
}

vmk_Status nrvnet_quiesceDevice(vmk_Device device)
{
    if (nrvnet_adapter* adapter = nullptr; nrvnet_fetchAdapter(device, adapter) == VMK_OK) {
        // A reset that is under way would end by starting the device again.
        const nrvnet_semaGuard guard{adapter->reset_lock};
        nrvnet_quiesceAdapter(*adapter);
    }
    return VMK_OK;
}

vmk_Status nrvnet_startDevice(vmk_Device device)
{
    nrvnet_adapter* adapter = nullptr;
    if (const vmk_Status status = nrvnet_fetchAdapter(device, adapter))
        return status;

    const nrvnet_semaGuard guard{adapter->reset_lock};
    nrvnet_startAdapter(*adapter);
    return VMK_OK;
}

void nrvnet_forgetDevice(vmk_Device device)
{
    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "device=%p", static_cast<void*>(device));
}

bool nrvnet_busCallFailed(const nrvnet_adapter& adapter, const char* call, vmk_Status status)
{
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "%s failed, status %s", call, vmk_StatusToString(status));
    return status != VMK_OK;
}

} // namespace

constinit const vmk_DriverOps nrvnetDrvOps{
    .attachDevice = nrvnet_attachDevice,
    .scanDevice = nrvnet_scanDevice,
    .detachDevice = nrvnet_detachDevice,
    .quiesceDevice = nrvnet_quiesceDevice,
    .startDevice = nrvnet_startDevice,
    .forgetDevice = nrvnet_forgetDevice,
};

void nrvnet_drainManagement(nrvnet_adapter& adapter)
{
    for (int poll = 0; poll < MGMT_DRAIN_POLLS && adapter.mgmtRequestsInFlight != 0; ++poll)
        nrvnet_sleepMs(MGMT_DRAIN_POLL_MS);
    if (const int64_t running = adapter.mgmtRequestsInFlight)
        NRVNET_MODULE_ERR("Some Mgmt operations are still pending, mgmtRequestsInFlight != 0 (%ld)", running);
}

void nrvnet_quiesceAdapter(nrvnet_adapter& adapter)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Device being quiesced");
    adapter.state.set(NRVNET_STATE_QUIESCING);
    nrvnet_roceDeviceRemove(adapter);
    nrvnet_drainManagement(adapter);
    if (!adapter.state.has(NRVNET_STATE_REINIT))
        nrvnet_setupWOL(adapter, adapter.wolEnabled);
}

void nrvnet_startAdapter(nrvnet_adapter& adapter)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Device started");
    nrvnet_setupWOL(adapter, false);
    adapter.ioStarted = false;
    adapter.state.clear(NRVNET_STATE_QUIESCING);
}

vmk_Status nrvnet_registerLogicalDevice(nrvnet_adapter& adapter, const nrvnet_logicalDevice& child, vmk_Device& handle)
{
    vmk_Name busName;
    vmk_Status status = vmk_NameInitialize(&busName, VMK_LOGICAL_BUS_NAME);
    if (nrvnet_busCallFailed(adapter, "vmk_NameInitialize", status))
        return status;

    vmk_DeviceID id{.busIdentifier = child.identifier,
                    .busIdentifierLen = static_cast<uint32_t>(std::strlen(child.identifier))};
    status = vmk_BusTypeFind(&busName, &id.busType);
    if (nrvnet_busCallFailed(adapter, "vmk_BusTypeFind", status))
        return status;
    const nrvnet_undo releaseBus{[&] { vmk_BusTypeRelease(id.busType); }};

    char* address = nullptr;
    status = vmk_LogicalCreateBusAddress(nrvnetDriver.driver, adapter.device, child.port, &address, &id.busAddressLen);
    if (nrvnet_busCallFailed(adapter, "vmk_LogicalCreateBusAddress", status))
        return status;
    const nrvnet_undo freeAddress{[&] { vmk_LogicalFreeBusAddress(nrvnetDriver.driver, address); }};
    id.busAddress = address;

    const vmk_DeviceProps props{.registeringDriver = nrvnetDriver.driver,
                                .deviceID = &id,
                                .deviceOps = child.ops,
                                .registeringDriverData = child.registeringDriverData,
                                .registrationData = child.registrationData};
    status = vmk_DeviceRegister(&props, adapter.device, &handle);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "%s: %s", child.failure, vmk_StatusToString(status));
    return status;
}

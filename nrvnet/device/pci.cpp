// A function on the PCI bus: who it is, its DMA engine and its BARs.
#include "nrvnet/device/pci.h"

#include "wire/pci_ids.h"
#include "wire/registers.h"

#include <algorithm>

namespace {

constexpr uint32_t ROCE_DB_PAGE_SIZE = 4096;

struct nrvnet_model {
    uint16_t deviceId;
    nrvnet_chipFamily family;
    const char* displayName;
};

constexpr nrvnet_model nrvnetModels[] = {
    {PCI_DEVICE_TIDEWELL2_CHIP, NRVNET_CHIP_TIDEWELL2, "Tidewell 2"},
    {PCI_DEVICE_TIDEWELL2_NIC, NRVNET_CHIP_TIDEWELL2, "Veltrix"},
    {PCI_DEVICE_TIDEWELL3_CHIP, NRVNET_CHIP_TIDEWELL3, "Tidewell 3"},
    {PCI_DEVICE_TIDEWELL3_NIC, NRVNET_CHIP_TIDEWELL3, "Veltrix (tw3)"},
    {PCI_DEVICE_KORRIN_NIC, NRVNET_CHIP_KORRIN, "Veltrix (Korrin)"},
    {PCI_DEVICE_ORVALE_NIC, NRVNET_CHIP_ORVALE, "Orvale"},
    {PCI_DEVICE_ORVALE_NIC_ALTERNATE, NRVNET_CHIP_ORVALE, "Orvale"},
};
constexpr nrvnet_model nrvnetUnknownModel{0, NRVNET_CHIP_UNKNOWN, "Tidewell 2"};

const nrvnet_model& nrvnet_modelOf(const nrvnet_adapter& adapter)
{
    const auto* model = std::ranges::find(nrvnetModels, adapter.pciIds.deviceID, &nrvnet_model::deviceId);
    return model != std::end(nrvnetModels) ? *model : nrvnetUnknownModel;
}

vmk_Status nrvnet_createDmaEngine(nrvnet_adapter& adapter)
{
    vmk_DMAEngineProps props{.name = nrvnetDriver.name,
                             .module = nrvnetDriver.moduleId,
                             .device = adapter.device,
                             .flags = VMK_DMA_ENGINE_FLAGS_COHERENT,
                             .addressMask = VMK_ADDRESS_MASK_64BIT};
    if (vmk_DMAEngineCreate(&props, &adapter.dmaEngine) == VMK_OK) {
        adapter.featureFlags.set(NRVNET_FEATURE_DMA64);
        return VMK_OK;
    }

    props.addressMask = VMK_ADDRESS_MASK_32BIT;
    const vmk_Status status = vmk_DMAEngineCreate(&props, &adapter.dmaEngine);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "DMA Engine create failed");
    return status;
}

vmk_Status nrvnet_mapResource(nrvnet_adapter& adapter, uint8_t number, nrvnet_bar& bar)
{
    if (number == NRVNET_NO_BAR)
        return VMK_OK;

    vmk_VA address = 0;
    size_t length = 0;
    if (const vmk_Status status = vmk_PCIMapIOResource(adapter.pciDevice, number, &address, &length);
        status != VMK_OK) {
        NRVNET_ERR(adapter, "Failed to map Bar %d for device", number);
        return status;
    }
    bar = {.va = address, .size = length, .number = number};
    return VMK_OK;
}

// Only RoCE is lost when this fails.
void nrvnet_mapRoCEBars(nrvnet_adapter& adapter)
{
    vmk_PCIResource resources[VMK_PCI_NUM_BARS];
    if (const vmk_Status status = vmk_PCIQueryIOResources(adapter.pciDevice, resources); status != VMK_OK) {
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Mapping RoCE bars failed : 0x%x", status);
        return;
    }
    adapter.roceDbPageSize = ROCE_DB_PAGE_SIZE;
    adapter.roceDbAddr = resources[bar_doorbell].start;
    adapter.roceDbLen = resources[bar_doorbell].size;
}

vmk_Status nrvnet_mapBars(nrvnet_adapter& adapter)
{
    vmk_Status status = nrvnet_mapResource(adapter, adapter.chip.csrBar, adapter.csrBar);
    if (status == VMK_OK)
        status = nrvnet_mapResource(adapter, adapter.chip.dbBar, adapter.dbBar);
    if (status == VMK_OK)
        status = nrvnet_mapResource(adapter, adapter.chip.cfgBar, adapter.cfgBar);
    if (status == VMK_OK && adapter.chip.isOrvale())
        nrvnet_mapRoCEBars(adapter);
    return status;
}

void nrvnet_unmapBars(nrvnet_adapter& adapter)
{
    for (nrvnet_bar* bar : {&adapter.csrBar, &adapter.dbBar, &adapter.cfgBar}) {
        if (*bar) {
            vmk_PCIUnmapIOResource(adapter.pciDevice, bar->number);
            NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Freed Bar %d ", bar->number);
            *bar = {};
        }
    }
}

void nrvnet_enableBusMaster(nrvnet_adapter& adapter)
{
    uint32_t command = 0;
    if (vmk_PCIReadConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_16, pci_config::command, &command) != VMK_OK)
        NRVNET_ERR(adapter, "Unable to read PCI Config for PCI_COMMAND offset");
    else if (!(command & pci_config::command_bus_master))
        vmk_PCIWriteConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_16, pci_config::command,
                           command | pci_config::command_bus_master);
}

} // namespace

vmk_Status nrvnet_identify(nrvnet_adapter& adapter)
{
    void* pciDevice = nullptr;
    if (const vmk_Status status = vmk_DeviceGetRegistrationData(adapter.device, &pciDevice); status != VMK_OK) {
        NRVNET_MODULE_ERR("Get device from kernel failed status: 0x%x", status);
        return status;
    }
    adapter.pciDevice = static_cast<vmk_PCIDevice>(pciDevice);

    vmk_PCIDeviceID& ids = adapter.pciIds;
    if (const vmk_Status status = vmk_PCIQueryDeviceID(adapter.pciDevice, &ids); status != VMK_OK) {
        NRVNET_MODULE_ERR("Get deviceID from kernel device failed status: 0x%x", status);
        return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "Found kernel device with following Dev Id 0x%04x, Vend ID 0x%04x, Sub Dev ID 0x%04x, "
                 "Sub Vend ID 0x%04x,",
                 ids.deviceID, ids.vendorID, ids.subDeviceID, ids.subVendorID);

    vmk_PCIDeviceAddr& address = adapter.pciAddr;
    if (const vmk_Status status = vmk_PCIQueryDeviceAddr(adapter.pciDevice, &address); status != VMK_OK) {
        NRVNET_MODULE_ERR("Get deviceAddr for device failed, status 0x%x", status);
        return status;
    }
    vmk_StringFormat(adapter.pciName, sizeof adapter.pciName, nullptr, "%04x:%02x:%02x.%x", address.seg, address.bus,
                     address.dev, address.fn);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Found kernel device");

    adapter.chip = *std::ranges::find(nrvnet_chips, nrvnet_modelOf(adapter).family, &nrvnet_chipTraits::chipFamily);
    return VMK_OK;
}

const char* nrvnet_displayName(const nrvnet_adapter& adapter)
{
    return nrvnet_modelOf(adapter).displayName;
}

vmk_Status nrvnet_openPci(nrvnet_adapter& adapter)
{
    if (const vmk_Status status = nrvnet_createDmaEngine(adapter); status != VMK_OK)
        return status;
    if (const vmk_Status status = nrvnet_mapBars(adapter); status != VMK_OK)
        return status;
    nrvnet_enableBusMaster(adapter);
    return VMK_OK;
}

void nrvnet_closePci(nrvnet_adapter& adapter)
{
    nrvnet_unmapBars(adapter);
    if (adapter.dmaEngine)
        vmk_DMAEngineDestroy(std::exchange(adapter.dmaEngine, nullptr));
}

// PCI functions: identity, configuration space, BARs and the registers behind them, and virtual functions.
#pragma once

#include "vmk/types.h"

using vmk_PCIDevice = struct vmk_PCIDeviceRecord*;

struct vmk_PCIDeviceID {
    uint16_t vendorID;
    uint16_t deviceID;
    uint16_t subVendorID;
    uint16_t subDeviceID;
    uint16_t classCode;
    uint16_t progIFRevID;
};
static_assert(sizeof(vmk_PCIDeviceID) == 12);

struct vmk_PCIDeviceAddr {
    uint16_t seg;
    uint8_t bus;
    uint8_t dev : 5;
    uint8_t fn : 3;
};
static_assert(sizeof(vmk_PCIDeviceAddr) == 4);

VMK_API vmk_Status vmk_PCIQueryDeviceID(vmk_PCIDevice device, vmk_PCIDeviceID* id);
VMK_API vmk_Status vmk_PCIQueryDeviceAddr(vmk_PCIDevice device, vmk_PCIDeviceAddr* address);

inline constexpr uint32_t VMK_PCI_CONFIG_SPACE_SIZE = 4096;
inline constexpr uint16_t VMK_PCI_REG_COMMAND = 0x04;
inline constexpr uint32_t VMK_PCI_COMMAND_BUS_MASTER = 0x4;

// The values are the widths in bytes. An access lies at a multiple of its width.
enum vmk_PCIConfigAccess : uint32_t {
    VMK_PCI_CONFIG_ACCESS_8 = 1,
    VMK_PCI_CONFIG_ACCESS_16 = 2,
    VMK_PCI_CONFIG_ACCESS_32 = 4,
};

VMK_API vmk_Status vmk_PCIReadConfig(vmk_PCIDevice device, vmk_PCIConfigAccess width, uint16_t offset, uint32_t* value);
VMK_API vmk_Status vmk_PCIWriteConfig(vmk_PCIDevice device, vmk_PCIConfigAccess width, uint16_t offset, uint32_t value);

// Lets the function wake the host.
VMK_API vmk_Status vmk_PCIEnablePME(vmk_PCIDevice device);
VMK_API vmk_Status vmk_PCIDisablePME(vmk_PCIDevice device);

inline constexpr uint32_t VMK_PCI_NUM_BARS = 6;

struct vmk_PCIResource {
    vmk_MA start;
    uint64_t size; // 0 when the function has no such BAR
};

VMK_API vmk_Status vmk_PCIQueryIOResources(vmk_PCIDevice device, vmk_PCIResource resources[VMK_PCI_NUM_BARS]);

// The address is never 0. It is not memory: add a register's offset, and hand the sum to the accessors below.
VMK_API vmk_Status vmk_PCIMapIOResource(vmk_PCIDevice device, uint32_t bar, vmk_VA* address, size_t* length);
VMK_API void vmk_PCIUnmapIOResource(vmk_PCIDevice device, uint32_t bar);

VMK_API uint8_t vmk_MmioRead8(vmk_VA address);
VMK_API uint16_t vmk_MmioRead16(vmk_VA address);
VMK_API uint32_t vmk_MmioRead32(vmk_VA address);
VMK_API void vmk_MmioWrite8(vmk_VA address, uint8_t value);
VMK_API void vmk_MmioWrite16(vmk_VA address, uint16_t value);
VMK_API void vmk_MmioWrite32(vmk_VA address, uint32_t value);

// What the platform asks of a physical function's driver on behalf of a virtual function. Each operation's
// arguments start with the index of the virtual function.
enum vmk_NetPTOp : uint32_t {
    VMK_NETPTOP_VF_GET_STATS = 10,        // vmk_NetPTOpVFArgs
    VMK_NETPTOP_VF_SET_MAC = 12,          // vmk_NetPTOpVFSetMacArgs
    VMK_NETPTOP_VF_SET_RX_MODE = 14,      // vmk_NetPTOpVFSetRxModeArgs
    VMK_NETPTOP_VF_SET_DEFAULT_VLAN = 17, // vmk_NetPTOpVFSetDefaultVlanArgs
};

struct vmk_NetPTOpVFArgs {
    uint16_t vf;
};

struct vmk_NetPTOpVFSetMacArgs {
    uint16_t vf;
    alignas(4) vmk_EthAddress mac;
};

struct vmk_NetPTOpVFSetRxModeArgs {
    uint16_t vf;
    alignas(4) uint8_t unicast;
    uint8_t multicast;
    uint8_t broadcast;
    uint8_t allMulticast;
    uint8_t promiscuous;
};

struct vmk_NetPTOpVFSetDefaultVlanArgs {
    uint16_t vf;
    alignas(4) uint8_t enable;
    uint16_t vid;
    uint8_t prio;
};
static_assert(offsetof(vmk_NetPTOpVFSetDefaultVlanArgs, vid) == 6);

// `driverData` is the attached driver data of the physical function's device.
using vmk_NetPTOpsCB = vmk_Status (*)(void* driverData, vmk_NetPTOp op, void* args);

struct vmk_PCIVFDeviceOps {
    // Asks the physical function's driver to unregister the virtual function.
    vmk_Status (*removeDevice)(vmk_PCIDevice vf);
};

// `count` holds the number wanted, and receives the number enabled.
VMK_API vmk_Status vmk_PCIEnableVFs(vmk_PCIDevice pf, uint16_t* count);
VMK_API vmk_Status vmk_PCIDisableVFs(vmk_PCIDevice pf);
VMK_API vmk_Status vmk_PCIGetVFPCIDevice(vmk_PCIDevice pf, uint16_t index, vmk_PCIDevice* vf);
VMK_API vmk_Status vmk_PCIRegisterVF(vmk_PCIDevice vf, vmk_PCIDevice pf, vmk_Driver driver,
                                     const vmk_PCIVFDeviceOps* ops);
VMK_API vmk_Status vmk_PCIUnregisterVF(vmk_PCIDevice vf);
VMK_API void vmk_PCISetVFPrivateData(vmk_PCIDevice vf, vmk_NetPTOpsCB operations);

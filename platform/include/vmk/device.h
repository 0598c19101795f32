// Drivers, devices and the logical bus.
#pragma once

#include "vmk/types.h"

// The kernel calls attach, start and scan, in this order. To take a device away it removes the children that scan
// registered, between quiesce and detach. The calls for one device never overlap.
struct vmk_DriverOps {
    vmk_Status (*attachDevice)(vmk_Device device);
    vmk_Status (*scanDevice)(vmk_Device device);
    vmk_Status (*detachDevice)(vmk_Device device);
    vmk_Status (*quiesceDevice)(vmk_Device device);
    vmk_Status (*startDevice)(vmk_Device device);
    void (*forgetDevice)(vmk_Device device);
};

struct vmk_DriverProps {
    vmk_ModuleID module;
    vmk_Name name;
    const vmk_DriverOps* ops;
    void* privateData;
};

VMK_API vmk_Status vmk_DriverRegister(const vmk_DriverProps* properties, vmk_Driver* driver);
VMK_API void vmk_DriverUnregister(vmk_Driver driver);

// For a PCI function the registration data is its vmk_PCIDevice.
VMK_API vmk_Status vmk_DeviceGetRegistrationData(vmk_Device device, void** data);
VMK_API vmk_Status vmk_DeviceGetRegisteringDriverData(vmk_Device device, void** data);
VMK_API vmk_Status vmk_DeviceSetAttachedDriverData(vmk_Device device, void* data);
VMK_API vmk_Status vmk_DeviceGetAttachedDriverData(vmk_Device device, void** data);

using vmk_BusType = struct vmk_BusTypeRecord*;
inline constexpr char VMK_LOGICAL_BUS_NAME[] = "logical";

VMK_API vmk_Status vmk_BusTypeFind(const vmk_Name* name, vmk_BusType* type);
VMK_API void vmk_BusTypeRelease(vmk_BusType type);
VMK_API vmk_Status vmk_LogicalCreateBusAddress(vmk_Driver driver, vmk_Device parent, uint32_t port, char** address,
                                               uint32_t* length);
VMK_API void vmk_LogicalFreeBusAddress(vmk_Driver driver, char* address);

struct vmk_DeviceID {
    vmk_BusType busType;
    const char* busAddress;
    uint32_t busAddressLen;
    const char* busIdentifier;
    uint32_t busIdentifierLen;
};

struct vmk_DeviceOps {
    // Asks the registering driver to unregister the device.
    vmk_Status (*removeDevice)(vmk_Device device);
};

struct vmk_DeviceProps {
    vmk_Driver registeringDriver;
    const vmk_DeviceID* deviceID; // copied
    const vmk_DeviceOps* deviceOps;
    void* registeringDriverData;
    void* registrationData; // for the driver that will attach to the device
};

VMK_API vmk_Status vmk_DeviceRegister(const vmk_DeviceProps* properties, vmk_Device parent, vmk_Device* device);
VMK_API vmk_Status vmk_DeviceUnregister(vmk_Device device);

// The operations that the platform's device layer calls.
#pragma once

#include "nrvnet/adapter.h"

extern const vmk_DriverOps nrvnetDrvOps;

// The quiesce and the start of a device, which a reset runs too.
void nrvnet_quiesceAdapter(nrvnet_adapter& adapter);
void nrvnet_startAdapter(nrvnet_adapter& adapter);

// Gives the management calls in flight as long to end as a firmware command may take. The caller has set the
// quiescing bit.
void nrvnet_drainManagement(nrvnet_adapter& adapter);

// A child of the function on the logical bus.
struct nrvnet_logicalDevice {
    uint32_t port;
    const char* identifier;
    const vmk_DeviceOps* ops;
    void* registeringDriverData;
    void* registrationData;
    const char* failure; // logged, with the reason, when the registration is refused
};

vmk_Status nrvnet_registerLogicalDevice(nrvnet_adapter& adapter, const nrvnet_logicalDevice& child, vmk_Device& handle);

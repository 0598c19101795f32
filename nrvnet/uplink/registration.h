// The uplink's life: its registration and shared data, and its association with the platform.
#pragma once

#include "nrvnet/adapter.h"

// A reset calls it again: all is filled afresh, but the writer lock and the netpolls stay.
vmk_Status nrvnet_createUplinkData(nrvnet_adapter& adapter);
void nrvnet_cleanupUplinkData(nrvnet_adapter& adapter);

// The value of nrvnet_vmkdevHashTbl.
struct nrvnet_deviceNode {
    const char* uplinkName;
    vmk_Device device;
};

// Takes over the name that the platform has for the uplink now.
void nrvnet_copyUplinkName(nrvnet_adapter& adapter);

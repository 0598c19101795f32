// Which capabilities an uplink offers, and which of them the platform may switch.
#pragma once

#include "nrvnet/adapter.h"

// Goes on after a failure, and returns the status of the last registration.
vmk_Status nrvnet_registerCapabilities(nrvnet_adapter& adapter);

// Both only answer: the driver does the same either way.
vmk_Status nrvnet_uplinkCapEnable(void* driverData, vmk_UplinkCap capability);
vmk_Status nrvnet_uplinkCapDisable(void* driverData, vmk_UplinkCap capability);

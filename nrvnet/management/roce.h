// Sharing a function with the RoCE driver: its logical device, and the events that it is told of.
#pragma once

#include "nrvnet/management/roce_interface.h"

void nrvnet_roceDeviceAdd(nrvnet_adapter& adapter);
void nrvnet_roceDeviceUpdateMSIX(nrvnet_adapter& adapter);
void nrvnet_removeRoCESharedData(nrvnet_adapter& adapter);

void nrvnet_roceDeviceQuiesceIO(nrvnet_adapter& adapter);
void nrvnet_roceDeviceStartIO(nrvnet_adapter& adapter);
void nrvnet_roceDeviceRemove(nrvnet_adapter& adapter);
void nrvnet_roceDeviceClose(nrvnet_adapter& adapter);
void nrvnet_roceDeviceOpen(nrvnet_adapter& adapter);
void nrvnet_roceDeviceFatalErr(nrvnet_adapter& adapter);

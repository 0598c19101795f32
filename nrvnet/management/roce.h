// Sharing a function with the RoCE driver: its logical device, and the events that it is told of.
#pragma once

#include <cstdint>

struct nrvnet_adapter;

// What the RoCE driver's module must require.
inline constexpr char NRVNET_ROCE_NAMESPACE[] = "com.norvane.nrvnet.roce";
inline constexpr uint32_t NRVNET_ROCE_NAMESPACE_VERSION = 1;

void nrvnet_roceDeviceAdd(nrvnet_adapter& adapter);
void nrvnet_roceDeviceUpdateMSIX(nrvnet_adapter& adapter);
void nrvnet_removeRoCESharedData(nrvnet_adapter& adapter);

void nrvnet_roceDeviceQuiesceIO(nrvnet_adapter& adapter);
void nrvnet_roceDeviceStartIO(nrvnet_adapter& adapter);
void nrvnet_roceDeviceRemove(nrvnet_adapter& adapter);
void nrvnet_roceDeviceClose(nrvnet_adapter& adapter);
void nrvnet_roceDeviceOpen(nrvnet_adapter& adapter);
void nrvnet_roceDeviceFatalErr(nrvnet_adapter& adapter);

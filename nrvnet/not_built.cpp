// Stands in for the services that are not built yet.
#include "nrvnet/management/interface.h"
#include "nrvnet/management/roce.h"

[[gnu::weak]] vmk_MgmtApiSignature mgmtSig{.name = {"nrvnetMgmtToKernel"}, .vendor = {"norvane"}};

[[gnu::weak]] void nrvnet_roceDeviceAdd(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceUpdateMSIX(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_removeRoCESharedData(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceQuiesceIO(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceStartIO(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceRemove(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceClose(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceOpen(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceFatalErr(nrvnet_adapter&) {}

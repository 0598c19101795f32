// Stands in for the services that are not built yet.
#include "nrvnet/management/roce.h"
#include "nrvnet/management/statistics.h"

[[gnu::weak]] extern const vmk_UplinkPrivStatsOps nrvnetPrivStatsOps{};
[[gnu::weak]] void nrvnet_fillPrivStatsBuff(nrvnet_adapter&, nrvnet_statsShape, void*) {}
// Writes nothing, not even a NUL, so the caller's buffer keeps what it held.
[[gnu::weak]] void nrvnet_mgmtStatsGet(nrvnet_adapter&, std::span<char>) {}

[[gnu::weak]] void nrvnet_roceDeviceAdd(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceUpdateMSIX(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_removeRoCESharedData(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceQuiesceIO(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceStartIO(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceRemove(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceClose(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceOpen(nrvnet_adapter&) {}
[[gnu::weak]] void nrvnet_roceDeviceFatalErr(nrvnet_adapter&) {}

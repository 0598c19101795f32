// What the RoCE driver is handed with its logical device. That driver is built apart from this one, so the layouts and
// the order of the operations are fixed.
#pragma once

#include "vmk/vmkapi.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct nrvnet_adapter;

// What the RoCE driver's module must require, and the identifier of the device that it binds to.
inline constexpr char NRVNET_ROCE_NAMESPACE[] = "com.norvane.nrvnet.roce";
inline constexpr uint32_t NRVNET_ROCE_NAMESPACE_VERSION = 1;
inline constexpr char NRVNET_ROCE_DEVICE_ID[] = "com.norvane.nrvroce";

// The logical device's registering-driver data. It stays nrvnet's.
struct nrvnet_roceDevInfo {
    uint64_t allocSize; // private to nrvnet
    vmk_VA dbVa;
    uint8_t rsvd0[16];
    uint64_t dbAddr;
    uint32_t dbPageSize;
    uint32_t dbLen;
    uint8_t rsvd1[24];
    nrvnet_adapter* adapter; // the first argument of every operation
    uint8_t rsvd2[8];
    vmk_PCIDevice pciDevice;
    vmk_PCIDeviceID pciIds;
    vmk_PCIDeviceAddr pciAddr;
    char pciName[32];
    vmk_Device device;
    std::array<uint8_t, 6> mac;
    uint32_t numVectors;
    uint32_t numNicVectors; // also the index of the first RoCE vector
    std::array<uint32_t, 32> intrCookies;
    uint32_t defaultIfId;
};
static_assert(sizeof(nrvnet_roceDevInfo) == 304);
static_assert(offsetof(nrvnet_roceDevInfo, adapter) == 72 && offsetof(nrvnet_roceDevInfo, pciName) == 112 &&
              offsetof(nrvnet_roceDevInfo, numVectors) == 160 && offsetof(nrvnet_roceDevInfo, defaultIfId) == 296);

enum class nrvnet_roceEvent : uint32_t { quiesceIO = 1, startIO, remove, close, open, fatalError };

// The RoCE driver's. Events arrive on the thread that caused them.
struct nrvnet_roceCallback {
    void* argument;
    void (*notify)(void* argument, nrvnet_roceEvent event);
};

enum class nrvnet_roceInfoType : uint32_t {
    uplink = 1,    // vmk_Uplink
    linkState = 2, // uint8_t, as the firmware last reported it
    mtu = 3,       // uint32_t
};

// The flag that registers a callback; any other withdraws it.
inline constexpr uint32_t NRVNET_ROCE_REGISTER = 1;

// The logical device's registration data.
struct nrvnet_roceOps {
    int (*mccCmd)(nrvnet_adapter&, void* command, uint32_t length, const char* name, uint8_t* status,
                  uint8_t* additionalStatus, bool poll);
    vmk_Status (*addMacFilter)(nrvnet_adapter&, const std::array<uint8_t, 6>& mac, uint32_t& filterId);
    vmk_Status (*removeMacFilter)(nrvnet_adapter&, const std::array<uint8_t, 6>& mac, uint32_t filterId);
    void (*getInfo)(nrvnet_adapter&, nrvnet_roceInfoType type, void* out);
    const nrvnet_roceCallback* (*registerCallback)(nrvnet_adapter&, const nrvnet_roceCallback* callback, uint32_t flag);
};

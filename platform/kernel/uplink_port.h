// What the network stack keeps for one uplink.
#pragma once

#include "platform/kernel/scheduler.h"
#include "platform/kernel/uplink.h"

#include <map>
#include <set>

struct vmk_UplinkRecord {};

namespace kernel {

struct UplinkPort : vmk_UplinkRecord {
    explicit UplinkPort(std::string uplink_name);

    // The registration and the removal of the uplink's device.
    vmk_Status connect(const vmk_UplinkRegData* data);
    void disconnect();

    // Empties both lists.
    void deliver(vmk_PktList& received, vmk_PktList& completed, unsigned ring);

    struct Capability {
        vmk_UplinkCap code;
        const void* ops;
    };

    // What the driver has told the stack since the uplink was associated.
    struct Told {
        std::vector<Capability> capabilities;
        std::map<uint32_t, const void*> queue_features;
        std::vector<std::string> netpolls;
        std::vector<vmk_LinkStatus> link_updates;
        std::vector<uint32_t> watchdog_timeouts;
        std::set<vmk_UplinkQueueID> stopped_queues;
    };

    // Holds the port's mutex for as long as it lives.
    struct LockedTold {
        std::unique_lock<std::mutex> guard;
        Told& told;

        Told* operator->() const { return &told; }
    };
    LockedTold told() { return {std::unique_lock{mutex}, told_so_far}; }

    // The lock that keeps transmit calls for the queue apart.
    Mutex& transmit_lock(vmk_UplinkQueueID queue);

    const std::string name;
    Uplink uplink{*this};
    std::optional<vmk_UplinkRegData> registration;
    std::atomic<bool> associated = false;
    Mutex operations;

    // Guards all below, and is never held over a call into the driver.
    std::mutex mutex;
    Told told_so_far;
    std::map<vmk_UplinkQueueID, Mutex> transmit_locks;
    std::vector<ReceivedFrame> frames;
    bool keep_frames = true;
    uint64_t received_count = 0;
    uint64_t completed_count = 0;
};

// Stops the run when the handle is null.
UplinkPort& port_of(vmk_Uplink uplink, const char* call);

} // namespace kernel

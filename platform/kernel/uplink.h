// The network stack's side of an uplink.
#pragma once

#include "platform/kernel/frame.h"
#include "vmk/uplink_capabilities.h"

#include <functional>
#include <string>
#include <type_traits>

namespace kernel {

struct UplinkPort;

// A consistent copy of what the driver shares. The pointers inside `data` and `queue_info` are the driver's.
struct SharedSnapshot {
    vmk_UplinkSharedData data;
    std::vector<vmk_UplinkSupportedMode> modes;
    vmk_UplinkSharedQueueInfo queue_info;
    std::vector<vmk_UplinkSharedQueueData> queues;
};

struct SendResult {
    vmk_Status status;
    size_t unsent; // left in the list by the driver, and dropped
};

// An operation that the driver has not registered gives VMK_NOT_SUPPORTED.
class Uplink {
public:
    explicit Uplink(UplinkPort& port) : port_(port) {}

    const std::string& name() const;
    // From the scan that registers the uplink until its removal.
    bool registered() const;
    bool associated() const;
    vmk_Uplink handle() const;

    vmk_Status associate();
    vmk_Status disassociate();
    vmk_Status start_io() { return call(&vmk_UplinkOps::uplinkStartIO); }
    vmk_Status quiesce_io() { return call(&vmk_UplinkOps::uplinkQuiesceIO); }
    vmk_Status reset() { return call(&vmk_UplinkOps::uplinkReset); }
    vmk_Status set_mtu(uint32_t mtu) { return call(&vmk_UplinkOps::uplinkMTUSet, mtu); }
    vmk_UplinkStats stats();

    // Calls any operation of the uplink, its capabilities, its queues or its RSS feature, one at a time:
    //     uplink.call(&vmk_UplinkPauseParamsOps::pauseParamsGet, &pause);
    template <typename Ops, typename... Parameters>
    vmk_Status call(vmk_Status (*Ops::*operation)(void*, Parameters...), std::type_identity_t<Parameters>... arguments)
    {
        return serialised([&](void* driver_data) {
            const Ops* ops = table<Ops>();
            return ops && ops->*operation ? (ops->*operation)(driver_data, arguments...) : VMK_NOT_SUPPORTED;
        });
    }

    // Hands the frames to the driver in one list, whether or not their queue is stopped.
    SendResult send(const std::vector<OutgoingFrame>& frames);
    SendResult send(const OutgoingFrame& frame) { return send(std::vector{frame}); }
    // The same for packets already made; the unsent ones stay in the list.
    vmk_Status transmit(vmk_PktList& packets);

    // Lets the host come to rest, and gives what has arrived since the last call.
    std::vector<ReceivedFrame> take_received();
    // With `keep` off, frames are only counted.
    void keep_received(bool keep);
    uint64_t received_count() const;
    // Packets that came back through a netpoll as transmitted.
    uint64_t completed_count() const;

    // The network dump operations, run as after a panic. While the host is `panicked`, no interrupt is delivered.
    void set_panicked(bool panicked);
    SendResult panic_send(const OutgoingFrame& frame);
    std::vector<ReceivedFrame> panic_poll();

    SharedSnapshot shared() const;

    // What the driver has told the stack.
    vmk_LinkStatus link() const;
    std::vector<vmk_LinkStatus> link_updates() const;
    bool queue_stopped(vmk_UplinkQueueID queue) const;
    std::vector<uint32_t> watchdog_timeouts() const;
    // In the order of their registration.
    std::vector<vmk_UplinkCap> capabilities() const;
    bool has(vmk_UplinkCap capability) const;
    bool has_queue_feature(uint32_t feature) const;
    std::vector<std::string> registered_netpolls() const;

    // The everyday NetQueue calls. Without features, the queue is asked for without attributes.
    vmk_Status allocate_queue(vmk_UplinkQueueType type, vmk_UplinkQueueID& queue, uint32_t features = 0);
    vmk_Status start_queue(vmk_UplinkQueueID queue) { return call(&vmk_UplinkQueueOps::queueStart, queue); }
    vmk_Status quiesce_queue(vmk_UplinkQueueID queue) { return call(&vmk_UplinkQueueOps::queueQuiesce, queue); }
    vmk_Status free_queue(vmk_UplinkQueueID queue) { return call(&vmk_UplinkQueueOps::queueFree, queue); }

    // The text of the private statistics; empty when they cannot be had.
    std::string private_stats();

    // The key-values registered under the uplink's name.
    std::vector<std::string> keys() const;
    vmk_Status get_key(const std::string& key, std::string& value);
    vmk_Status set_key(const std::string& key, const std::string& value);

private:
    template <typename Ops>
    const Ops* table() const
    {
        if constexpr (std::is_same_v<Ops, vmk_UplinkOps>)
            return uplink_table();
        else if constexpr (std::is_same_v<Ops, vmk_UplinkQueueRSSDynOps>)
            return static_cast<const Ops*>(feature_table(VMK_UPLINK_QUEUE_FEAT_RSS_DYN));
        else if constexpr (std::is_same_v<Ops, vmk_UplinkQueueOps>)
            return static_cast<const Ops*>(capability_table(VMK_UPLINK_CAP_MULTI_QUEUE));
        else
            return static_cast<const Ops*>(capability_table(Ops::capability));
    }

    const vmk_UplinkOps* uplink_table() const;
    const void* feature_table(uint32_t feature) const;
    const void* capability_table(vmk_UplinkCap capability) const;
    vmk_Status serialised(const std::function<vmk_Status(void* driver_data)>& operation);
    vmk_Status call_in_panic(vmk_Status (*vmk_UplinkNetDumpOps::*operation)(void*, vmk_PktList*), vmk_PktList& packets);

    UplinkPort& port_;
};

} // namespace kernel

// The calls that a driver makes to the network stack.
#include "platform/kernel/uplink_port.h"

#include "platform/kernel/machine.h"
#include "vmk/text.h"

#include <algorithm>
#include <arpa/inet.h>

using namespace kernel;

UplinkPort::UplinkPort(std::string uplink_name) : name(std::move(uplink_name)), operations(machine().scheduler) {}

vmk_Status UplinkPort::connect(const vmk_UplinkRegData* data)
{
    if (!data || data->apiRevision != VMKAPI_REVISION || !data->sharedData || !data->sharedData->queueInfo)
        return VMK_BAD_PARAM;
    if (registration)
        return VMK_EXISTS;
    registration = *data;
    return VMK_OK;
}

void UplinkPort::disconnect()
{
    if (associated)
        stop("the uplink %s is unregistered while it is associated", name.c_str());
    registration.reset();
}

void UplinkPort::deliver(vmk_PktList& received, vmk_PktList& completed, unsigned ring)
{
    if (vmk_PktListIsEmpty(&received) && vmk_PktListIsEmpty(&completed))
        return;
    const std::lock_guard guard{mutex};
    while (vmk_PktHandle* packet = vmk_PktListPopFirstPkt(&received)) {
        ++received_count;
        if (keep_frames)
            frames.emplace_back(read_packet(*packet)).ring = ring;
        vmk_PktRelease(packet);
    }
    while (vmk_PktHandle* packet = vmk_PktListPopFirstPkt(&completed)) {
        ++completed_count;
        vmk_PktRelease(packet);
    }
}

Mutex& UplinkPort::transmit_lock(vmk_UplinkQueueID queue)
{
    const std::lock_guard guard{mutex};
    return transmit_locks.try_emplace(queue, machine().scheduler).first->second;
}

UplinkPort& kernel::port_of(vmk_Uplink uplink, const char* call)
{
    if (!uplink)
        stop("%s: there is no uplink", call);
    return *static_cast<UplinkPort*>(uplink);
}

vmk_Name vmk_UplinkNameGet(vmk_Uplink uplink)
{
    vmk_Name name;
    vmk_NameInitialize(&name, port_of(uplink, __func__).name.c_str());
    return name;
}

vmk_Status vmk_UplinkCapRegister(vmk_Uplink uplink, vmk_UplinkCap capability, const void* ops)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (capability == 0 || capability >= VMK_UPLINK_CAP_MAX)
        return VMK_BAD_PARAM;
    if (machine().settings.disabled_capabilities.contains(capability))
        return VMK_IS_DISABLED;
    const auto told = port_of(uplink, __func__).told();
    if (std::ranges::count(told->capabilities, capability, &UplinkPort::Capability::code) != 0)
        return VMK_EXISTS;
    told->capabilities.push_back({capability, ops});
    return VMK_OK;
}

vmk_Status vmk_UplinkQueueRegisterFeatureOps(vmk_Uplink uplink, uint32_t feature, const void* ops)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    return port_of(uplink, __func__).told()->queue_features.emplace(feature, ops).second ? VMK_OK : VMK_EXISTS;
}

vmk_Status vmk_UplinkUpdateLinkState(vmk_Uplink uplink, const vmk_LinkStatus* link)
{
    if (const vmk_Status status = injected_failure())
        return status;
    port_of(uplink, __func__).told()->link_updates.push_back(*link);
    return VMK_OK;
}

void vmk_UplinkSetWatchdogTimeout(vmk_Uplink uplink, uint32_t timeoutMS)
{
    port_of(uplink, __func__).told()->watchdog_timeouts.push_back(timeoutMS);
}

uint16_t vmk_UplinkVXLANPortNBOGet()
{
    return htons(machine().settings.vxlan_port);
}

vmk_Status vmk_UplinkQueueGetNumQueuesSupported(uint32_t offeredTx, uint32_t offeredRx, uint32_t* supportedTx,
                                                uint32_t* supportedRx)
{
    if (const vmk_Status status = injected_failure())
        return status;
    *supportedTx = std::min(offeredTx, machine().settings.max_queues);
    *supportedRx = std::min(offeredRx, machine().settings.max_queues);
    return VMK_OK;
}

void vmk_UplinkQueueStart(vmk_Uplink uplink, vmk_UplinkQueueID queue)
{
    if (uplink)
        port_of(uplink, __func__).told()->stopped_queues.erase(queue);
}

void vmk_UplinkQueueStop(vmk_Uplink uplink, vmk_UplinkQueueID queue)
{
    if (uplink)
        port_of(uplink, __func__).told()->stopped_queues.insert(queue);
}

// The calls that the network stack makes to a driver.
#include "platform/kernel/uplink.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/sanitizers.h"
#include "platform/kernel/uplink_port.h"

#include <algorithm>

namespace kernel {

namespace {

// A writer is done within microseconds, so this many tries in vain mean that it never ended its change.
constexpr unsigned max_read_attempts = 10'000'000;

// The reference points into the driver's own structure, which may change during a read; hence the
// racing copies below.
const vmk_UplinkSharedData& shared_data(const UplinkPort& port)
{
    if (!port.registration)
        stop("the uplink %s is not registered", port.name.c_str());
    return *port.registration->sharedData;
}

// Runs `read` until no change of the shared data has overlapped it.
template <typename Read>
void read_consistently(const vmk_VersionedAtomic& version, Read read)
{
    // Loads end before the read and begin after it, the reverse of a writer that raises begin,
    // makes its change and then raises end. If end was 4 and begin is now 5, a change has
    // overlapped and the read is repeated. `read` may thus run many times and has to overwrite all
    // of its results.
    for (unsigned attempt = 0; attempt < max_read_attempts; ++attempt) {
        const uint32_t end = __atomic_load_n(&version.end, __ATOMIC_ACQUIRE);
        read();
        // Keeps the loads made by read() from slipping behind the load of begin, which would let a
        // torn copy pass.
        vmk_CPUMemFenceRead();
        if (__atomic_load_n(&version.begin, __ATOMIC_RELAXED) == end)
            return;
        std::this_thread::yield();
    }
    stop("a change of an uplink's shared data does not end");
}

template <typename Record>
Record racing_read(const Record& shared)
{
    Record copy;
    racing_copy(&copy, &shared, sizeof copy);
    return copy;
}

template <typename Record>
std::vector<Record> racing_read(const Record* shared, size_t count)
{
    // A null array gives an empty copy, whatever the count says.
    std::vector<Record> copy(shared ? count : 0);
    racing_copy(copy.data(), shared, copy.size() * sizeof(Record));
    return copy;
}

size_t release_all(vmk_PktList& packets)
{
    size_t count = 0;
    // Each packet is unlinked before its release, since its link to the next must not be read
    // afterwards.
    for (; vmk_PktHandle* packet = vmk_PktListPopFirstPkt(&packets); ++count)
        vmk_PktRelease(packet);
    return count;
}

} // namespace

const std::string& Uplink::name() const
{
    return port_.name;
}

bool Uplink::registered() const
{
    return port_.registration.has_value();
}

bool Uplink::associated() const
{
    return port_.associated;
}

vmk_Uplink Uplink::handle() const
{
    return &port_;
}

vmk_Status Uplink::serialised(const std::function<vmk_Status(void*)>& operation)
{
    // Declared before the guard, so the thread counts as running before it can block on the lock,
    // and until after it has let go of it.
    const Participation participation{machine().scheduler};
    const std::lock_guard guard{port_.operations};
    const vmk_Status status = operation(registered() ? port_.registration->driverData : nullptr);
    require_may_sleep("the network stack");
    return status;
}

const vmk_UplinkOps* Uplink::uplink_table() const
{
    return registered() ? &port_.registration->ops : nullptr;
}

const void* Uplink::feature_table(uint32_t feature) const
{
    const auto told = port_.told();
    const auto found = told->queue_features.find(feature);
    return found != told->queue_features.end() ? found->second : nullptr;
}

const void* Uplink::capability_table(vmk_UplinkCap capability) const
{
    const auto told = port_.told();
    const auto found = std::ranges::find(told->capabilities, capability, &UplinkPort::Capability::code);
    return found != told->capabilities.end() ? found->ops : nullptr;
}

// A driver may fail an association that it has mostly carried out, so the uplink is disassociated either way.
vmk_Status Uplink::associate()
{
    if (!registered())
        return VMK_NOT_FOUND;
    // Test and set in one step: of two callers at the same time, one goes on and the other gets
    // VMK_EXISTS.
    if (port_.associated.exchange(true))
        return VMK_EXISTS;
    // Emptied before the driver is called, or the reports it makes during the association would be
    // lost.
    port_.told().told = {};
    const vmk_Status status = call(&vmk_UplinkOps::uplinkAssociate, handle());
    // The status of this clean-up is dropped; the caller gets the one that made the association
    // fail.
    if (status != VMK_OK)
        disassociate();
    return status;
}

vmk_Status Uplink::disassociate()
{
    if (!associated())
        return VMK_NOT_FOUND;
    // The driver is called while the uplink still counts as associated and its capabilities are
    // still listed. Link updates, stopped queues and watchdog timeouts are not cleared here and
    // stay readable until the next association.
    const vmk_Status status = call(&vmk_UplinkOps::uplinkDisassociate);
    port_.associated = false;
    const auto told = port_.told();
    told->capabilities.clear();
    told->queue_features.clear();
    told->netpolls.clear();
    return status;
}

vmk_UplinkStats Uplink::stats()
{
    // Filled with something else than zeros, which the driver has to write itself.
    vmk_UplinkStats stats;
    std::memset(&stats, fresh_memory_byte, sizeof stats);
    // The status is dropped, so after a failed call the result may still hold the fill bytes.
    call(&vmk_UplinkOps::uplinkStatsGet, &stats);
    return stats;
}

vmk_Status Uplink::transmit(vmk_PktList& packets)
{
    if (!associated())
        return VMK_NOT_FOUND;
    const vmk_PktHandle* first = vmk_PktListGetFirstPkt(&packets);
    // The first packet's queue picks the lock for the whole list; an empty list takes that of
    // queue 0.
    const std::lock_guard guard{port_.transmit_lock(first ? first->queueID : 0)};
    const AtomicSection section{"a transmit call"};
    return port_.registration->ops.uplinkTx(port_.registration->driverData, &packets);
}

SendResult Uplink::send(const std::vector<OutgoingFrame>& frames)
{
    if (!associated())
        return {VMK_NOT_FOUND, frames.size()};
    // The whole structure is copied before its queueInfo pointer is followed, because the driver
    // may be changing it.
    const vmk_UplinkQueueID default_queue = racing_read(racing_read(shared_data(port_).queueInfo)->defaultTxQueueID);
    vmk_PktList packets{};
    for (const OutgoingFrame& frame : frames) {
        vmk_PktHandle* packet = make_packet(frame);
        vmk_PktQueueIDSet(packet, frame.queue.value_or(default_queue));
        vmk_PktListAppendPkt(&packets, packet);
    }
    const vmk_Status status = transmit(packets);
    // Packets that the driver has taken are off the list by now. What it left is released here and
    // counted: if it takes 3 of 5, the result says 2.
    return {status, release_all(packets)};
}

std::vector<ReceivedFrame> Uplink::take_received()
{
    // The wait comes before the lock, so that the mutex is not held while pending work runs.
    machine().clock.run_until_idle();
    const std::lock_guard guard{port_.mutex};
    // Leaves an empty list behind, so a frame is handed out once.
    return std::exchange(port_.frames, {});
}

void Uplink::keep_received(bool keep)
{
    const std::lock_guard guard{port_.mutex};
    port_.keep_frames = keep;
}

uint64_t Uplink::received_count() const
{
    const std::lock_guard guard{port_.mutex};
    return port_.received_count;
}

uint64_t Uplink::completed_count() const
{
    const std::lock_guard guard{port_.mutex};
    return port_.completed_count;
}

void Uplink::set_panicked(bool panicked)
{
    machine().clock.run_until_idle();
    machine().interrupts.set_masked(panicked);
}

vmk_Status Uplink::call_in_panic(vmk_Status (*vmk_UplinkNetDumpOps::*operation)(void*, vmk_PktList*),
                                 vmk_PktList& packets)
{
    // panicInfoGet has to come first, because the operation gets the clientData filled in here and
    // not the registration's driverData.
    vmk_UplinkPanicInfo info{};
    if (const vmk_Status status = call(&vmk_UplinkNetDumpOps::panicInfoGet, &info))
        return status;
    const AtomicSection section{"a network dump"};
    return (table<vmk_UplinkNetDumpOps>()->*operation)(info.clientData, &packets);
}

SendResult Uplink::panic_send(const OutgoingFrame& frame)
{
    vmk_PktList packets{};
    vmk_PktListAppendPkt(&packets, make_packet(frame));
    // Goes around transmit(), and so takes no transmit lock.
    const vmk_Status status = call_in_panic(&vmk_UplinkNetDumpOps::panicTx, packets);
    return {status, release_all(packets)};
}

std::vector<ReceivedFrame> Uplink::panic_poll()
{
    vmk_PktList packets{};
    call_in_panic(&vmk_UplinkNetDumpOps::panicPoll, packets);
    std::vector<ReceivedFrame> frames;
    // The frames are copied out before release_all() gives up the packets that hold them. The
    // status is dropped, so a failed poll that leaves no packets looks like one that found
    // nothing.
    for (const vmk_PktHandle* packet = packets.head; packet; packet = packet->next)
        frames.push_back(read_packet(*packet));
    release_all(packets);
    return frames;
}

SharedSnapshot Uplink::shared() const
{
    const vmk_UplinkSharedData& shared = shared_data(port_);
    SharedSnapshot copy;
    // Each step follows the pointers and counts of the copy just made, not those of the live
    // structure. The pointers inside the copies still lead to the driver's memory, so callers
    // should use modes and queues instead.
    read_consistently(shared.lock, [&] {
        copy.data = racing_read(shared);
        copy.modes = racing_read(copy.data.supportedModes, copy.data.numSupportedModes);
        copy.queue_info = racing_read(*copy.data.queueInfo);
        // Receive and transmit queues share one array: maxima of 4 and 8 make 12 entries, used or
        // not.
        copy.queues = racing_read(copy.queue_info.queueData, copy.queue_info.maxRxQs + copy.queue_info.maxTxQs);
    });
    return copy;
}

vmk_LinkStatus Uplink::link() const
{
    const auto told = port_.told();
    // The answer as long as the driver has reported no link state since the association.
    constexpr vmk_LinkStatus down{VMK_LINK_STATE_DOWN, 0, VMK_LINK_DUPLEX_HALF};
    return told->link_updates.empty() ? down : told->link_updates.back();
}

std::vector<vmk_LinkStatus> Uplink::link_updates() const
{
    return port_.told()->link_updates;
}

bool Uplink::queue_stopped(vmk_UplinkQueueID queue) const
{
    return port_.told()->stopped_queues.contains(queue);
}

std::vector<uint32_t> Uplink::watchdog_timeouts() const
{
    return port_.told()->watchdog_timeouts;
}

std::vector<vmk_UplinkCap> Uplink::capabilities() const
{
    const auto told = port_.told();
    std::vector<vmk_UplinkCap> codes;
    for (const UplinkPort::Capability& capability : told->capabilities)
        codes.push_back(capability.code);
    return codes;
}

bool Uplink::has(vmk_UplinkCap capability) const
{
    return std::ranges::count(capabilities(), capability) != 0;
}

bool Uplink::has_queue_feature(uint32_t feature) const
{
    return port_.told()->queue_features.contains(feature);
}

std::vector<std::string> Uplink::registered_netpolls() const
{
    return port_.told()->netpolls;
}

vmk_Status Uplink::allocate_queue(vmk_UplinkQueueType type, vmk_UplinkQueueID& queue, uint32_t features)
{
    // The driver fills this in, but the caller learns only the queue's id.
    vmk_NetPoll poll = nullptr;
    // Without features the plain call is used; otherwise they travel as a single attribute, hence
    // the count of 1.
    if (features == 0)
        return call(&vmk_UplinkQueueOps::queueAlloc, type, &queue, &poll);
    const vmk_UplinkQueueAttr attribute{.type = VMK_UPLINK_QUEUE_ATTR_FEAT, .features = features};
    return call(&vmk_UplinkQueueOps::queueAllocWithAttr, type, 1, &attribute, &queue, &poll);
}

std::string Uplink::private_stats()
{
    size_t length = 0;
    // The driver names the length first and then fills a buffer of that size. A failure of either
    // call gives an empty string, just like empty statistics.
    if (call(&vmk_UplinkPrivStatsOps::privStatsLengthGet, &length) != VMK_OK)
        return {};
    std::vector<char> text(length);
    if (call(&vmk_UplinkPrivStatsOps::privStatsGet, text.data(), length) != VMK_OK)
        return {};
    // Ends at the first null character, or at the full length if there is none: "abc" in a buffer
    // of 10 gives 3 characters.
    return {text.begin(), std::ranges::find(text, '\0')};
}

std::vector<std::string> Uplink::keys() const
{
    // Keys are looked up under the uplink's name, here and in the two calls below.
    return machine().management.keys(name());
}

vmk_Status Uplink::get_key(const std::string& key, std::string& value)
{
    return machine().management.get_key(name(), key, value);
}

vmk_Status Uplink::set_key(const std::string& key, const std::string& value)
{
    return machine().management.set_key(name(), key, value);
}

} // namespace kernel

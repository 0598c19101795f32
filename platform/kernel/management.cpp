// Management interfaces and their key-values.
#include "platform/kernel/management.h"

#include "platform/kernel/machine.h"

#include <algorithm>

using namespace kernel;

// Holds the management interfaces that drivers register, and lets the host invoke their callbacks
// and use their keys. vmk_MgmtInit wraps a driver's functions in a handler and registers it
// through add. Host calls find the interface through a Call, which counts itself in calls_running;
// remove takes the interface off the list and waits for that count to reach zero. The scheduler's
// lock guards the list, the keys and the counts, and is not held while a handler or key function
// runs.
struct Management::Interface {
    InterfaceName name;
    std::vector<vmk_MgmtCallbackInfo> callbacks;
    Handler handler;
    std::vector<Key> keys;
    // Changed only under the scheduler's lock. Its address also marks the ordering between the end
    // of a call and the removal.
    unsigned calls_running = 0;

    // Gives the first callback with the id, a fact that add uses to detect duplicates. The pointer
    // stays good as long as the interface, whose callbacks do not change once it is registered.
    const vmk_MgmtCallbackInfo* callback(uint64_t id) const
    {
        const auto found = std::ranges::find(callbacks, id, &vmk_MgmtCallbackInfo::callbackId);
        return found != callbacks.end() ? &*found : nullptr;
    }
};

// Keeps an interface registered, and the caller within virtual time, for the length of a call. All that it
// orders is the registration before the call, and the call before the removal.
class Management::Call {
public:
    Call(const Management& management, const std::string& name, const std::string* vendor = nullptr)
    {
        {
            // The scheduler's lock would appear to order this call after everything else done
            // under it. That is hidden, and the one intended ordering, after the registration, is
            // announced once this block has ended.
            const Unobserved unobserved = scheduler_.unordered();
            const Guard guard = scheduler_.lock();
            interface_ = management.named(name, vendor);
            // A failed lookup is not counted, and the destructor then has nothing to undo.
            if (!interface_)
                return;
            ++interface_->calls_running;
        }
        announce_acquire(&interface_->name);
    }

    ~Call()
    {
        if (!interface_)
            return;
        // Must come before the count drops: from then on remove may proceed, and its
        // announce_acquire pairs with this.
        announce_release(&interface_->calls_running);
        const Unobserved unobserved = scheduler_.unordered();
        const Guard guard = scheduler_.lock();
        // Only the last call wakes the remover, which waits on this same address. The shared
        // pointer keeps the interface alive although it may have left the list.
        if (--interface_->calls_running == 0)
            scheduler_.wake(guard, interface_.get());
    }

    // Null when there is no such interface.
    const Interface* interface() const { return interface_.get(); }

    vmk_Status status(uint32_t version) const
    {
        // An unknown name or vendor gives VMK_NOT_FOUND. An interface registered with version 2
        // but asked for as version 1 gives VMK_NOT_SUPPORTED.
        if (!interface_)
            return VMK_NOT_FOUND;
        return interface_->name.version == version ? VMK_OK : VMK_NOT_SUPPORTED;
    }

private:
    Scheduler& scheduler_ = machine().scheduler;
    // Must follow scheduler_, from which it is initialized.
    Participation participation_{scheduler_};
    std::shared_ptr<Interface> interface_;
};

InterfaceName InterfaceName::of(const vmk_MgmtApiSignature& signature)
{
    return {text_of(signature.name), text_of(signature.vendor), signature.version};
}

// The caller must hold the scheduler's lock. Without a vendor the name alone decides, and the
// earliest registration wins.
std::shared_ptr<Management::Interface> Management::named(const std::string& name, const std::string* vendor) const
{
    for (const auto& interface : interfaces_) {
        if (interface->name.name == name && (!vendor || interface->name.vendor == *vendor))
            return interface;
    }
    return nullptr;
}

vmk_Status Management::find(const InterfaceName& name) const
{
    return Call{*this, name.name, &name.vendor}.status(name.version);
}

vmk_Status Management::invoke(const InterfaceName& name, uint64_t callback_id, std::span<const Parameter> parameters)
{
    const Call call{*this, name.name, &name.vendor};
    if (const vmk_Status status = call.status(name.version))
        return status;
    const vmk_MgmtCallbackInfo* callback = call.interface()->callback(callback_id);
    if (!callback)
        return VMK_NOT_FOUND;
    // The number of parameters and each size must match in order: for sizes 8 and 16, passing 16
    // and 8, or 8 alone, is refused. As add limits numParms, this also keeps the loops below
    // within copies.
    if (!std::ranges::equal(parameters, std::span{callback->parmSizes, callback->numParms}, {}, &Parameter::size))
        return VMK_BAD_PARAM;

    std::vector<std::byte> copies[VMK_MGMT_MAX_PARMS];
    for (size_t i = 0; i < parameters.size(); ++i)
        copies[i].assign(parameters[i].begin(), parameters[i].end());
    const vmk_Status result = call.interface()->handler(callback->callbackId, copies[0].data(), copies[1].data());
    // Copied back whatever the handler returned, so the caller's parameters can change even when
    // the call fails.
    for (size_t i = 0; i < parameters.size(); ++i)
        std::ranges::copy(copies[i], parameters[i].begin());
    return result;
}

vmk_MgmtCallback Management::callback(const InterfaceName& name, uint32_t callback_id) const
{
    // The Call ends on return, so the caller has to keep the interface registered while it uses
    // the function pointer.
    const Call call{*this, name.name, &name.vendor};
    const vmk_MgmtCallbackInfo* callback = call.interface() ? call.interface()->callback(callback_id) : nullptr;
    return callback ? callback->callback : nullptr;
}

vmk_Status Management::add(const vmk_MgmtApiSignature& signature, Handler handler)
{
    auto interface = std::make_shared<Interface>();
    interface->name = InterfaceName::of(signature);
    interface->callbacks.assign(signature.callbacks, signature.callbacks + signature.numCallbacks);
    interface->handler = std::move(handler);
    for (const vmk_MgmtCallbackInfo& callback : interface->callbacks) {
        // The lookup finds the first entry with an id. For ids 5, 7, 5 the third callback gets the
        // address of the first, not its own, and is refused.
        const bool id_is_taken = interface->callback(callback.callbackId) != &callback;
        if (id_is_taken || callback.location != VMK_MGMT_CALLBACK_KERNEL || !callback.synchronous ||
            callback.numParms > VMK_MGMT_MAX_PARMS)
            return VMK_BAD_PARAM;
    }

    const Guard guard = machine().scheduler.lock();
    // Checked under the same hold of the lock as the insertion, so two equal registrations cannot
    // both pass. The same name from another vendor is accepted.
    if (named(interface->name.name, &interface->name.vendor))
        return VMK_EXISTS;
    // Pairs with the announce_acquire in Call. It has to come before the move, which empties the
    // local pointer.
    announce_release(&interface->name);
    interfaces_.push_back(std::move(interface));
    return VMK_OK;
}

void Management::remove(const InterfaceName& name)
{
    Scheduler& scheduler = machine().scheduler;
    Guard guard = scheduler.lock();
    if (const auto interface = named(name.name, &name.vendor)) {
        // Leaves the list first so that no new call can find it; otherwise fresh calls could keep
        // the count above zero. The local pointer keeps the interface alive during the wait. A
        // callback must not remove its own interface, as it would wait for itself.
        std::erase(interfaces_, interface);
        scheduler.wait_until(guard, interface.get(), [&] { return interface->calls_running == 0; });
        announce_acquire(&interface->calls_running);
    }
}

vmk_Status Management::add_key(const InterfaceName& name, Key key)
{
    const Guard guard = machine().scheduler.lock();
    const auto interface = named(name.name, &name.vendor);
    if (!interface)
        return VMK_NOT_FOUND;
    if (std::ranges::count(interface->keys, key.name, &Key::name) != 0)
        return VMK_EXISTS;
    interface->keys.push_back(std::move(key));
    return VMK_OK;
}

std::vector<std::string> Management::keys(const std::string& interface) const
{
    const Guard guard = machine().scheduler.lock();
    std::vector<std::string> names;
    if (const auto found = named(interface)) {
        for (const Key& key : found->keys)
            names.push_back(key.name);
    }
    return names;
}

vmk_Status Management::call_key(const std::string& interface, const std::string& key,
                                const std::function<vmk_Status(const Key&)>& use)
{
    const Call call{*this, interface};
    if (!call.interface())
        return VMK_NOT_FOUND;

    // Declared after call, so an early return releases the lock before ~Call takes it again.
    Guard guard = machine().scheduler.lock();
    const auto found = std::ranges::find(call.interface()->keys, key, &Key::name);
    if (found == call.interface()->keys.end())
        return VMK_NOT_FOUND;
    // Once the lock is given up, add_key may grow the vector and move its keys, so a reference
    // would not do.
    const Key copy = *found;
    guard.unlock();
    return use(copy);
}

vmk_Status Management::get_key(const std::string& interface, const std::string& key, std::string& value)
{
    // Starts zero-filled: when the key is missing, the value becomes an empty string and the check
    // for a terminator still passes.
    std::vector<char> buffer(VMK_MGMT_KEY_STRING_SIZE);
    const vmk_Status status = call_key(interface, key, [&](const Key& found) { return found.get(buffer.data()); });
    if (std::ranges::find(buffer, '\0') == buffer.end())
        stop("the value of the key %s does not end within its buffer", key.c_str());
    value = buffer.data();
    return status;
}

vmk_Status Management::set_key(const std::string& interface, const std::string& key, const std::string& value)
{
    // A value as long as the buffer is refused too, because the terminator needs the last place.
    if (value.size() >= VMK_MGMT_KEY_STRING_SIZE)
        return VMK_LIMIT_EXCEEDED;
    return call_key(interface, key, [&](const Key& found) { return found.set(value.c_str()); });
}

struct vmk_MgmtHandleRecord {
    static constexpr auto kind = Resource::management_interface;
    InterfaceName name;
    uint64_t cookie;
};

vmk_Status vmk_MgmtInit(const vmk_MgmtProps* properties, vmk_MgmtHandle* handle)
{
    require_heap(properties->heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;

    const vmk_MgmtApiSignature& signature = *properties->signature;
    std::map<uint32_t, vmk_MgmtCallback> functions;
    for (const vmk_MgmtCallbackInfo& info : std::span{signature.callbacks, signature.numCallbacks}) {
        if (!info.callback)
            return VMK_BAD_PARAM;
        // A repeated id overwrites the earlier function here, but add then refuses the whole
        // signature.
        functions[info.callbackId] = info.callback;
    }

    const uint64_t cookie = properties->handleCookie;
    // Captures copies, since the handler outlives this call and the caller's properties need not.
    // The lookup by id cannot miss: invoke passes on only ids found in the same signature.
    const auto handler = [functions, cookie](uint32_t id, void* first, void* second) {
        vmk_MgmtCookies cookies{.handleCookie = cookie};
        vmk_MgmtEnvelope envelope{};
        return functions.at(id)(&cookies, &envelope, first, second);
    };
    // Registered before the handle is created, so a refused signature leaves nothing in the
    // ledger.
    if (const vmk_Status status = machine().management.add(signature, handler))
        return status;
    *handle = ledger().create<vmk_MgmtHandleRecord>(InterfaceName::of(signature), cookie);
    return VMK_OK;
}

void vmk_MgmtDestroy(vmk_MgmtHandle handle)
{
    require_may_sleep(__func__);
    // Waits for running calls, hence the demand that the caller may sleep. The record goes
    // afterwards because remove reads the name inside it.
    machine().management.remove(ledger().live(handle, __func__).name);
    ledger().destroy(handle, __func__);
}

vmk_Status vmk_MgmtAddKey(vmk_MgmtHandle handle, vmk_MgmtKeyType type, const char* name, vmk_MgmtKeyGetFn get,
                          vmk_MgmtKeySetFn set)
{
    const uint64_t cookie = ledger().live(handle, __func__).cookie;
    if (const vmk_Status status = injected_shortage())
        return status;
    if (type != VMK_MGMT_KEY_TYPE_STRING || !get || !set)
        return VMK_BAD_PARAM;
    // The cookie is bound as the first argument, so a later get(buffer) reaches the driver as
    // get(cookie, buffer).
    return machine().management.add_key(handle->name,
                                        {name, std::bind_front(get, cookie), std::bind_front(set, cookie)});
}

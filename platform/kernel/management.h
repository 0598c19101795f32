// The registered management interfaces, and the calls into them.
//
// Calls may come from any thread. Their own failures are platform statuses, and so never lie in 1 to 255.
#pragma once

#include "vmk/mgmt.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kernel {

struct InterfaceName {
    std::string name;
    std::string vendor;
    uint32_t version;

    static InterfaceName of(const vmk_MgmtApiSignature& signature);
};

class Management {
public:
    using Parameter = std::span<std::byte>;
    // Serves every callback of an interface. The parameters have the sizes that the signature gives.
    using Handler = std::function<vmk_Status(uint32_t callback_id, void* first, void* second)>;

    // VMK_NOT_FOUND without an interface of that name and vendor, VMK_NOT_SUPPORTED when its version is another.
    vmk_Status find(const InterfaceName& name) const;

    // Fails as `find` does, with VMK_NOT_FOUND for an unknown callback, and with VMK_BAD_PARAM for a wrong number or
    // size of parameters. Otherwise the callback runs on copies of the parameters, which are copied back whatever
    // its result; that result is the call's.
    vmk_Status invoke(const InterfaceName& name, uint64_t callback_id, std::span<const Parameter> parameters);

    template <typename First, typename Second>
    vmk_Status invoke(const InterfaceName& name, uint64_t callback_id, First& first, Second& second)
    {
        const Parameter parameters[] = {std::as_writable_bytes(std::span{&first, 1}),
                                        std::as_writable_bytes(std::span{&second, 1})};
        return invoke(name, callback_id, parameters);
    }

    // A callback's own function, to be called with what the platform would never pass. Null when there is none.
    vmk_MgmtCallback callback(const InterfaceName& name, uint32_t callback_id) const;

    // For a stand-in driver, whose signature needs no functions. The interface is not counted as a resource.
    vmk_Status add(const vmk_MgmtApiSignature& signature, Handler handler);
    // Waits for the calls that are running.
    void remove(const InterfaceName& name);

    // The key-values of the interface of that name, in the order of their registration.
    std::vector<std::string> keys(const std::string& interface) const;
    vmk_Status get_key(const std::string& interface, const std::string& key, std::string& value);
    vmk_Status set_key(const std::string& interface, const std::string& key, const std::string& value);

    // For vmk_MgmtAddKey.
    struct Key {
        std::string name;
        std::function<vmk_Status(char* value)> get;
        std::function<vmk_Status(const char* value)> set;
    };
    vmk_Status add_key(const InterfaceName& name, Key key);

private:
    struct Interface;
    class Call;

    vmk_Status call_key(const std::string& interface, const std::string& key,
                        const std::function<vmk_Status(const Key&)>& use);
    std::shared_ptr<Interface> named(const std::string& name, const std::string* vendor = nullptr) const;

    // Guarded by the scheduler's lock.
    std::vector<std::shared_ptr<Interface>> interfaces_;
};

} // namespace kernel

// The stand-in kernel, as a host program or a test uses it. A process has one at a time.
#pragma once

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/faults.h"
#include "platform/kernel/log.h"
#include "platform/kernel/management.h"
#include "platform/kernel/resource.h"

#include <set>

namespace kernel {

struct Machine;

// What the host's configuration tells drivers. Change it only while no driver code is running.
struct Settings {
    uint32_t max_queues = 64; // of each type, for one uplink
    uint16_t vxlan_port = 0;  // in host order
    std::set<vmk_UplinkCap> disabled_capabilities;
    std::set<std::string> other_modules; // names that count as loaded
};

// Each as "name=value"; an array's value has commas between its entries.
using ModuleParameters = std::vector<std::string>;

struct ModuleEntries {
    int (*init)();
    void (*cleanup)();
};

class Kernel {
public:
    explicit Kernel(Time time = Time::simulated);
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    ~Kernel();

    Settings& settings();
    Clock& clock();
    Log& log();
    Faults& faults();
    Management& management();

    // The function's uplink will be "vmnic" and the number of functions plugged before it.
    Device& plug(PciDevice& function);
    std::vector<Device*> devices();

    // Loads a module, whose name is its file's without the extension. VMK_NOT_FOUND when the file cannot be loaded,
    // VMK_EXISTS when the module is loaded already, VMK_FAILURE when its init_module fails; the log says why.
    vmk_Status load(const std::string& path, const ModuleParameters& parameters = {});
    // The same for a module that is part of this program.
    vmk_Status load(const std::string& name, ModuleEntries entries, const ModuleParameters& parameters = {});
    // Tears down the module's devices first. When one refuses, the module stays.
    vmk_Status unload(const std::string& name);
    bool is_loaded(const std::string& name) const;

    // Clears the faults, unloads every module, the latest first, and drops the timers. Gives what is then still held.
    // Call it before the plugged functions are destroyed.
    std::string shut_down();

    size_t count(Resource resource) const;
    // What drivers hold, as "heap block: 2, spinlock: 1"; empty when they hold nothing.
    std::string leaks() const;

private:
    std::unique_ptr<Machine> machine_;
};

} // namespace kernel

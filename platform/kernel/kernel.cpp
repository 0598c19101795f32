// The life of the stand-in kernel.
#include "platform/kernel/kernel.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/slot.h"

#include <cstdlib>

namespace kernel {

namespace {

// Keeps the one running Machine behind a pointer and lets Kernel, the host's handle, forward to
// its parts. Building a Kernel builds the Machine, whose constructor publishes itself here, and
// machine() then hands it to the platform's calls. Destroying a Kernel shuts it down first; only
// afterwards is the Machine destroyed.
Machine* running_machine = nullptr;

} // namespace

Machine& machine()
{
    if (!running_machine)
        stop("a platform call is made while no kernel is running");
    return *running_machine;
}

Machine::Machine(Time time) : scheduler(time)
{
    if (running_machine)
        stop("a second kernel is started in one process");
    // The members are already built at this point, so none of their constructors may call
    // machine(): it would stop the run.
    running_machine = this;
    log.echo(std::getenv("NRV_KERNEL_LOG") != nullptr);
}

Machine::~Machine()
{
    // Done in the body because the members are destroyed only after it: the records' destructors
    // can still use machine() and all its parts.
    ledger.clear();
    running_machine = nullptr;
}

Kernel::Kernel(Time time) : machine_(std::make_unique<Machine>(time)) {}

Kernel::~Kernel()
{
    shut_down();
}

Settings& Kernel::settings()
{
    return machine_->settings;
}

Clock& Kernel::clock()
{
    return machine_->clock;
}

Log& Kernel::log()
{
    return machine_->log;
}

Faults& Kernel::faults()
{
    return machine_->faults;
}

Management& Kernel::management()
{
    return machine_->management;
}

Device& Kernel::plug(PciDevice& function)
{
    const unsigned number = machine_->devices.size();
    if (number == max_slots)
        stop("more than %u functions are plugged", max_slots);
    // The same number indexes slots and devices. The array never moves its elements and the Slot
    // stays on the heap, so the Device pointers handed out remain valid until the Machine goes.
    machine_->slots[number] = std::make_unique<Slot>(function, number);
    return *machine_->devices.emplace_back(&machine_->slots[number]->device);
}

std::vector<Device*> Kernel::devices()
{
    return machine_->devices;
}

vmk_Status Kernel::load(const std::string& path, const ModuleParameters& parameters)
{
    return machine_->modules.load(path, parameters);
}

vmk_Status Kernel::load(const std::string& name, ModuleEntries entries, const ModuleParameters& parameters)
{
    return machine_->modules.load({.name = name, .entries = entries, .parameters = parameters});
}

vmk_Status Kernel::unload(const std::string& name)
{
    return machine_->modules.unload(name);
}

bool Kernel::is_loaded(const std::string& name) const
{
    return machine_->modules.contains(name);
}

std::string Kernel::shut_down()
{
    // Work under way ends with the faults still in force. They are cleared before the unloading,
    // so that no injected failure disturbs it.
    clock().run_until_idle();
    faults().clear();
    settings().other_modules.clear();
    for (const std::string& name : machine_->modules.names()) {
        if (const vmk_Status status = unload(name))
            stop("the module %s cannot be unloaded: status %#x", name.c_str(), status);
    }
    clock().cancel_timers();
    // Read before ~Machine empties the ledger, so the text names what the modules did not give
    // back.
    return leaks();
}

size_t Kernel::count(Resource resource) const
{
    return machine_->ledger.count(resource);
}

std::string Kernel::leaks() const
{
    return machine_->ledger.summary();
}

} // namespace kernel

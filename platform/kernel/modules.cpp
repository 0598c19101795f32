// Loading and unloading modules, and reading their parameters.
#include "platform/kernel/modules.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/slot.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>

using namespace kernel;

namespace {

// Loads a module from a shared library or takes one built into the program, runs its init function
// and then lists it. While init runs, `loading_` points at the module, and `vmk_ModuleDeclare`
// uses it to give out the id and to write the "name=value" parameters into the module's variables.
// Unloading tears down the module's devices, runs its cleanup and then gives up the library. The
// mutex guards the list against readers on other threads, while loads and unloads themselves must
// come one at a time.
std::string stem_of(const std::string& path)
{
    const std::string file = path.substr(path.rfind('/') + 1);
    return file.substr(0, file.find('.'));
}

// Decimal, or hexadecimal after "0x".
template <typename Number>
bool parse_number(const std::string& text, Number& number)
{
    constexpr int decimal = 10;
    constexpr int hexadecimal = 16;
    char* end = nullptr;
    // A number too large for strtoll comes back as the end of its range, which lies outside the
    // types used here, so it fails the test below too. The same limits let a bool take just 0 or 1
    // and make an unsigned parameter refuse "-1".
    const long long value = std::strtoll(text.c_str(), &end, text.starts_with("0x") ? hexadecimal : decimal);
    if (text.empty() || *end != '\0' || value < std::numeric_limits<Number>::min() ||
        value > std::numeric_limits<Number>::max())
        return false;
    number = static_cast<Number>(value);
    return true;
}

bool parse_array(const std::string& text, const vmk_ModuleParam& parameter)
{
    *parameter.count = 0;
    // "4,8" gives 4 and moves `start` to 2, then gives 8 and moves it to 4, beyond the size of 3,
    // for a count of 2. The `<=` makes an empty last entry visible, so "" and "4," are refused.
    for (size_t start = 0; start <= text.size(); ++*parameter.count) {
        const size_t end = std::min(text.find(',', start), text.size());
        int32_t entry = 0;
        if (!parse_number(text.substr(start, end - start), entry))
            return false;
        if (*parameter.count < parameter.capacity)
            static_cast<int32_t*>(parameter.value)[*parameter.count] = entry;
        start = end + 1;
    }
    return true;
}

bool apply_parameter(const std::string& given, std::span<const vmk_ModuleParam> parameters)
{
    const size_t equals = given.find('=');
    const auto parameter = std::ranges::find(parameters, given.substr(0, equals), &vmk_ModuleParam::name);
    if (equals == std::string::npos || parameter == parameters.end())
        return false;

    const std::string value = given.substr(equals + 1);
    switch (parameter->type) {
    case VMK_MODULE_PARAM_BOOL:
        return parse_number(value, *static_cast<bool*>(parameter->value));
    case VMK_MODULE_PARAM_UINT:
        return parse_number(value, *static_cast<uint32_t*>(parameter->value));
    case VMK_MODULE_PARAM_INT_ARRAY:
        return parse_array(value, *parameter);
    }
    return false;
}

vmk_Status tear_down_devices(vmk_ModuleID module)
{
    // Counts down to slot 0 inclusive, and does nothing without devices. The first failure ends
    // the walk, and devices handled before it stay torn down.
    for (size_t number = machine().devices.size(); number-- != 0;) {
        Slot& slot = *slot_numbered(number);
        if (!slot.driver || slot.driver->properties.module != module)
            continue;
        if (const vmk_Status status = slot.device.tear_down())
            return status;
    }
    return VMK_OK;
}

} // namespace

void LibraryCloser::operator()(void* library) const
{
    dlclose(library);
}

vmk_Status Modules::load(const std::string& path, const ModuleParameters& parameters)
{
    Module module{.name = stem_of(path), .parameters = parameters};
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a run. RTLD_LOCAL
    // keeps the module's symbols from serving libraries loaded later.
    module.library.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (module.library) {
        module.entries.init = reinterpret_cast<int (*)()>(dlsym(module.library.get(), "init_module"));
        module.entries.cleanup = reinterpret_cast<void (*)()>(dlsym(module.library.get(), "cleanup_module"));
    }
    if (!module.entries.init || !module.entries.cleanup) {
        const char* reason = dlerror();
        vmk_LogNoLevel(VMK_LOG_URGENCY_ALERT, "Cannot load %s: %s\n", path.c_str(), reason ? reason : "not a module");
        return VMK_NOT_FOUND;
    }
    return load(std::move(module));
}

vmk_Status Modules::load(Module module)
{
    if (contains(module.name))
        return VMK_EXISTS;

    // Ids start at 1, and a module whose init fails has still used one up.
    module.id = ++last_id_;
    loading_ = &module;
    // Runs without the mutex, as cleanup does, because the module may call `vmk_ModuleIsLoaded`,
    // which takes it. The module is not listed yet, so it would not find itself.
    const int result = module.entries.init();
    loading_ = nullptr;
    if (result != 0) {
        close(std::move(module.library));
        return VMK_FAILURE;
    }

    const std::lock_guard guard{mutex_};
    loaded_.push_front(std::move(module));
    return VMK_OK;
}

vmk_Status Modules::unload(const std::string& name)
{
    const auto module = std::ranges::find(loaded_, name, &Module::name);
    if (module == loaded_.end())
        return VMK_NOT_FOUND;
    // On failure the module stays listed with its code in place, and cleanup has not run.
    if (const vmk_Status status = tear_down_devices(module->id))
        return status;

    module->entries.cleanup();
    close(std::move(module->library));
    const std::lock_guard guard{mutex_};
    loaded_.erase(module);
    return VMK_OK;
}

// The code of a leaked world or netpoll must stay until the kernel has stopped it, or the leak would be a crash.
void Modules::close(Library library)
{
    // The counts cover the whole ledger, so a world or netpoll of another module also keeps this
    // library. Otherwise it is closed when the parameter is destroyed.
    if (library && ledger().count(Resource::world) + ledger().count(Resource::netpoll) != 0)
        still_running_.push_back(std::move(library));
}

bool Modules::contains(const std::string& name) const
{
    const std::lock_guard guard{mutex_};
    return std::ranges::find(loaded_, name, &Module::name) != loaded_.end();
}

std::vector<std::string> Modules::names() const
{
    const std::lock_guard guard{mutex_};
    std::vector<std::string> names;
    for (const Module& module : loaded_)
        names.push_back(module.name);
    return names;
}

vmk_Status vmk_ModuleDeclare(const vmk_ModuleInfo* info, vmk_ModuleID* id)
{
    const Module* module = machine().modules.loading();
    if (!module)
        stop("%s is called outside init_module", __func__);
    if (const vmk_Status status = injected_failure())
        return status;

    // Done before the id is written, so a bad parameter leaves `*id` alone, though variables
    // filled earlier keep their new values. For a name given twice the later value stays.
    for (const std::string& given : module->parameters) {
        if (!apply_parameter(given, {info->params, info->numParams})) {
            vmk_LogNoLevel(VMK_LOG_URGENCY_ALERT, "%s: bad module parameter \"%s\"\n", module->name.c_str(),
                           given.c_str());
            return VMK_BAD_PARAM;
        }
    }
    *id = module->id;
    return VMK_OK;
}

// The stand-in keeps its own records off the drivers' heaps.
void vmk_ModuleSetHeapID(vmk_ModuleID, vmk_HeapID heap)
{
    if (heap)
        require_heap(heap, __func__);
}

bool vmk_ModuleIsLoaded(const char* name)
{
    return machine().modules.contains(name) || machine().settings.other_modules.contains(name);
}

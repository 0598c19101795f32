// The loaded modules.
#pragma once

#include "platform/kernel/kernel.h"
#include "vmk/module.h"

#include <list>

namespace kernel {

struct LibraryCloser {
    void operator()(void* library) const;
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct Module {
    std::string name;
    ModuleEntries entries;
    ModuleParameters parameters;
    Library library; // null for a module that is part of the program
    vmk_ModuleID id = 0;
};

// Loads and unloads come from one thread at a time.
class Modules {
public:
    vmk_Status load(const std::string& path, const ModuleParameters& parameters);
    vmk_Status load(Module module);
    vmk_Status unload(const std::string& name);

    bool contains(const std::string& name) const;
    // The latest first.
    std::vector<std::string> names() const;
    // Null outside init_module.
    const Module* loading() const { return loading_; }

private:
    void close(Library library);

    mutable std::mutex mutex_;
    std::list<Module> loaded_;
    const Module* loading_ = nullptr;
    vmk_ModuleID last_id_ = 0;
    std::vector<Library> still_running_;
};

} // namespace kernel

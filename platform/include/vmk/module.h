// What a module tells the kernel about itself, and its parameters.
#pragma once

#include "vmk/types.h"

// The two entry points of every module. A load succeeds when init_module returns 0.
VMK_API int init_module();
VMK_API void cleanup_module();

enum vmk_ModuleParamType : uint32_t {
    VMK_MODULE_PARAM_BOOL,      // bool, given as 0 or 1
    VMK_MODULE_PARAM_UINT,      // uint32_t
    VMK_MODULE_PARAM_INT_ARRAY, // int32_t[capacity], given with commas between
};

struct vmk_ModuleParam {
    const char* name;
    vmk_ModuleParamType type;
    void* value; // holds the default, and keeps it when the parameter is not given
    const char* description;
    uint32_t capacity; // arrays only: entries beyond it are counted but not stored
    uint32_t* count;   // arrays only: receives the number of entries given
};

struct vmk_ModuleInfo {
    const char* version;
    const char* buildType;
    const char* requiredInterface;
    const char* license;
    const char* providedNamespace; // may be null
    uint32_t providedNamespaceVersion;
    const vmk_ModuleParam* params;
    uint32_t numParams;
};

// The first call of init_module: stores the parameters given at load and tells the module its id. An unknown
// parameter or a bad value is logged and gives VMK_BAD_PARAM. There is nothing to undo.
VMK_API vmk_Status vmk_ModuleDeclare(const vmk_ModuleInfo* info, vmk_ModuleID* module);

// Names the heap that the platform charges for what it allocates on the module's behalf.
VMK_API void vmk_ModuleSetHeapID(vmk_ModuleID module, vmk_HeapID heap);

VMK_API bool vmk_ModuleIsLoaded(const char* name);

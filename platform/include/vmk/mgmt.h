// The kernel side of management interfaces, and their key-values.
#pragma once

#include "vmk/mgmt_signature.h"

using vmk_MgmtHandle = struct vmk_MgmtHandleRecord*;

struct vmk_MgmtProps {
    vmk_ModuleID module;
    vmk_HeapID heap;
    const vmk_MgmtApiSignature* signature; // copied, with its callbacks
    uint64_t handleCookie;
};

// VMK_EXISTS when an interface of that name and vendor is registered.
VMK_API vmk_Status vmk_MgmtInit(const vmk_MgmtProps* properties, vmk_MgmtHandle* handle);
// Refuses new calls, and sleeps until those that are running have returned.
VMK_API void vmk_MgmtDestroy(vmk_MgmtHandle handle);

enum vmk_MgmtKeyType : uint32_t { VMK_MGMT_KEY_TYPE_STRING = 2 };

// The size of a string key's value, the NUL included.
inline constexpr size_t VMK_MGMT_KEY_STRING_SIZE = 8192;

// Both get the handle cookie.
using vmk_MgmtKeyGetFn = vmk_Status (*)(uint64_t cookie, char* value);
using vmk_MgmtKeySetFn = vmk_Status (*)(uint64_t cookie, const char* value);

VMK_API vmk_Status vmk_MgmtAddKey(vmk_MgmtHandle handle, vmk_MgmtKeyType type, const char* name, vmk_MgmtKeyGetFn get,
                                  vmk_MgmtKeySetFn set);

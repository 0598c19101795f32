// Calls from user space to the management interface of a kernel driver.
#pragma once

#include "vmk/mgmt_signature.h"

using vmk_MgmtUserHandle = struct vmk_MgmtUserHandleRecord*;

// Opens the interface with this name, vendor and version. The signature must outlive the handle. Returns 0 or a
// platform status.
VMK_API int vmk_MgmtUserInit(const vmk_MgmtApiSignature* signature, uint64_t cookie, vmk_MgmtUserHandle* handle);

// Runs a callback with `count` parameters, given by their addresses, and copies the answers back whatever its result.
// Returns that result. The platform's own failures are platform statuses, which never lie in 1 to 255.
VMK_API int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, uint64_t instance, uint64_t callback,
                                          uint32_t count, ...);

VMK_API int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);

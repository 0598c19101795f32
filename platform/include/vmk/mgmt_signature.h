// The description of a management interface, which a driver registers and a user-space program opens.
//
// Valid at both word sizes. The two sides are matched field by field, never by the bytes of these records.
#pragma once

#include "vmk/types.h"

inline constexpr uint32_t VMK_MGMT_MAX_PARMS = 2;

enum vmk_MgmtCallbackLocation : uint32_t { VMK_MGMT_CALLBACK_KERNEL = 1 };

enum vmk_MgmtParmType : uint32_t {
    VMK_MGMT_PARMTYPE_IN = 0,
    VMK_MGMT_PARMTYPE_OUT = 1,
    VMK_MGMT_PARMTYPE_INOUT = 2,
};

struct vmk_MgmtCookies {
    uint64_t handleCookie; // as given at registration
};

struct vmk_MgmtEnvelope {
    uint64_t instanceId;
};

// Callbacks run side by side on the platform's threads, and may sleep. A parameter that a callback does not have is
// null.
using vmk_MgmtCallback = vmk_Status (*)(vmk_MgmtCookies* cookies, vmk_MgmtEnvelope* envelope, void* parm1, void* parm2);

struct vmk_MgmtCallbackInfo {
    vmk_MgmtCallbackLocation location;
    vmk_MgmtCallback callback; // null in user space
    uint32_t synchronous;
    uint32_t numParms;
    uint32_t parmSizes[VMK_MGMT_MAX_PARMS];
    vmk_MgmtParmType parmTypes[VMK_MGMT_MAX_PARMS];
    uint32_t callbackId;
};

struct vmk_MgmtApiSignature {
    uint32_t version; // the major number in the top byte
    vmk_Name name;
    vmk_Name vendor;
    uint32_t numCallbacks;
    const vmk_MgmtCallbackInfo* callbacks;
};

// CHAP. The "initiator" parameters are those that the initiator presents to a target; the "mutual" ones are those that
// it expects a target to answer with.
#pragma once

#include "ima_api/types.h"

typedef IMA_UINT32 IMA_VMW_CHAP_TYPE;
enum {
    IMA_VMW_CHAP_PROHIBITED = 1,
    IMA_VMW_CHAP_DISCOURAGED = 2,
    IMA_VMW_CHAP_PREFERRED = 3,
    IMA_VMW_CHAP_REQUIRED = 4,
};

typedef struct IMA_VMW_CHAP_PARM_RESERVED {
    IMA_VMW_CHAP_TYPE chapType;
    IMA_BYTE reserved[508];
} IMA_VMW_CHAP_PARM_RESERVED;

// A name and a secret that are set must each end in a NUL within 256 bytes; their length fields are not consulted.
typedef struct IMA_CHAP_INITIATOR_AUTHPARMS {
    IMA_UINT retries;
    IMA_BYTE name[512];
    IMA_UINT nameLength;
    IMA_UINT minValueLength;
    IMA_UINT maxValueLength;
    IMA_BYTE challengeSecret[256];
    IMA_UINT challengeSecretLength;
    IMA_BYTE reserved[sizeof(IMA_VMW_CHAP_PARM_RESERVED)];
} IMA_CHAP_INITIATOR_AUTHPARMS;
static_assert(sizeof(IMA_CHAP_INITIATOR_AUTHPARMS) == 1300, "IMA_CHAP_INITIATOR_AUTHPARMS");

typedef IMA_CHAP_INITIATOR_AUTHPARMS IMA_CHAP_TARGET_AUTHPARMS;

enum { IMA_AUTHPARMS_SIZE = 12296 };

typedef union IMA_INITIATOR_AUTHPARMS {
    IMA_CHAP_INITIATOR_AUTHPARMS chapParms;
    IMA_BYTE otherMethods[IMA_AUTHPARMS_SIZE];
} IMA_INITIATOR_AUTHPARMS;

typedef union IMA_TARGET_AUTHPARMS {
    IMA_CHAP_TARGET_AUTHPARMS chapParms;
    IMA_BYTE otherMethods[IMA_AUTHPARMS_SIZE];
} IMA_TARGET_AUTHPARMS;

typedef struct IMA_TARGET_AUTHPARMS_LIST {
    IMA_UINT authparmsCount;
    IMA_TARGET_AUTHPARMS authparms[1];
} IMA_TARGET_AUTHPARMS_LIST;
static_assert(sizeof(IMA_TARGET_AUTHPARMS_LIST) == 12300, "IMA_TARGET_AUTHPARMS_LIST");

// A list of methods is in order of preference. The calls for the supported methods take the list's room in
// `pMethodCount`; those for the methods in use need room for two.

// LHBA.
IMA_API IMA_STATUS IMA_GetSupportedAuthMethods(IMA_OID oid, IMA_BOOL getSettableMethods, IMA_UINT* pMethodCount,
                                               IMA_AUTHMETHOD* pMethodList);
IMA_API IMA_STATUS IMA_GetInUseInitiatorAuthMethods(IMA_OID oid, IMA_UINT* pMethodCount, IMA_AUTHMETHOD* pMethodList);
IMA_API IMA_STATUS IMA_SetInitiatorAuthMethods(IMA_OID oid, IMA_UINT count, const IMA_AUTHMETHOD* methods);
IMA_API IMA_STATUS IMA_SetInitiatorAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_INITIATOR_AUTHPARMS* parms);
IMA_API IMA_STATUS IMA_GetLhbaMutualAuthParmsList(IMA_OID oid, IMA_AUTHMETHOD method, IMA_TARGET_AUTHPARMS_LIST** list);
IMA_API IMA_STATUS IMA_AddLhbaMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_TARGET_AUTHPARMS* parms);
IMA_API IMA_STATUS IMA_RemoveLhbaMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_TARGET_AUTHPARMS* parms);

// TARGET, DISCOVERY_ADDRESS, STATIC_DISCOVERY_TARGET.
IMA_API IMA_STATUS IMA_GetInitiatorLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_INITIATOR_AUTHPARMS* parms,
                                                  IMA_BOOL* enabled);
IMA_API IMA_STATUS IMA_SetInitiatorLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method,
                                                  const IMA_INITIATOR_AUTHPARMS* parms, IMA_BOOL enabled);
IMA_API IMA_STATUS IMA_GetMutualLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_TARGET_AUTHPARMS* parms);
IMA_API IMA_STATUS IMA_SetMutualLocalAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_TARGET_AUTHPARMS* parms,
                                               IMA_BOOL mutualAuthEnabled);
IMA_API IMA_STATUS IMA_SetMutualLocalAuth(IMA_OID oid, IMA_AUTHMETHOD method, IMA_BOOL enable);

// LHBA, TARGET, DISCOVERY_ADDRESS, STATIC_DISCOVERY_TARGET.
IMA_API IMA_STATUS IMA_VMW_GetSupportedAuthMethods(IMA_OID oid, IMA_BOOL getSettableMethods, IMA_UINT* pMethodCount,
                                                   IMA_AUTHMETHOD* pMethodList);
IMA_API IMA_STATUS IMA_VMW_GetInUseInitiatorLocalAuthMethods(IMA_OID oid, IMA_UINT* pMethodCount,
                                                             IMA_AUTHMETHOD* pMethodList);
IMA_API IMA_STATUS IMA_VMW_SetInitiatorAuthMethods(IMA_OID oid, IMA_UINT count, const IMA_AUTHMETHOD* methods);
IMA_API IMA_STATUS IMA_GetInitiatorAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_INITIATOR_AUTHPARMS* parms);
IMA_API IMA_STATUS IMA_VMW_SetInitiatorAuthParms(IMA_OID oid, IMA_AUTHMETHOD method,
                                                 const IMA_INITIATOR_AUTHPARMS* parms);
IMA_API IMA_STATUS IMA_VMW_GetMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, IMA_INITIATOR_AUTHPARMS* parms);
IMA_API IMA_STATUS IMA_VMW_SetMutualAuthParms(IMA_OID oid, IMA_AUTHMETHOD method, const IMA_INITIATOR_AUTHPARMS* parms);

// Any id.
IMA_API IMA_STATUS IMA_VMW_GetSupportedMutualAuthMethods(IMA_OID oid, IMA_UINT flags, IMA_UINT* pMethodCount,
                                                         IMA_AUTHMETHOD* pMethodList);
IMA_API IMA_STATUS IMA_VMW_SetMutualAuthMethods(IMA_OID oid, IMA_UINT count, const IMA_AUTHMETHOD* methods);

// How targets are found: SendTargets discovery addresses, static targets and rediscovery.
#pragma once

#include "ima_api/types.h"

typedef struct IMA_HOST_ID {
    IMA_BOOL hostnameInUse;
    union {
        IMA_WCHAR hostname[IMA_TEXT_SIZE];
        IMA_IP_ADDRESS ipAddress;
    } id;
} IMA_HOST_ID;
static_assert(sizeof(IMA_HOST_ID) == 1028, "IMA_HOST_ID");

// Port 0 stands for iSCSI's own port.
typedef struct IMA_TARGET_ADDRESS {
    IMA_HOST_ID hostnameIpAddress;
    IMA_UINT16 portNumber;
} IMA_TARGET_ADDRESS;
static_assert(sizeof(IMA_TARGET_ADDRESS) == 1032, "IMA_TARGET_ADDRESS");

typedef IMA_UINT32 IMA_ISNS_DISCOVERY_METHOD;
enum { IMA_ISNS_DISCOVERY_METHOD_STATIC, IMA_ISNS_DISCOVERY_METHOD_DHCP, IMA_ISNS_DISCOVERY_METHOD_SLP };

typedef struct IMA_DISCOVERY_PROPERTIES {
    IMA_BOOL iSnsDiscoverySettable;
    IMA_BOOL iSnsDiscoveryEnabled;
    IMA_ISNS_DISCOVERY_METHOD iSnsDiscoveryMethod;
    IMA_HOST_ID iSnsHost;
    IMA_BOOL slpDiscoverySettable;
    IMA_BOOL slpDiscoveryEnabled;
    IMA_BOOL staticDiscoverySettable;
    IMA_BOOL staticDiscoveryEnabled;
    IMA_BOOL sendTargetsDiscoverySettable;
    IMA_BOOL sendTargetsDiscoveryEnabled;
    IMA_BYTE reserved[128];
} IMA_DISCOVERY_PROPERTIES;
static_assert(sizeof(IMA_DISCOVERY_PROPERTIES) == 1192, "IMA_DISCOVERY_PROPERTIES");

typedef struct IMA_DISCOVERY_ADDRESS_PROPERTIES {
    IMA_OID associatedNodeOid;
    IMA_OID associatedLhbaOid;
    IMA_TARGET_ADDRESS discoveryAddress;
} IMA_DISCOVERY_ADDRESS_PROPERTIES;
static_assert(sizeof(IMA_DISCOVERY_ADDRESS_PROPERTIES) == 1064, "IMA_DISCOVERY_ADDRESS_PROPERTIES");

typedef struct IMA_STATIC_DISCOVERY_TARGET {
    IMA_WCHAR targetName[IMA_NODE_NAME_SIZE];
    IMA_TARGET_ADDRESS targetAddress;
    IMA_BOOL portalGroupTagValid;
    IMA_UINT16 portalGroupTag;
} IMA_STATIC_DISCOVERY_TARGET;
static_assert(sizeof(IMA_STATIC_DISCOVERY_TARGET) == 1936, "IMA_STATIC_DISCOVERY_TARGET");

typedef struct IMA_STATIC_DISCOVERY_TARGET_PROPERTIES {
    IMA_OID associatedNodeOid;
    IMA_OID associatedLhbaOid;
    IMA_STATIC_DISCOVERY_TARGET staticTarget;
} IMA_STATIC_DISCOVERY_TARGET_PROPERTIES;
static_assert(sizeof(IMA_STATIC_DISCOVERY_TARGET_PROPERTIES) == 1968, "IMA_STATIC_DISCOVERY_TARGET_PROPERTIES");

// The block holds `addressKeyCount` keys, which may be none.
typedef struct IMA_ADDRESS_KEYS {
    IMA_UINT addressKeyCount;
    IMA_ADDRESS_KEY addressKeys[1];
} IMA_ADDRESS_KEYS;

typedef IMA_UINT32 IMA_VMW_STATUS;
enum { IMA_DISCOVERY_DONE = 1, IMA_DISCOVERY_ERRORS = 2 };

typedef IMA_UINT32 IMA_VMW_DISCOVERY_STATUS;
enum { IMA_VMW_DISCOVERY_DONE = 1, IMA_VMW_DISCOVERY_DONE_WITH_ERRORS = 2 };

// LHBA, PHBA, NETWORK_PORTAL.
IMA_API IMA_STATUS IMA_GetDiscoveryProperties(IMA_OID oid, IMA_DISCOVERY_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_SetIsnsDiscovery(IMA_OID oid, IMA_BOOL enable, IMA_ISNS_DISCOVERY_METHOD method,
                                        const IMA_HOST_ID* host);
IMA_API IMA_STATUS IMA_SetSlpDiscovery(IMA_OID oid, IMA_BOOL enable);
IMA_API IMA_STATUS IMA_SetStaticDiscovery(IMA_OID oid, IMA_BOOL enable);

// LHBA, PNP. Adding a static target under a name that is known gives that target another portal.
IMA_API IMA_STATUS IMA_GetDiscoveryAddressOidList(IMA_OID oid, IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_AddDiscoveryAddress(IMA_OID oid, IMA_TARGET_ADDRESS address, IMA_OID* added);
IMA_API IMA_STATUS IMA_GetStaticDiscoveryTargetOidList(IMA_OID oid, IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_VMW_GetStaticDiscoveryTargetOidList(IMA_OID oid, IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_AddStaticDiscoveryTarget(IMA_OID oid, IMA_STATIC_DISCOVERY_TARGET target, IMA_OID* added);

// DISCOVERY_ADDRESS.
IMA_API IMA_STATUS IMA_GetDiscoveryAddressProperties(IMA_OID oid, IMA_DISCOVERY_ADDRESS_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_RemoveDiscoveryAddress(IMA_OID oid);

// STATIC_DISCOVERY_TARGET.
IMA_API IMA_STATUS IMA_GetStaticDiscoveryTargetProperties(IMA_OID oid,
                                                          IMA_STATIC_DISCOVERY_TARGET_PROPERTIES* properties);

// TARGET, STATIC_DISCOVERY_TARGET. Removing a target's last portal removes the target.
IMA_API IMA_STATUS IMA_VMW_GetStaticDiscoveryTargetProperties(IMA_OID oid,
                                                              IMA_STATIC_DISCOVERY_TARGET_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_RemoveStaticDiscoveryTarget(IMA_OID oid);

// TARGET, DISCOVERY_ADDRESS, STATIC_DISCOVERY_TARGET.
IMA_API IMA_STATUS IMA_GetAddressKeys(IMA_OID oid, IMA_ADDRESS_KEYS** keys);

// LHBA, PHBA. With a PHBA, asks every discovery address again and logs in wherever no session is live.
IMA_API IMA_STATUS IMA_VMW_Rediscover(IMA_OID oid);

// PHBA. Once any step of any rediscovery has failed, reports errors for the life of the process.
IMA_API IMA_STATUS IMA_VMW_GetDiscoveryStatus(IMA_OID oid, IMA_VMW_DISCOVERY_STATUS* status);

// Sessions and connections: listing and describing them, logging in and logging out.
#pragma once

#include "ima_api/types.h"

typedef struct IMA_SESSION_PROPERTIES {
    IMA_UINT16 tsih;
    IMA_BYTE isid[6];
    IMA_OID associatedTargetOid;
    IMA_OID associatedLhbaOid;
    IMA_UINT16 targetPortalGroupTag;
    IMA_BOOL dataPduInOrder;
    IMA_BOOL dataSequenceInOrder;
    IMA_BOOL immediateData;
    IMA_BOOL initialR2T;
    IMA_UINT defaultTime2Retain;
    IMA_UINT defaultTime2Wait;
    IMA_UINT errorRecoveryLevel;
    IMA_UINT firstBurstLength;
    IMA_UINT maxBurstLength;
    IMA_UINT maxConnections;
    IMA_UINT maxOutstandingR2T;
    IMA_AUTHMETHOD authMethod;
} IMA_SESSION_PROPERTIES;

typedef struct IMA_CONNECTION_PROPERTIES {
    IMA_OID associatedSessionOid;
    IMA_UINT connectionId;
    IMA_DIGEST_TYPE dataDigest;
    IMA_DIGEST_TYPE headerDigest;
    IMA_UINT maxTransmitDataSegmentLength;
    IMA_UINT maxRecvDataSegmentLength;
    IMA_BOOL ifMarker;
    IMA_BOOL ofMarker;
    IMA_UINT ifMarkInt;
    IMA_UINT ofMarkInt;
} IMA_CONNECTION_PROPERTIES;

typedef IMA_UINT32 IMA_VMW_CONNECTION_STATE;
enum {
    IMA_VMW_CONNECTION_STATE_FREE = 0,
    IMA_VMW_CONNECTION_STATE_XPT_WAIT = 1,
    IMA_VMW_CONNECTION_STATE_XPT_UP = 2,
    IMA_VMW_CONNECTION_STATE_IN_LOGIN = 3,
    IMA_VMW_CONNECTION_STATE_LOGGED_IN = 4,
    IMA_VMW_CONNECTION_STATE_IN_LOGOUT = 5,
    IMA_VMW_CONNECTION_STATE_LOGOUT_REQUESTED = 6,
    IMA_VMW_CONNECTION_STATE_CLEANUP_WAIT = 7,
};

// The connect address is the portal that was asked for, and the remote address the one that answered in the end.
typedef struct IMA_VMW_CONNECTION_STATUS {
    IMA_BOOL isConnectAddressValid;
    IMA_IP_ADDRESS connectAddress;
    IMA_BOOL isRemoteAddressValid;
    IMA_IP_ADDRESS remoteAddress;
    IMA_BOOL isLocalAddressValid;
    IMA_IP_ADDRESS localAddress;
    IMA_VMW_CONNECTION_STATE state;
    IMA_BOOL isConnectionCreateTimeValid;
    IMA_DATETIME connectionCreateTime;
    IMA_BOOL isConnectionStartTimeValid;
    IMA_DATETIME connectionStartTime;
    IMA_BOOL isSessionCreateTimeValid;
    IMA_DATETIME sessionCreateTime;
    IMA_BYTE reserved[64];
} IMA_VMW_CONNECTION_STATUS;
static_assert(sizeof(IMA_VMW_CONNECTION_STATUS) == 284, "IMA_VMW_CONNECTION_STATUS");

typedef IMA_UINT32 IMA_VMW_INT_CONFIG_DATA;
enum { IMA_VMW_INT_CONFIG_BOOT_FLAGS };

// LHBA, TARGET. Only open sessions are listed.
IMA_API IMA_STATUS IMA_GetSessionOidList(IMA_OID oid, IMA_OID_LIST** list);

// SESSION.
IMA_API IMA_STATUS IMA_GetSessionProperties(IMA_OID oid, IMA_SESSION_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_GetConnectionOidList(IMA_OID oid, IMA_OID_LIST** list);

// CONNECTION.
IMA_API IMA_STATUS IMA_GetConnectionProperties(IMA_OID oid, IMA_CONNECTION_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_GetConnectionStatus(IMA_OID oid, IMA_VMW_CONNECTION_STATUS* status);

// LHBA, PHBA, TARGET, STATIC_DISCOVERY_TARGET, SESSION. Only a target has data: a boot flag for each of its sessions.
IMA_API IMA_STATUS IMA_VMW_GetInternalConfigData(IMA_OID oid, IMA_VMW_INT_CONFIG_DATA item, IMA_UINT32* data,
                                                 IMA_UINT count);

// LHBA, TARGET, SESSION. Only the first id is used, and no list is returned.
IMA_API IMA_STATUS IMA_VMW_AddSession(IMA_OID oid, IMA_OID networkPortalOid, const IMA_ADDRESS_KEY* addressKey,
                                      IMA_OID_LIST** sessions);

// LHBA, TARGET, SESSION. The first two end one session of each target.
IMA_API IMA_STATUS IMA_VMW_RemoveSession(IMA_OID oid);

// The keys that a login negotiates: digests, yes-or-no keys, numbers and markers.
#pragma once

#include "ima_api/types.h"

typedef struct IMA_DIGEST_PROPERTIES {
    IMA_BOOL headerDigestsSettable;
    IMA_BOOL dataDigestsSettable;
} IMA_DIGEST_PROPERTIES;

typedef struct IMA_MARKER_INT {
    IMA_UINT32 minimumValue;
    IMA_UINT32 maximumValue;
} IMA_MARKER_INT;

typedef struct IMA_MARKER_INT_PROPERTIES {
    IMA_BOOL currentValueValid;
    IMA_BOOL settable;
    IMA_MARKER_INT currentValue;
    IMA_MARKER_INT defaultValue;
} IMA_MARKER_INT_PROPERTIES;

// LHBA, TARGET, DISCOVERY_ADDRESS, STATIC_DISCOVERY_TARGET. A list of digests is in order of preference, and one that
// is read needs room for two.
IMA_API IMA_STATUS IMA_GetDigestProperties(IMA_OID oid, IMA_DIGEST_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_GetHeaderDigest(IMA_OID oid, IMA_UINT* count, IMA_DIGEST_TYPE* digests);
IMA_API IMA_STATUS IMA_VMW_GetDataDigest(IMA_OID oid, IMA_UINT* count, IMA_DIGEST_TYPE* digests);
IMA_API IMA_STATUS IMA_VMW_SetHeaderDigest(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests);
IMA_API IMA_STATUS IMA_VMW_SetDataDigest(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests);
IMA_API IMA_STATUS IMA_GetImmediateDataProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_GetInitialR2TProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_GetDataPduInOrderProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_GetDataSequenceInOrderProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_GetDefaultTime2RetainProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetDefaultTime2WaitProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetErrorRecoveryLevelProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetFirstBurstLengthProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetMaxBurstLengthProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetMaxOutstandingR2TProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetMaxRecvDataSegmentLengthProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);
IMA_API IMA_STATUS IMA_GetMaxConnectionsProperties(IMA_OID oid, IMA_MIN_MAX_VALUE* value);

// LHBA, TARGET.
IMA_API IMA_STATUS IMA_GetIFMarkerProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_GetOFMarkerProperties(IMA_OID oid, IMA_BOOL_VALUE* value);
IMA_API IMA_STATUS IMA_GetIFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT_PROPERTIES* value);
IMA_API IMA_STATUS IMA_GetOFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT_PROPERTIES* value);
IMA_API IMA_STATUS IMA_SetHeaderDigestValues(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests);
IMA_API IMA_STATUS IMA_SetDataDigestValues(IMA_OID oid, IMA_UINT count, const IMA_DIGEST_TYPE* digests);
IMA_API IMA_STATUS IMA_SetImmediateData(IMA_OID oid, IMA_BOOL value);
IMA_API IMA_STATUS IMA_SetInitialR2T(IMA_OID oid, IMA_BOOL value);
IMA_API IMA_STATUS IMA_SetDataPduInOrder(IMA_OID oid, IMA_BOOL value);
IMA_API IMA_STATUS IMA_SetDataSequenceInOrder(IMA_OID oid, IMA_BOOL value);
IMA_API IMA_STATUS IMA_SetIFMarkerProperties(IMA_OID oid, IMA_BOOL value);
IMA_API IMA_STATUS IMA_SetOFMarkerProperties(IMA_OID oid, IMA_BOOL value);
IMA_API IMA_STATUS IMA_SetIFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT value);
IMA_API IMA_STATUS IMA_SetOFMarkIntProperties(IMA_OID oid, IMA_MARKER_INT value);
IMA_API IMA_STATUS IMA_SetDefaultTime2Retain(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetDefaultTime2Wait(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetErrorRecoveryLevel(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetFirstBurstLength(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetMaxBurstLength(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetMaxOutstandingR2T(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetMaxRecvDataSegmentLength(IMA_OID oid, IMA_UINT value);
IMA_API IMA_STATUS IMA_SetMaxConnections(IMA_OID oid, IMA_UINT value);

// The scalars, statuses, object ids and small records that all topics of the IMA interface share.
//
// Every record has the same layout at both word sizes. Enumerations travel as 32-bit numbers, since a caller can pass
// any value.
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define IMA_API extern "C" __attribute__((visibility("default")))
#else
#define IMA_API extern __attribute__((visibility("default")))
#endif

typedef uint8_t IMA_BYTE;
typedef uint16_t IMA_UINT16;
typedef uint32_t IMA_UINT32;
typedef uint64_t IMA_UINT64;
typedef IMA_UINT32 IMA_UINT;

// One code point. A wide string ends in 0.
typedef wchar_t IMA_WCHAR;
static_assert(sizeof(IMA_WCHAR) == 4, "IMA_WCHAR");

typedef IMA_UINT32 IMA_BOOL;
enum { IMA_FALSE, IMA_TRUE };

// Sizes of wide strings, in characters with the terminating 0.
enum { IMA_SHORT_TEXT_SIZE = 64, IMA_NODE_NAME_SIZE = 224, IMA_TEXT_SIZE = 256 };

// Every error has bit 31 set, and none is all ones. The numbers are this platform layer's own. A plug-in may also pass
// on a small positive code of the library behind it, so test for success, not for the bit.
typedef IMA_UINT32 IMA_STATUS;
#define IMA_STATUS_SUCCESS 0x00000000U
#define IMA_STATUS_ERROR 0x81A00001U
#define IMA_ERROR_INVALID_PARAMETER 0x81A00002U
#define IMA_ERROR_INVALID_OBJECT_TYPE 0x81A00003U   // no such type exists
#define IMA_ERROR_INCORRECT_OBJECT_TYPE 0x81A00004U // the call does not take this type
#define IMA_ERROR_OBJECT_NOT_FOUND 0x81A00005U
#define IMA_ERROR_NAME_TOO_LONG 0x81A00006U
#define IMA_ERROR_NOT_SUPPORTED 0x81A00007U
#define IMA_ERROR_UNEXPECTED_OS_ERROR 0x81A00008U

typedef IMA_UINT32 IMA_OBJECT_TYPE;
enum {
    IMA_OBJECT_TYPE_PLUGIN = 1,
    IMA_OBJECT_TYPE_NODE = 2,
    IMA_OBJECT_TYPE_LHBA = 3, // logical HBA
    IMA_OBJECT_TYPE_PHBA = 4, // physical HBA
    IMA_OBJECT_TYPE_NETWORK_PORTAL = 5,
    IMA_OBJECT_TYPE_PORTAL_GROUP = 6,
    IMA_OBJECT_TYPE_LNP = 7, // logical network port
    IMA_OBJECT_TYPE_PNP = 8, // physical network port
    IMA_OBJECT_TYPE_TARGET = 9,
    IMA_OBJECT_TYPE_LU = 10,
    IMA_OBJECT_TYPE_DISCOVERY_ADDRESS = 11,
    IMA_OBJECT_TYPE_STATIC_DISCOVERY_TARGET = 12,
    IMA_OBJECT_TYPE_CONNECTION = 13,
    IMA_OBJECT_TYPE_SESSION = 14,
    IMA_VMW_OBJECT_TYPE_NIC = 15,
    IMA_VMW_OBJECT_TYPE_ROUTE = 16,
};

typedef IMA_UINT32 IMA_OWNER_ID;

typedef struct __attribute__((packed, aligned(4))) IMA_OID {
    IMA_OBJECT_TYPE objectType;
    IMA_OWNER_ID ownerId;
    IMA_UINT64 objectSequenceNumber;
} IMA_OID;
static_assert(sizeof(IMA_OID) == 16, "IMA_OID");

// The block holds `oidCount` ids, which may be none.
typedef struct IMA_OID_LIST {
    IMA_UINT oidCount;
    IMA_OID oids[1];
} IMA_OID_LIST;
static_assert(sizeof(IMA_OID_LIST) == 20, "IMA_OID_LIST");

// An IPv4 address lies in the first four bytes.
typedef struct IMA_IP_ADDRESS {
    IMA_BOOL ipv4Address;
    IMA_BYTE ipAddress[16];
} IMA_IP_ADDRESS;
static_assert(sizeof(IMA_IP_ADDRESS) == 20, "IMA_IP_ADDRESS");

typedef struct IMA_ADDRESS_KEY {
    IMA_IP_ADDRESS ipAddress;
    IMA_BOOL portNumberValid;
    IMA_UINT16 portNumber;
    IMA_BOOL portalGroupTagValid;
    IMA_UINT16 portalGroupTag;
} IMA_ADDRESS_KEY;
static_assert(sizeof(IMA_ADDRESS_KEY) == 36, "IMA_ADDRESS_KEY");

typedef struct IMA_DATETIME {
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t day;
    int32_t month;
    int32_t year;
    IMA_BYTE reserved[20];
} IMA_DATETIME;
static_assert(sizeof(IMA_DATETIME) == 44, "IMA_DATETIME");

typedef struct IMA_BOOL_VALUE {
    IMA_BOOL currentValueValid;
    IMA_BOOL settable;
    IMA_BOOL currentValue;
    IMA_BOOL defaultValue;
} IMA_BOOL_VALUE;

typedef struct IMA_MIN_MAX_VALUE {
    IMA_BOOL currentValueValid;
    IMA_BOOL settable;
    IMA_UINT32 currentValue;
    IMA_UINT32 defaultValue;
    IMA_UINT32 minimumValue;
    IMA_UINT32 maximumValue;
    IMA_UINT32 incrementValue;
} IMA_MIN_MAX_VALUE;

typedef IMA_UINT32 IMA_DIGEST_TYPE;
enum { IMA_DIGEST_NONE = 0, IMA_DIGEST_CRC32C = 1 };

typedef IMA_UINT32 IMA_AUTHMETHOD;
enum { IMA_AUTHMETHOD_NONE = 0, IMA_AUTHMETHOD_CHAP = 1 };

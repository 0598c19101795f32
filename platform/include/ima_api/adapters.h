// Physical and logical HBAs, their ports, the initiator's name, and the targets and logical units that they see.
#pragma once

#include "ima_api/types.h"

// Declares the records and calls with which a management program walks from adapters to ports,
// targets and logical units. A caller first gets a list of object ids, either for everything or
// below a given id, then passes one id to the matching property call, which fills a record that
// the caller owns. Results come back through pointers, and the return value is the status. Several
// records end in reserved bytes that have exactly the size of a matching IMA_VMW_ record, so the
// platform's additions fit without changing the outer layout.
enum { IMA_ULP_SCSI = 1 };

typedef struct IMA_VMW_PHBA_RESERVED {
    IMA_BOOL ipv6Capable;
    IMA_BOOL hostnameCapable;
    IMA_BOOL arpRedirectSettable;
    IMA_BOOL mtuSettable;
    IMA_BOOL delayedAckSettable;
    IMA_BOOL adapterHeaderDigestSettable;
    IMA_BOOL targetHeaderDigestSettable;
    IMA_BOOL adapterDataDigestSettable;
    IMA_BOOL targetDataDigestSettable;
    IMA_BOOL inheritanceSupported;
    // Ten flags of 4 bytes take 40, and these 88 bring the record to 128. A new flag must take its
    // 4 bytes from here.
    IMA_BYTE reserved[88];
} IMA_VMW_PHBA_RESERVED;
// A change of size stops the build here, before it can change the size of IMA_PHBA_PROPERTIES,
// whose last member is sized by this record.
static_assert(sizeof(IMA_VMW_PHBA_RESERVED) == 128, "IMA_VMW_PHBA_RESERVED");

typedef struct IMA_PHBA_PROPERTIES {
    IMA_WCHAR description[IMA_TEXT_SIZE];
    IMA_WCHAR hardwareVersion[IMA_TEXT_SIZE];
    IMA_WCHAR serialNumber[IMA_SHORT_TEXT_SIZE];
    IMA_WCHAR firmwareVersion[IMA_TEXT_SIZE];
    IMA_WCHAR optionRomVersion[IMA_TEXT_SIZE];
    IMA_UINT maximumCdbLength;
    IMA_WCHAR vendor[IMA_SHORT_TEXT_SIZE];
    IMA_WCHAR model[IMA_TEXT_SIZE];
    IMA_WCHAR driverName[IMA_TEXT_SIZE];
    IMA_WCHAR driverVersion[IMA_TEXT_SIZE];
    IMA_WCHAR asicVersion[IMA_TEXT_SIZE];
    IMA_UINT supportedUlps;
    IMA_BOOL bidirectionalTransfersSupported;
    IMA_BOOL canBeNic;
    IMA_BOOL isNic;
    IMA_BOOL isInitiator;
    IMA_BOOL isTarget;
    IMA_BOOL usingTcpOffloadEngine;
    IMA_BOOL usingIscsiOffloadEngine;
    IMA_BYTE reserved[sizeof(IMA_VMW_PHBA_RESERVED)];
} IMA_PHBA_PROPERTIES;

// The type is a plain 32-bit integer beside an unnamed enum, because C leaves the size of an enum
// to the implementation. WORKING is 0, so a zero-filled status reads as a working adapter: look at
// the call's own return value first.
typedef IMA_UINT32 IMA_PHBA_STATUS;
enum { IMA_PHBA_STATUS_WORKING, IMA_PHBA_STATUS_FAILED };

typedef IMA_UINT32 IMA_PHBA_DOWNLOAD_IMAGE_TYPE;
// The values follow from the order, 0 to 3, so an entry put in the middle would renumber those
// after it. ALL is 2 and not the last, so it cannot serve as a bound.
enum {
    IMA_DOWNLOAD_IMAGE_TYPE_FIRMWARE,
    IMA_DOWNLOAD_IMAGE_TYPE_OPTION_ROM,
    IMA_DOWNLOAD_IMAGE_TYPE_ALL,
    IMA_DOWNLOAD_IMAGE_TYPE_BOOT_CODE,
};

typedef struct IMA_VMW_LHBA_RESERVED {
    IMA_BOOL initiatorAdapterAuthParmsSettable;
    IMA_BOOL mutualAdapterAuthParmsSettable;
    // Two flags of 4 bytes and these 108 make 116.
    IMA_BYTE reserved[108];
} IMA_VMW_LHBA_RESERVED;
static_assert(sizeof(IMA_VMW_LHBA_RESERVED) == 116, "IMA_VMW_LHBA_RESERVED");

typedef struct IMA_LHBA_PROPERTIES {
    IMA_WCHAR osDeviceName[IMA_TEXT_SIZE];
    IMA_BOOL luExposingSupported;
    IMA_BOOL isDestroyable;
    IMA_BOOL staleDataRemovable;
    IMA_UINT staleDataSize;
    IMA_BOOL initiatorAuthMethodsSettable;
    IMA_BOOL targetAuthMethodsSettable;
    IMA_BOOL initiatorLocalAuthParmsSupported;
    IMA_BOOL mutualLocalAuthParmsSupported;
    IMA_BOOL mutualLhbaAuthParmsListSupported;
    IMA_BOOL mutualAuthSupported;
    // Sized by the record above, so the two stay equal if that one is ever changed along with its
    // assertion.
    IMA_BYTE reserved[sizeof(IMA_VMW_LHBA_RESERVED)];
} IMA_LHBA_PROPERTIES;

// The name and the alias each have a flag of their own, so one can be valid without the other.
// Check the flag before reading the text.
typedef struct IMA_NODE_PROPERTIES {
    IMA_BOOL runningInInitiatorMode;
    IMA_BOOL runningInTargetMode;
    IMA_BOOL nameAndAliasSettable;
    IMA_BOOL nameValid;
    // iSCSI limits a node name to 223 bytes; the array has 224 places, which leaves one for the
    // NUL.
    IMA_WCHAR name[IMA_NODE_NAME_SIZE];
    IMA_BOOL aliasValid;
    IMA_WCHAR alias[IMA_TEXT_SIZE];
} IMA_NODE_PROPERTIES;

// Eight characters of 4 bytes take 32, and the 32 reserved bytes bring the record to 64.
typedef struct IMA_VMW_PNP_RESERVED {
    IMA_WCHAR osDeviceName[8];
    IMA_BYTE reserved[32];
} IMA_VMW_PNP_RESERVED;
static_assert(sizeof(IMA_VMW_PNP_RESERVED) == 64, "IMA_VMW_PNP_RESERVED");

// Rates are in megabits per second.
typedef struct IMA_PNP_PROPERTIES {
    IMA_UINT currentTransferRate;
    IMA_UINT maximumTransferRate;
    IMA_UINT maximumFrameSize;
    // The address lies at offset 12 and ends at 18, so the compiler puts two bytes of padding
    // before the next flag, at 20. Copy six bytes, not eight.
    IMA_BYTE macAddress[6];
    IMA_BOOL macAddressSettable;
    IMA_OID associatedPhbaOid;
    IMA_BYTE reserved[sizeof(IMA_VMW_PNP_RESERVED)];
} IMA_PNP_PROPERTIES;

// The record carries no named property, so the call that fills it tells a caller little beyond its
// status.
typedef struct IMA_LNP_PROPERTIES {
    IMA_BYTE reserved[64];
} IMA_LNP_PROPERTIES;

// These are bits, unlike the numbered values above: a target found in both ways has 1 | 2 = 3 in
// `discoveryMethodFlags`. Test them with `&`, not `==`.
enum { IMA_TARGET_DISCOVERY_METHOD_STATIC = 1 << 0, IMA_TARGET_DISCOVERY_METHOD_SENDTARGETS = 1 << 1 };

typedef struct IMA_TARGET_PROPERTIES {
    IMA_OID associatedNodeOid;
    IMA_OID associatedLhbaOid;
    IMA_WCHAR name[IMA_NODE_NAME_SIZE];
    IMA_WCHAR alias[IMA_TEXT_SIZE];
    IMA_UINT32 discoveryMethodFlags;
    IMA_BOOL sendTargetsDiscoverySettable;
    IMA_BOOL sendTargetsDiscoveryEnabled;
    IMA_BYTE reserved[64];
} IMA_TARGET_PROPERTIES;

typedef struct IMA_LU_PROPERTIES {
    IMA_OID associatedTargetOid;
    // A SCSI LUN in its full eight-byte form, kept as bytes and not as an integer, so the host's
    // byte order does not apply to it.
    IMA_BYTE targetLun[8];
    IMA_BOOL exposedToOs;
    IMA_BOOL osDeviceNameValid;
    IMA_BOOL osParallelIdsValid;
} IMA_LU_PROPERTIES;

// These three take no id, so a caller that holds none yet can begin with them. The list comes back
// through the pointer, which the caller must not read after a failure.
IMA_API IMA_STATUS IMA_GetPhbaOidList(IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_GetLnpOidList(IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_GetLhbaOidList(IMA_OID_LIST** list);

// PHBA, LNP, PNP.
IMA_API IMA_STATUS IMA_VMW_GetLnpOidList(IMA_OID oid, IMA_OID_LIST** list);

// PHBA, LNP.
IMA_API IMA_STATUS IMA_GetPnpOidList(IMA_OID oid, IMA_OID_LIST** list);

// PHBA.
IMA_API IMA_STATUS IMA_VMW_GetLhbaOidList(IMA_OID oid, IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_GetPhbaProperties(IMA_OID oid, IMA_PHBA_PROPERTIES* properties);
// Takes the same record type as the call above, so a caller can use either without converting.
IMA_API IMA_STATUS IMA_VMW_GetPhbaProperties(IMA_OID oid, IMA_PHBA_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_GetPhbaStatus(IMA_OID oid, IMA_PHBA_STATUS* status);
IMA_API IMA_STATUS IMA_PhbaDownload(IMA_OID oid, IMA_PHBA_DOWNLOAD_IMAGE_TYPE imageType, const IMA_WCHAR* fileName);

// LHBA.
IMA_API IMA_STATUS IMA_GetLhbaProperties(IMA_OID oid, IMA_LHBA_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_GetLhbaProperties(IMA_OID oid, IMA_LHBA_PROPERTIES* properties);

// LHBA, PHBA.
IMA_API IMA_STATUS IMA_VMW_GetNodeProperties(IMA_OID oid, IMA_NODE_PROPERTIES* properties);
// Takes an HBA's id, as the property call does, and not the id of a node.
IMA_API IMA_STATUS IMA_VMW_SetNodeName(IMA_OID oid, const IMA_WCHAR* name);
IMA_API IMA_STATUS IMA_VMW_SetNodeAlias(IMA_OID oid, const IMA_WCHAR* alias);

// PNP.
IMA_API IMA_STATUS IMA_GetPnpProperties(IMA_OID oid, IMA_PNP_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_GetPnpProperties(IMA_OID oid, IMA_PNP_PROPERTIES* properties);

// Any id.
IMA_API IMA_STATUS IMA_GetLnpProperties(IMA_OID oid, IMA_LNP_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_VMW_GetLnpProperties(IMA_OID oid, IMA_LNP_PROPERTIES* properties);

// LHBA, LNP.
IMA_API IMA_STATUS IMA_GetTargetOidList(IMA_OID oid, IMA_OID_LIST** list);
IMA_API IMA_STATUS IMA_VMW_GetTargetOidList(IMA_OID oid, IMA_OID_LIST** list);

// TARGET.
IMA_API IMA_STATUS IMA_GetTargetProperties(IMA_OID oid, IMA_TARGET_PROPERTIES* properties);

// LHBA, TARGET.
IMA_API IMA_STATUS IMA_GetLuOidList(IMA_OID oid, IMA_OID_LIST** list);

// LU.
IMA_API IMA_STATUS IMA_GetLuProperties(IMA_OID oid, IMA_LU_PROPERTIES* properties);

// TARGET, LU.
IMA_API IMA_STATUS IMA_LuReportLuns(IMA_OID oid, IMA_BOOL toWellKnownLu, IMA_BYTE selectReport, IMA_BYTE* output,
                                    IMA_UINT* outputLength, IMA_BYTE* sense, IMA_UINT* senseLength);

// The plug-in as a whole: its start and end, its properties, and the memory that it hands out.
#pragma once

#include "ima_api/types.h"

typedef struct IMA_PLUGIN_PROPERTIES {
    IMA_UINT supportedImaVersion;
    IMA_WCHAR vendor[IMA_TEXT_SIZE];
    IMA_WCHAR implementationVersion[IMA_TEXT_SIZE];
    IMA_WCHAR fileName[IMA_TEXT_SIZE];
    IMA_BOOL lhbasCanBeCreatedAndDestroyed;
    IMA_BOOL autoPersistenceSupported;
    IMA_DATETIME buildTime;
    IMA_BYTE reserved[64];
} IMA_PLUGIN_PROPERTIES;

// Calls are counted, failed ones too. After the last clean-up every id names nothing, and the next start gives ids out
// anew: one kept from before may name its object again, another of its type, or none. Ids carry the latest `OwnerId`.
IMA_API IMA_STATUS IMA_VMW_PluginInit(IMA_OWNER_ID OwnerId);
IMA_API void IMA_VMW_PluginCleanup(void);

// Any id.
IMA_API IMA_STATUS IMA_GetPluginProperties(IMA_OID oid, IMA_PLUGIN_PROPERTIES* properties);
IMA_API IMA_STATUS IMA_PersistHbaParameters(IMA_OID oid);
IMA_API IMA_STATUS IMA_VMW_SetDebugLevel(IMA_OID oid, IMA_UINT64 level);

// Succeeds when parameters can be set on objects of the id's type.
IMA_API IMA_STATUS IMA_VMW_CheckSupportedParameterLevel(IMA_OID oid);

IMA_API IMA_STATUS IMA_GetSharedNodeOid(IMA_OID* oid);
IMA_API IMA_STATUS IMA_FreeMemory(void* block);

// The plug-in's life, and the entry points that concern it as a whole.
#include "ima/codeset.h"
#include "ima/objects.h"
#include "ima/trace.h"

using namespace ima;

namespace {

constexpr IMA_UINT ima_version = 3;
constexpr ObjectTypes with_parameters = with_login_options | type::network_portal | type::lnp | type::pnp;

int32_t open_count;
bool opened;

// The library's log may not be open, so a start that failed is explained here.
void trace_reason()
{
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE] = {};
    if (KOVA_get_last_status(&code, message) == KOVA_STATUS_SUCCESS && message[0] != '\0')
        ppdebug("%s\n", message);
}

// A failed open stays counted, and the next one tries the library again.
IMA_STATUS driver_open()
{
    ++open_count;
    if (opened)
        return IMA_STATUS_SUCCESS;
    if (const KOVA_status_t status = KOVA_init()) {
        ppdebug("KOVA_init status is %d\n", status);
        trace_reason();
        return IMA_STATUS_ERROR;
    }
    opened = true;
    return IMA_STATUS_SUCCESS;
}

void driver_close()
{
    if (opened && open_count > 0 && --open_count == 0) {
        KOVA_exit();
        opened = false;
    }
}

IMA_STATUS set_fixed_text(std::span<IMA_WCHAR> field, const char* text)
{
    return Iscsi_Mbsnrtowcs(field, text, strlen(text));
}

} // namespace

IMA_STATUS IMA_VMW_PluginInit(IMA_OWNER_ID OwnerId)
{
    const IMA_STATUS status = driver_open();
    MyOwnerId = OwnerId;
    return status;
}

void IMA_VMW_PluginCleanup()
{
    driver_close();
}

IMA_STATUS IMA_GetPluginProperties(IMA_OID, IMA_PLUGIN_PROPERTIES* properties)
{
    if (!clear(properties))
        return IMA_ERROR_INVALID_PARAMETER;
    properties->supportedImaVersion = ima_version;
    properties->lhbasCanBeCreatedAndDestroyed = IMA_FALSE;
    properties->autoPersistenceSupported = IMA_TRUE;

    if (const IMA_STATUS status = set_fixed_text(properties->vendor, "vmware"))
        return status;
    if (const IMA_STATUS status = set_fixed_text(properties->implementationVersion, "11.4.0.0"))
        return status;
    return set_fixed_text(properties->fileName, "libnrvima.so");
}

IMA_STATUS IMA_VMW_CheckSupportedParameterLevel(IMA_OID oid)
{
    return check_type(oid, with_parameters);
}

IMA_STATUS IMA_GetSharedNodeOid(IMA_OID* oid)
{
    if (!oid)
        return IMA_ERROR_INVALID_PARAMETER;

    Walk walk;
    Node node = walk.at(KOVA_ROOT_TAG);
    for (const char* name : {"Tidewell0", "iSCSIPhysicalHBA0", "LogicalHBA0", "InitiatoriSCSIName"})
        node = node.group(name);
    if (walk.ok())
        *oid = oid_of(IMA_OBJECT_TYPE_NODE, node);
    return walk.status();
}

// Every change is stored as it is made.
IMA_STATUS IMA_PersistHbaParameters(IMA_OID)
{
    return IMA_ERROR_NOT_SUPPORTED;
}

IMA_STATUS IMA_VMW_SetDebugLevel(IMA_OID, IMA_UINT64)
{
    return IMA_ERROR_NOT_SUPPORTED;
}

IMA_STATUS IMA_FreeMemory(void* block)
{
    if (block)
        host_free(block);
    return IMA_STATUS_SUCCESS;
}

// Loading and unloading the module: its parameters, and what all functions share. Nothing here touches an adapter.
#include "nrvnet/device/device.h"
#include "nrvnet/driver.h"
#include "nrvnet/log.h"
#include "nrvnet/management/interface.h"
#include "nrvnet/management/roce.h"

#include <algorithm>
#include <iterator>

nrvnet_driver nrvnetDriver;
vmk_LogComponent nrvnetDriverLog;
vmk_HashTable nrvnet_vmkdevHashTbl;
constinit std::atomic<uint32_t> adapter_idx;

int32_t max_vfs[NRVNET_MAX_PFS], rssqs[NRVNET_MAX_PFS], d_rssqs[NRVNET_MAX_PFS];
uint32_t num_max_vfs, num_max_rss, num_max_drss;
bool dyn_netq = true;
bool msix = true;
bool vxlan_offload = true;
bool tpe_recovery = true;
bool emi_canceller = false;
uint32_t debugMask =
    NRVNET_DBG_DRIVER | NRVNET_DBG_UPLINK | NRVNET_DBG_QUEUE | NRVNET_DBG_SRIOV | NRVNET_DBG_MCC | NRVNET_DBG_VXLAN;

namespace {

vmk_MgmtHandle mgmtHandle;

constexpr vmk_ModuleParam nrvnetParams[] = {
    {"max_vfs", VMK_MODULE_PARAM_INT_ARRAY, max_vfs, "Number of PCI VFs to initialize, 0 = disable (default)",
     NRVNET_MAX_PFS, &num_max_vfs},
    {"dyn_netq", VMK_MODULE_PARAM_BOOL, &dyn_netq, "Enable / Disable Dynamic Netqueue, 1 = enable (default)"},
    {"msix", VMK_MODULE_PARAM_BOOL, &msix, "Enable / Disable MSI-X, 1 = enable (default)"},
    {"vxlan_offload", VMK_MODULE_PARAM_BOOL, &vxlan_offload, "Enable / Disable vxlan_offload,1 = enable (default)"},
    {"tpe_recovery", VMK_MODULE_PARAM_BOOL, &tpe_recovery, "Enable / Disable TPE Recovery,1 = enable (default)"},
    {"emi_canceller", VMK_MODULE_PARAM_BOOL, &emi_canceller, "Enable / Disable EMI Canceller, 0 = disable (default)"},
    {"RSS", VMK_MODULE_PARAM_INT_ARRAY, rssqs, "Number of RSS Queues to create, 0 = disable", NRVNET_MAX_PFS,
     &num_max_rss},
    {"DRSS", VMK_MODULE_PARAM_INT_ARRAY, d_rssqs, "Number of RSS Queues to create on the Default Queue, 0 = disable",
     NRVNET_MAX_PFS, &num_max_drss},
    {"debugMask", VMK_MODULE_PARAM_UINT, &debugMask,
     "Enabled debug mask (default: DRIVER, UPLINK, QUEUE, SRIOV, MCC & VxLAN)"},
};

constexpr vmk_ModuleInfo nrvnetModuleInfo{
    .version = "11.4.1179.0-1OEM.650.0.0.4598673",
    .buildType = "release",
    .requiredInterface = "com.vmware.vmkapi#v2_4_0_0",
    .license = "Proprietary",
    .providedNamespace = NRVNET_ROCE_NAMESPACE,
    .providedNamespaceVersion = NRVNET_ROCE_NAMESPACE_VERSION,
    .params = nrvnetParams,
    .numParams = std::size(nrvnetParams),
};

struct nrvnet_paramArray {
    const int32_t* values;
    const uint32_t& count;
    const char* valuesName;
    const char* countName;
    const char* creates;
    const char* displays;
};

constexpr nrvnet_paramArray nrvnetParamArrays[] = {
    {max_vfs, num_max_vfs, "max_vfs", "num_max_vfs", "VFs", "max_vfs"},
    {rssqs, num_max_rss, "rssqs", "num_max_rss", "RSS queues", "RSS queue"},
    {d_rssqs, num_max_drss, "d_rssqs", "num_max_drss", "RSS queuesfor default queue", "Default RSS queue"},
};

constexpr uint32_t DEVICE_TABLE_ENTRIES = 64;
constexpr int32_t LOG_LEVEL = 1;

// The pool and the heap start at twice their base size and may grow far beyond it.
constexpr uint32_t INITIAL_FACTOR = 2;
constexpr uint32_t LIMIT_FACTOR = 800;

constexpr uint32_t nrvnet_withHeadroom(uint32_t size)
{
    return size * 120 / 100;
}

// In pages.
constexpr uint32_t nrvnet_calculateMpoolSize()
{
    return 653;
}

// In bytes; 0 when the platform cannot tell.
uint32_t nrvnet_calculateHeapSize()
{
    size_t worldAlignment = 0;
    const size_t worldSize = vmk_WorldCreateAllocSize(&worldAlignment);
    const size_t tableSize = vmk_HashGetAllocSize(DEVICE_TABLE_ENTRIES);
    const vmk_HeapAllocationDescriptor descriptors[] = {
        {40, 16, 1}, {40, 0, 172}, {tableSize, 0, 1}, {tableSize, 0, 1},
        {16, 0, 64}, {12, 0, 1},   {24, 0, 64},       {worldSize, worldAlignment, 2},
    };

    size_t size = 0;
    return vmk_HeapDetermineMaxSize(descriptors, std::size(descriptors), &size) == VMK_OK ? size : 0;
}

bool nrvnet_created(const char* call, vmk_Status status)
{
    if (status != VMK_OK)
        vmk_LogNoLevel(VMK_LOG_URGENCY_ALERT, "%s failed: %s\n", call, vmk_StatusToString(status));
    return status == VMK_OK;
}

bool nrvnet_createMemPool()
{
    constexpr uint32_t base = nrvnet_withHeadroom(nrvnet_calculateMpoolSize());
    const vmk_MemPoolProps props{.name = nrvnetDriver.name,
                                 .module = nrvnetDriver.moduleId,
                                 .type = VMK_MEM_POOL_LEAF,
                                 .reservationPages = INITIAL_FACTOR * base,
                                 .limitPages = LIMIT_FACTOR * base};
    return nrvnet_created("vmk_MemPoolCreate", vmk_MemPoolCreate(&props, &nrvnetDriver.memPool));
}

bool nrvnet_createHeap()
{
    const size_t base = nrvnet_withHeadroom(nrvnet_calculateHeapSize());
    const vmk_HeapCreateProps props{.type = VMK_HEAP_TYPE_MEMPOOL,
                                    .name = nrvnetDriver.name,
                                    .module = nrvnetDriver.moduleId,
                                    .initial = INITIAL_FACTOR * base,
                                    .max = LIMIT_FACTOR * base,
                                    .creationTimeoutMS = NRVNET_MEMORY_WAIT_MS,
                                    .physContiguity = VMK_MEM_PHYS_DISCONTIGUOUS,
                                    .physRange = VMK_PHYS_ADDR_ANY,
                                    .memPool = nrvnetDriver.memPool};
    if (!nrvnet_created("vmk_HeapCreate", base != 0 ? vmk_HeapCreate(&props, &nrvnetDriver.heap) : VMK_FAILURE))
        return false;
    vmk_ModuleSetHeapID(nrvnetDriver.moduleId, nrvnetDriver.heap);
    return true;
}

bool nrvnet_registerLog()
{
    const vmk_LogProperties props{
        .name = nrvnetDriver.name, .module = nrvnetDriver.moduleId, .heap = nrvnetDriver.heap};
    if (!nrvnet_created("vmk_LogRegister", vmk_LogRegister(&props, &nrvnetDriverLog)))
        return false;
    vmk_LogSetCurrentLogLevel(nrvnetDriverLog, LOG_LEVEL);
    return true;
}

bool nrvnet_createLockDomain()
{
    const vmk_Status status =
        vmk_LockDomainCreate(nrvnetDriver.moduleId, nrvnetDriver.heap, &nrvnetDriver.name, &nrvnetDriver.lockDomain);
    if (status != VMK_OK)
        NRVNET_MODULE_ERR("vmk_LockDomainCreate failed, status: 0x%x", status);
    return status == VMK_OK;
}

void nrvnet_traceParamArray(const nrvnet_paramArray& array)
{
    constexpr size_t maxEntrySize = 20;
    char text[2048] = {};

    size_t used = 0;
    for (uint32_t i = 0; i < array.count; ++i) {
        size_t length = 0;
        if (vmk_StringFormat(text + used, std::min(maxEntrySize, sizeof text - used), &length, "%s[%d]=%d ",
                             array.valuesName, i, array.values[i]) != VMK_OK) {
            text[used] = '\0';
            NRVNET_MODULE_ERR("Buffer limit exceeded while displaying %s info", array.displays);
            break;
        }
        used += length;
    }
    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "%s=%d %s", array.countName, array.count, text);
}

bool nrvnet_checkParamArrays()
{
    for (const nrvnet_paramArray& array : nrvnetParamArrays) {
        if (array.count > NRVNET_MAX_PFS) {
            NRVNET_MODULE_ERR("Exceeding max PF limit while creating %s. Allowed is %d", array.creates, NRVNET_MAX_PFS);
            return false;
        }
        if (array.count != 0)
            nrvnet_traceParamArray(array);
    }
    return true;
}

bool nrvnet_driverRegister()
{
    const vmk_DriverProps props{.module = nrvnetDriver.moduleId, .name = nrvnetDriver.name, .ops = &nrvnetDrvOps};
    if (const vmk_Status status = vmk_DriverRegister(&props, &nrvnetDriver.driver); status != VMK_OK) {
        NRVNET_MODULE_ERR("Initialization of nrvnet driver failed: 0x%x", status);
        return false;
    }
    NRVNET_MODULE_WARN("Initialization of nrvnet driver successful");
    return true;
}

bool nrvnet_createDeviceTable()
{
    vmk_Status status =
        vmk_BinarySemaCreate(nrvnetDriver.heap, "Device table lock for nrvnet", &nrvnetDriver.deviceTableLock);
    if (status == VMK_OK)
        status = nrvnet_hashAlloc(NRVNET_DEVICE_KEY_SIZE, DEVICE_TABLE_ENTRIES, nrvnet_vmkdevHashTbl);
    if (status != VMK_OK) {
        NRVNET_MODULE_ERR("Initialization of nrvnet_vmkdevHashTbl failed: %d", status);
        return false;
    }
    NRVNET_MODULE_TRACE(NRVNET_DBG_VXLAN, 0, "Allocation of nrvnet_vmkdevHashTbl successful");
    return true;
}

void nrvnet_destroyDeviceTable(vmk_HashTable table)
{
    if (vmk_HashDeleteAll(table) != VMK_OK)
        vmk_LogNoLevel(VMK_LOG_URGENCY_ALERT, "Error in deleting nrvnet_vmkdevHashTbl hash entries\n");
    if (vmk_HashIsEmpty(table))
        vmk_HashRelease(table);
}

bool nrvnet_registerManagement()
{
    const vmk_MgmtProps props{.module = nrvnetDriver.moduleId,
                              .heap = nrvnetDriver.heap,
                              .signature = &mgmtSig,
                              .handleCookie = NRVNET_MGMT_COOKIE};
    if (const vmk_Status status = vmk_MgmtInit(&props, &mgmtHandle); status != VMK_OK) {
        NRVNET_MODULE_ERR("Initialization of nrvnet driver with mgmt failed, status: 0x%x", status);
        return false;
    }
    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "Initialization of nrvnet driver with mgmt succeeded");
    return true;
}

template <typename Handle>
void nrvnet_release(Handle& handle, void (*release)(Handle))
{
    if (handle) {
        release(handle);
        handle = nullptr;
    }
}

void nrvnet_DestroyHeap()
{
    nrvnet_release(nrvnetDriver.heap, vmk_HeapDestroy);
    nrvnet_release(nrvnetDriver.memPool, vmk_MemPoolDestroy);
}

} // namespace

int init_module()
{
    if (vmk_ModuleDeclare(&nrvnetModuleInfo, &nrvnetDriver.moduleId) != VMK_OK)
        return 1;
    vmk_LogNoLevel(VMK_LOG_URGENCY_WARNING, "Loading %s %s for Veltrix adapters\n", NRVNET_DRIVER_NAME,
                   NRVNET_DRIVER_VERSION);
    vmk_NameInitialize(&nrvnetDriver.name, NRVNET_DRIVER_NAME);

    if (nrvnet_createMemPool() && nrvnet_createHeap() && nrvnet_registerLog() && nrvnet_createLockDomain() &&
        nrvnet_checkParamArrays() && nrvnet_driverRegister() && nrvnet_createDeviceTable() &&
        nrvnet_registerManagement())
        return 0;

    cleanup_module();
    return 1;
}

// Also undoes a load that got only so far. Management calls use the device table and the log, so they end first.
void cleanup_module()
{
    nrvnet_release(nrvnetDriver.driver, vmk_DriverUnregister);
    nrvnet_release(mgmtHandle, vmk_MgmtDestroy);
    nrvnet_release(nrvnet_vmkdevHashTbl, nrvnet_destroyDeviceTable);
    nrvnet_release(nrvnetDriver.deviceTableLock, vmk_SemaDestroy);
    nrvnet_release(nrvnetDriver.lockDomain, vmk_LockDomainDestroy);
    nrvnet_release(nrvnetDriverLog, vmk_LogUnregister);
    nrvnet_DestroyHeap();
}

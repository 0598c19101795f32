// The management interface: its table of callbacks, finding the function that a call names, and listing the functions.
#include "nrvnet/management/interface.h"

#include "nrvnet/management/callbacks.h"
#include "nrvnet/management/in_flight.h"
#include "nrvnet/text.h"
#include "nrvnet/uplink/registration.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

template <typename Reply>
struct nrvnet_mgmtCall {
    uint64_t cookie;
    nrvnet_mgmtReq& request;
    Reply* reply;
};

// Returns null when there is no such function. Either way the request's status says so. The caller holds the device
// table's lock.
nrvnet_adapter* nrvnet_mgmtGetAdapter(uint64_t cookie, nrvnet_mgmtReq& request, const void* buffer)
{
    request.status = VMK_BAD_PARAM;
    if (cookie != NRVNET_MGMT_COOKIE) {
        NRVNET_MODULE_ERR("cookie(0x%lx) != NRVNET_MGMT_COOKIE(0x%x)", cookie, unsigned{NRVNET_MGMT_COOKIE});
        return nullptr;
    }
    if (!buffer) {
        NRVNET_MODULE_ERR("Buffer is NULL");
        return nullptr;
    }

    request.status = VMK_NOT_FOUND;
    char name[MGMT_PCI_NAME_SIZE + 1];
    nrvnet_copyText(name, request.pciDeviceName);
    void* found = nullptr;
    if (const vmk_Status status = vmk_HashKeyFind(nrvnet_vmkdevHashTbl, request.pciDeviceName, &found)) {
        NRVNET_MODULE_ERR("%s: Failed to find node in vmkDevice table status: 0x%x", name, status);
        return nullptr;
    }
    const vmk_Device device = static_cast<nrvnet_deviceNode*>(found)->device;
    if (!device) {
        NRVNET_MODULE_ERR("%s: No vmkDevice (node: %p)", name, found);
        return nullptr;
    }
    void* adapter = nullptr;
    if (const vmk_Status status = vmk_DeviceGetAttachedDriverData(device, &adapter)) {
        NRVNET_MODULE_ERR("%s: vmk_DeviceGetAttachedDriverData failed with status: 0x%x", name, status);
        return nullptr;
    }
    request.status = VMK_OK;
    return static_cast<nrvnet_adapter*>(adapter);
}

// A function that is found is counted before it can leave the table, so its detach waits for the call.
std::optional<nrvnet_inFlight> nrvnet_mgmtEnter(uint64_t cookie, nrvnet_mgmtReq& request, const void* buffer)
{
    const nrvnet_semaGuard guard{nrvnetDriver.deviceTableLock};
    if (nrvnet_adapter* adapter = nrvnet_mgmtGetAdapter(cookie, request, buffer))
        return std::optional<nrvnet_inFlight>{std::in_place, *adapter};
    return std::nullopt;
}

// Where a callback departs from the common frame.
enum class nrvnet_mgmtRule {
    none,
    explainsMiss, // the reply is a text, which says so when the function is not found
    clearsFirst,  // the reply is cleared even if the function is busy
    korrinOnly,
};

template <typename Reply>
vmk_Status nrvnet_mgmtServe(const nrvnet_mgmtCall<Reply>& call, nrvnet_mgmtWork<Reply>* work,
                            nrvnet_mgmtRule rule = nrvnet_mgmtRule::none)
{
    const std::optional<nrvnet_inFlight> inFlight = nrvnet_mgmtEnter(call.cookie, call.request, call.reply);
    if (!inFlight) {
        if (rule == nrvnet_mgmtRule::explainsMiss && call.reply)
            nrvnet_copyText({reinterpret_cast<char*>(call.reply), sizeof(Reply)},
                            "Error: Invalid SBDF string of Norvane NIC");
        return static_cast<vmk_Status>(call.request.status);
    }
    nrvnet_adapter& adapter = inFlight->adapter();
    if (rule == nrvnet_mgmtRule::korrinOnly && !adapter.chip.isKorrin())
        return VMK_NOT_SUPPORTED;
    if (rule == nrvnet_mgmtRule::clearsFirst)
        std::memset(call.reply, 0, sizeof(Reply));
    return inFlight->admitted() ? work(adapter, call.request, *call.reply) : VMK_BUSY;
}

vmk_Status nrvnet_mgmtKorrinReadPcieCfgCB(const nrvnet_mgmtCall<nrvnet_mgmtKorrinReadCfg>& call)
{
    if (!call.reply || call.reply->data_length >= sizeof call.reply->pci_data)
        return VMK_BAD_PARAM;
    return nrvnet_mgmtServe(call, nrvnet_korrinReadCfg, nrvnet_mgmtRule::korrinOnly);
}

struct nrvnet_functionList {
    std::span<nrvnet_mgmtSbdfRow> rows;
    uint32_t& count;
};

vmk_HashIteratorCmd nrvnet_vmkdevHTableIterator(vmk_HashTable table, const void* key, void* value, void* data)
{
    if (table != nrvnet_vmkdevHashTbl) {
        NRVNET_MODULE_ERR("hashTable != nrvnet_vmkdevHashTblNode");
        return VMK_HASH_ITERATOR_CONTINUE;
    }
    const auto& list = *static_cast<nrvnet_functionList*>(data);
    nrvnet_mgmtSbdfRow& row = list.rows[list.count++];
    std::memcpy(row.pciDeviceName, key, sizeof row.pciDeviceName);
    nrvnet_copyText(row.uplinkName, static_cast<nrvnet_deviceNode*>(value)->uplinkName);
    return list.count < list.rows.size() ? VMK_HASH_ITERATOR_CONTINUE : VMK_HASH_ITERATOR_STOP;
}

// Serves both versions of the list, which differ only in their room.
template <typename List>
vmk_Status nrvnet_mgmtEnumerate(const nrvnet_mgmtCall<List>& call)
{
    vmk_Status status = VMK_NOT_FOUND;
    if (call.cookie != NRVNET_MGMT_COOKIE) {
        NRVNET_MODULE_ERR("handleCookie(0x%lx) != NRVNET_MGMT_COOKIE(0x%x)", call.cookie, unsigned{NRVNET_MGMT_COOKIE});
    } else if (!call.reply) {
        NRVNET_MODULE_ERR("mgmtSbdf is NULL");
    } else {
        std::memset(call.reply, 0, sizeof(List));
        nrvnet_functionList list{call.reply->sbdfInfo, call.reply->num_elements};
        const nrvnet_semaGuard guard{nrvnetDriver.deviceTableLock};
        status = vmk_HashKeyIterate(nrvnet_vmkdevHashTbl, nrvnet_vmkdevHTableIterator, &list);
        if (status != VMK_OK)
            NRVNET_MODULE_ERR("vmk_HashKeyIterate failed");
    }
    if (status != VMK_OK)
        call.request.status = VMK_NOT_FOUND;
    return status;
}

constexpr auto nrvnet_mgmtEnumerateSbdfCB = nrvnet_mgmtEnumerate<nrvnet_mgmtSbdf>;
constexpr auto nrvnet_mgmtEnumerateSbdfV1CB = nrvnet_mgmtEnumerate<nrvnet_mgmtSbdfV1>;

// The reply's type, from either kind of callback.
template <typename Reply>
Reply nrvnet_replyOf(nrvnet_mgmtWork<Reply>*);
template <typename Reply>
Reply nrvnet_replyOf(vmk_Status (*)(const nrvnet_mgmtCall<Reply>&));

// What the platform calls. A callback takes either the whole call, or the function that the call names.
template <NRVNET_MGMT_CB_TYPES id, auto callback, nrvnet_mgmtRule rule>
vmk_Status nrvnet_mgmtCallback(vmk_MgmtCookies* cookies, vmk_MgmtEnvelope*, void* request, void* buffer)
{
    using Reply = decltype(nrvnet_replyOf(callback));
    NRVNET_MODULE_TRACE(NRVNET_DBG_MGMT, 3, "Entry ... (callback %u)", id);
    if (!request)
        return VMK_BAD_PARAM;
    const nrvnet_mgmtCall<Reply> call{cookies->handleCookie, *static_cast<nrvnet_mgmtReq*>(request),
                                      static_cast<Reply*>(buffer)};
    if constexpr (requires { callback(call); })
        return callback(call);
    else
        return nrvnet_mgmtServe(call, callback, rule);
}

template <NRVNET_MGMT_CB_TYPES id, auto callback, nrvnet_mgmtRule rule = nrvnet_mgmtRule::none>
constexpr vmk_MgmtCallbackInfo nrvnet_row()
{
    constexpr MgmtCallbackShape shape = nrvnet_mgmtCallbackShapes[id - nrvnet_mgmtCallbackShapes[0].id];
    static_assert(shape.id == id && shape.size == sizeof nrvnet_replyOf(callback));
    return {
        .location = VMK_MGMT_CALLBACK_KERNEL,
        .callback = nrvnet_mgmtCallback<id, callback, rule>,
        .synchronous = true,
        .numParms = 2,
        .parmSizes = {sizeof(nrvnet_mgmtReq), shape.size},
        .parmTypes = {VMK_MGMT_PARMTYPE_INOUT, static_cast<vmk_MgmtParmType>(shape.direction)},
        .callbackId = id,
    };
}

constexpr vmk_MgmtCallbackInfo nrvnet_mgmtCallbacks[] = {
    nrvnet_row<NRVNET_CB_GET_PRIV_STATS, nrvnet_mgmtGetPrivStatsCB, nrvnet_mgmtRule::explainsMiss>(),
    nrvnet_row<NRVNET_CB_ENUMERATE_SBDF, nrvnet_mgmtEnumerateSbdfCB>(),
    nrvnet_row<NRVNET_CB_PASSTHROUGH, nrvnet_mgmtPassthroughCB>(),
    nrvnet_row<NRVNET_CB_DRV_INFO, nrvnet_mgmtDrvInfoCB>(),
    nrvnet_row<NRVNET_CB_CIM_GET_LINK_STATE, nrvnet_mgmtCimGetLinkState>(),
    nrvnet_row<NRVNET_CB_CIM_GET_LINK_STATUS, nrvnet_mgmtCimGetLinkStatus>(),
    nrvnet_row<NRVNET_CB_CIM_GET_DRVR_INFO, nrvnet_mgmtCimGetDriverInfo>(),
    nrvnet_row<NRVNET_CB_CIM_GET_WOL, nrvnet_mgmtCimGetWolState>(),
    nrvnet_row<NRVNET_CB_CIM_GET_COALESCE_PARAMS, nrvnet_mgmtCimGetCoalesceParams>(),
    nrvnet_row<NRVNET_CB_CIM_GET_PERM_MAC, nrvnet_mgmtCimGetPermMac>(),
    nrvnet_row<NRVNET_CB_CIM_GET_STAT_COUNT, nrvnet_mgmtCimGetStatCount>(),
    nrvnet_row<NRVNET_CB_CIM_GET_STAT_STRINGS, nrvnet_mgmtCimGetStatStrings>(),
    nrvnet_row<NRVNET_CB_CIM_GET_STATS, nrvnet_mgmtCimGetStats, nrvnet_mgmtRule::clearsFirst>(),
    nrvnet_row<NRVNET_CB_GET_FAT_DUMP_SIZE, nrvnet_mgmtGetFatDumpSize, nrvnet_mgmtRule::clearsFirst>(),
    nrvnet_row<NRVNET_CB_GET_FAT_DUMP, nrvnet_mgmtGetFatDump>(),
    nrvnet_row<NRVNET_CB_GET_SET_DBG_MASK, nrvnet_mgmtGetSetDebugMask>(),
    nrvnet_row<NRVNET_CB_ENUMERATE_SBDF_V1, nrvnet_mgmtEnumerateSbdfV1CB>(),
    nrvnet_row<NRVNET_CB_KORRIN_READ_PCI_CFG, nrvnet_mgmtKorrinReadPcieCfgCB>(),
    nrvnet_row<NRVNET_CB_GET_PRIV_STATS_V1, nrvnet_mgmtGetPrivStatsCBV1, nrvnet_mgmtRule::explainsMiss>(),
};
static_assert(std::size(nrvnet_mgmtCallbacks) == std::size(nrvnet_mgmtCallbackShapes));

constexpr vmk_Name nrvnet_nameOf(std::span<const char> text)
{
    vmk_Name name{};
    std::ranges::copy(text, name.string);
    return name;
}

} // namespace

constinit const vmk_MgmtApiSignature mgmtSig{
    .version = MGMT_INTERFACE_VERSION,
    .name = nrvnet_nameOf(NRVNET_MGMT_INTERFACE_NAME),
    .vendor = nrvnet_nameOf(MGMT_INTERFACE_VENDOR),
    .numCallbacks = std::size(nrvnet_mgmtCallbacks),
    .callbacks = nrvnet_mgmtCallbacks,
};

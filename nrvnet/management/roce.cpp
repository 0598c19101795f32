// Offering an Orvale function to the RoCE driver: the shared record, the operations on it, and the events.
#include "nrvnet/management/roce.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/device/device.h"
#include "nrvnet/uplink/filters.h"
#include "wire/profiles.h"

#include <algorithm>

namespace {

// Offers a function to the separate RoCE driver as a child logical device and passes on what
// happens to it. nrvnet_roceDeviceAdd checks that sharing is possible, builds the shared record
// and registers the device with that record and a table of operations. Through the table the other
// driver leaves a callback in the adapter, and the event functions at the end call it. Record and
// callback are cleared together, and an event that finds either missing is dropped.
constexpr uint32_t FUNCTION_CAP_ROCE = 0x4;
constexpr uint32_t ROCE_LOGICAL_PORT = 1;

bool nrvnet_isRoceCapable(const nrvnet_adapter& adapter)
{
    return adapter.chip.isOrvale() && (adapter.functionCaps & FUNCTION_CAP_ROCE);
}

// Why the function cannot be shared, or null when it can.
const char* nrvnet_roceObstacle(const nrvnet_adapter& adapter)
{
    // The first obstacle found is the one reported. The caller only traces it, since a function
    // that cannot be shared is an ordinary case.
    if (!nrvnet_isRoceCapable(adapter))
        return "RoCE not Enabled/Supported.";
    if (!adapter.msixEnabled)
        return "RoCE cannot be supported with MSIX disabled.";
    if (adapter.mcMode > mc_type_none)
        return "RoCE cannot be supported with multichannel enabled";
    if (adapter.numRoceVectors == 0)
        return "RoCE cannot be supported without atleast 1 MSIx Vector  available for RoCE";
    // A page size of zero is how the adapter shows that the doorbell mapping is absent.
    if (adapter.roceDbPageSize == 0)
        return "Cannot support RoCE as mapping of RoCE bars failed";
    return nullptr;
}

void nrvnet_roceGetInfo(nrvnet_adapter& adapter, nrvnet_roceInfoType type, void* out)
{
    // The type decides how many bytes are written through `out`, so the caller must pass a
    // variable of the matching type. An unknown type is logged and leaves it untouched.
    switch (type) {
    case nrvnet_roceInfoType::uplink:
        *static_cast<vmk_Uplink*>(out) = adapter.uplink.handle;
        break;
    case nrvnet_roceInfoType::linkState:
        *static_cast<uint8_t*>(out) = adapter.physLinkUp;
        break;
    case nrvnet_roceInfoType::mtu:
        *static_cast<uint32_t*>(out) = adapter.uplink.configuredMtu;
        break;
    default:
        NRVNET_ERR(adapter, "nrvnet_roceGetInfo: Invalid Info Type: %d", static_cast<int>(type));
    }
}

const nrvnet_roceCallback* nrvnet_roceRegisterCb(nrvnet_adapter& adapter, const nrvnet_roceCallback* callback,
                                                 uint32_t flag)
{
    // Stores the pointer itself, so the callback structure must stay valid until it is withdrawn.
    // The result is what is now registered: the same pointer, or null after a withdrawal.
    return adapter.roceCallback = flag == NRVNET_ROCE_REGISTER ? callback : nullptr;
}

// Only unregisters the device. The shared record stays with the adapter until
// nrvnet_removeRoCESharedData frees it.
vmk_Status nrvnet_removeRoCELogicalDevice(vmk_Device device)
{
    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "RoCE: Removing Logical Device");
    const vmk_Status status = vmk_DeviceUnregister(device);
    if (status != VMK_OK)
        NRVNET_MODULE_ERR("vmk_DeviceUnregister failed: %s", vmk_StatusToString(status));
    else
        NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "RoCE: Removing Logical Device Successful.");
    return status;
}

// Filled by position, so the order must follow nrvnet_roceOps. One table serves every adapter,
// because each operation takes the adapter as its first argument.
constinit nrvnet_roceOps nrvnet_ops{nrvnet_roceMccCmd, nrvnet_addRoCEMacFilter, nrvnet_remRoCEMacFilter,
                                    nrvnet_roceGetInfo, nrvnet_roceRegisterCb};

constexpr vmk_DeviceOps nrvrdma_deviceOps{.removeDevice = nrvnet_removeRoCELogicalDevice};

bool nrvnet_createRoceDevInfo(nrvnet_adapter& adapter)
{
    // The allocator reports the size it gave, and the record keeps it because freeing needs it
    // again.
    size_t allocSize = 0;
    void* memory = nrvnet_mpoolAlloc(sizeof(nrvnet_roceDevInfo), &allocSize);
    if (!memory)
        return false;

    // The memory is raw, so the object is constructed in place. Fields not named here start as
    // zero, among them the vectors and the interface.
    adapter.roceDevInfo =
        std::construct_at(static_cast<nrvnet_roceDevInfo*>(memory),
                          nrvnet_roceDevInfo{.allocSize = allocSize,
                                             .dbVa = adapter.dbBar.va,
                                             .dbAddr = adapter.roceDbAddr,
                                             .dbPageSize = adapter.roceDbPageSize,
                                             .dbLen = adapter.roceDbLen,
                                             .adapter = &adapter,
                                             .pciDevice = adapter.pciDevice,
                                             .pciIds = adapter.pciIds,
                                             .pciAddr = adapter.pciAddr,
                                             .device = adapter.device,
                                             .mac = std::to_array(adapter.uplink.sharedData.hwMacAddr)});
    // An array cannot be copied in the initializer above, so the name follows separately. It must
    // not be longer than the 32 bytes of the record.
    std::ranges::copy(adapter.pciName, adapter.roceDevInfo->pciName);
    // Has to come after roceDevInfo is set, since it does nothing while that is null.
    nrvnet_roceDeviceUpdateMSIX(adapter);
    return true;
}

void nrvnet_roceNotify(nrvnet_adapter& adapter, nrvnet_roceEvent event)
{
    const nrvnet_roceCallback* callback = adapter.roceCallback;
    // A callback exists only after the other driver registered one, so events before that are lost
    // and not repeated later.
    if (callback && adapter.roceDevInfo && nrvnet_isRoceCapable(adapter))
        callback->notify(callback->argument, event);
}

} // namespace

void nrvnet_roceDeviceAdd(nrvnet_adapter& adapter)
{
    if (const char* obstacle = nrvnet_roceObstacle(adapter)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "%s", obstacle);
        return;
    }
    // A function can be scanned again after its children were removed.
    nrvnet_removeRoCESharedData(adapter);
    if (!nrvnet_createRoceDevInfo(adapter)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, " Memory not available for RoCE Dev Info");
        return;
    }

    // The other driver finds the shared record in registeringDriverData and the operations in
    // registrationData.
    const nrvnet_logicalDevice child{.port = ROCE_LOGICAL_PORT,
                                     .identifier = NRVNET_ROCE_DEVICE_ID,
                                     .ops = &nrvrdma_deviceOps,
                                     .registeringDriverData = adapter.roceDevInfo,
                                     .registrationData = &nrvnet_ops,
                                     .failure = "RoCE: Failed to register RDMA device"};
    if (vmk_Device handle{}; nrvnet_registerLogicalDevice(adapter, child, handle) != VMK_OK) {
        NRVNET_ERR(adapter, "RoCE Logical Device Registration Failed.");
        // Without a device nobody uses the record. Freeing it also makes later events and vector
        // updates do nothing.
        nrvnet_removeRoCESharedData(adapter);
        return;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "RoCE Device creation successful.");
}

// A reset gives the function new vectors, and with its new queues a new default interface.
void nrvnet_roceDeviceUpdateMSIX(nrvnet_adapter& adapter)
{
    nrvnet_roceDevInfo* info = adapter.roceDevInfo;
    // Functions that are not shared have no record, so this can be called for any adapter.
    if (!info)
        return;
    // The loop below does not check its index against the array, so the array must hold as many
    // cookies as there can be vectors.
    static_assert(std::tuple_size_v<decltype(info->intrCookies)> == NRVNET_MAX_VECTORS);

    info->numNicVectors = adapter.numNicVectors;
    // RoCE vectors follow the NIC's: with 8 and 2 the total is 10, and the RoCE cookies are
    // entries 8 and 9.
    info->numVectors = adapter.numNicVectors + adapter.numRoceVectors;
    // Cleared first, so that no old cookie remains beyond a smaller new count.
    info->intrCookies = {};
    for (uint32_t i = 0; i < info->numVectors; ++i)
        info->intrCookies[i] = static_cast<uint32_t>(adapter.intrCookies[i]);
    info->defaultIfId = adapter.rxObjs[0].ifId;
}

void nrvnet_removeRoCESharedData(nrvnet_adapter& adapter)
{
    adapter.roceCallback = nullptr;
    // The adapter's pointer is null before the memory goes, so a second call finds nothing to
    // free.
    if (nrvnet_roceDevInfo* info = std::exchange(adapter.roceDevInfo, nullptr))
        nrvnet_mpoolFree(info, info->allocSize);
}

// Like the functions after it, returns only when the callback has, so the RoCE driver has handled
// the event before the caller goes on.
void nrvnet_roceDeviceQuiesceIO(nrvnet_adapter& adapter)
{
    nrvnet_roceNotify(adapter, nrvnet_roceEvent::quiesceIO);
}

void nrvnet_roceDeviceStartIO(nrvnet_adapter& adapter)
{
    nrvnet_roceNotify(adapter, nrvnet_roceEvent::startIO);
}

void nrvnet_roceDeviceRemove(nrvnet_adapter& adapter)
{
    nrvnet_roceNotify(adapter, nrvnet_roceEvent::remove);
}

void nrvnet_roceDeviceClose(nrvnet_adapter& adapter)
{
    nrvnet_roceNotify(adapter, nrvnet_roceEvent::close);
}

void nrvnet_roceDeviceOpen(nrvnet_adapter& adapter)
{
    nrvnet_roceNotify(adapter, nrvnet_roceEvent::open);
}

void nrvnet_roceDeviceFatalErr(nrvnet_adapter& adapter)
{
    nrvnet_roceNotify(adapter, nrvnet_roceEvent::fatalError);
}

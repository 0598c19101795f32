#include "kova-backend/linux/management_session.h"

#include "kova-backend/linux/ports.h"
#include "kova/text.h"
#include "wire/iscsi_management.h"

#include <array>

namespace {

constexpr uint64_t user_cookie = 0;
constexpr uint64_t any_instance = 0;
constexpr uint32_t parameter_count = 2;

// The callbacks run in the kernel, so this side's table has no functions.
template <typename Request, size_t Count>
constexpr std::array<vmk_MgmtCallbackInfo, Count> callback_table(const MgmtCallbackShape (&shapes)[Count])
{
    std::array<vmk_MgmtCallbackInfo, Count> table{};
    for (size_t i = 0; i < Count; ++i)
        table[i] = {.location = VMK_MGMT_CALLBACK_KERNEL,
                    .synchronous = 1,
                    .numParms = parameter_count,
                    .parmSizes = {sizeof(Request), shapes[i].size},
                    .parmTypes = {VMK_MGMT_PARMTYPE_INOUT, static_cast<vmk_MgmtParmType>(shapes[i].direction)},
                    .callbackId = shapes[i].id};
    return table;
}

constexpr vmk_Name name_of(std::string_view text)
{
    vmk_Name name{};
    text.copy(name.string, sizeof name.string - 1);
    return name;
}

constexpr vmk_MgmtApiSignature signature(std::string_view name, std::span<const vmk_MgmtCallbackInfo> callbacks)
{
    return {MGMT_INTERFACE_VERSION, name_of(name), name_of(MGMT_INTERFACE_VENDOR),
            static_cast<uint32_t>(callbacks.size()), callbacks.data()};
}

constexpr auto nrvnet_mgmtCallbacks = callback_table<nrvnet_mgmtReq>(nrvnet_mgmtCallbackShapes);
constexpr auto nrviscsi_mgmtCallbacks = callback_table<nrviscsi_mgmtReq>(nrviscsi_mgmtCallbackShapes);

} // namespace

constinit const vmk_MgmtApiSignature mgmtSig = signature(NRVNET_MGMT_INTERFACE_NAME, nrvnet_mgmtCallbacks);
constinit const vmk_MgmtApiSignature nrviscsiMgmtSig = signature(NRVISCSI_MGMT_INTERFACE_NAME, nrviscsi_mgmtCallbacks);

ManagementSession::ManagementSession(const vmk_MgmtApiSignature& signature)
    : open_status_(vmk_MgmtUserInit(&signature, user_cookie, &handle_))
{
}

ManagementSession::~ManagementSession()
{
    if (*this)
        vmk_MgmtUserDestroy(handle_);
}

int ManagementSession::invoke(uint32_t callback, void* request, void* buffer) const
{
    return vmk_MgmtUserCallbackInvokeInt(handle_, any_instance, callback, parameter_count, request, buffer);
}

nrvnet_mgmtReq nic_request(int tw_port_number, uint32_t length)
{
    nrvnet_mgmtReq request{.length = length};
    copy_text(request.pciDeviceName, kova_glob.nic.pci_dev_name[tw_port_number - 1]);
    return request;
}

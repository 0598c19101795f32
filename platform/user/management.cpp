// The user-space side of management calls.
#include "platform/user/environment.h"
#include "vmk_mgmt_user.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

using user::environment;

struct vmk_MgmtUserHandleRecord {
    // This is a reference, not a copy, so the caller's signature must outlive the handle.
    const vmk_MgmtApiSignature& signature;
};

namespace {

std::string text_of(const vmk_Name& name)
{
    // The length is bounded by the array, so a name that fills it with no terminating zero is
    // still read whole and no further.
    return {name.string, strnlen(name.string, sizeof name.string)};
}

mgmt_link::Call call_to(const vmk_MgmtApiSignature& signature)
{
    return {.name = text_of(signature.name), .vendor = text_of(signature.vendor), .version = signature.version};
}

} // namespace

int vmk_MgmtUserInit(const vmk_MgmtApiSignature* signature, uint64_t /*cookie*/, vmk_MgmtUserHandle* handle)
{
    if (!signature || !handle)
        return VMK_BAD_PARAM;
    const mgmt_link::Call lookup = call_to(*signature);
    if (environment().strikes(user::management_open, lookup.name))
        return VMK_FAILURE;
    // This call names no callback and carries no parameters. Any status but VMK_OK goes back as it
    // is, with no handle made and *handle left unwritten.
    if (const int status = environment().kernel(lookup); status != VMK_OK)
        return status;

    *handle = new vmk_MgmtUserHandleRecord{*signature};
    ++environment().management_handles;
    return VMK_OK;
}

int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, uint64_t /*instance*/, uint64_t callback, uint32_t count,
                                  ...)
{
    if (!handle)
        return VMK_BAD_PARAM;
    const std::span callbacks(handle->signature.callbacks, handle->signature.numCallbacks);
    const auto info = std::ranges::find(callbacks, callback, &vmk_MgmtCallbackInfo::callbackId);
    if (info == callbacks.end())
        return VMK_NOT_FOUND;
    // The count must match the signature before any argument is read, because va_arg past the last
    // one given is undefined.
    if (count != info->numParms || count > VMK_MGMT_MAX_PARMS)
        return VMK_BAD_PARAM;

    mgmt_link::Call call = call_to(handle->signature);
    call.callback = callback;
    va_list addresses;
    va_start(addresses, count);
    // Each size comes from the signature, not from the caller, so every address passed must lead
    // to at least parmSizes[i] bytes.
    for (uint32_t i = 0; i < count; ++i)
        call.parameters.emplace_back(static_cast<uint8_t*>(va_arg(addresses, void*)), info->parmSizes[i]);
    va_end(addresses);

    if (std::ranges::any_of(call.parameters, [](std::span<uint8_t> parameter) { return !parameter.data(); }))
        return VMK_INVALID_ADDRESS;
    // The fault is looked up by name and callback number: callback 3 of a signature named "x" is
    // "x:3".
    if (environment().strikes(user::management_call, call.name + ":" + std::to_string(callback)))
        return VMK_FAILURE;
    return environment().kernel(call);
}

int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle)
{
    if (!handle)
        return VMK_BAD_PARAM;
    // Every copy of the handle dangles from here on, so a handle may be destroyed only once.
    delete handle;
    --environment().management_handles;
    return VMK_OK;
}

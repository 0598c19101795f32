/*
 * Registers a management interface with the kernel and carries the commands that arrive there, or
 * through the legacy ioctls, to the firmware of a claimed function. Claiming fills the function
 * list, which both ways in use to find their target. Both then meet in carry, which runs the
 * command in the caller's own buffer, lets the clock take the firmware's delay and adds what the
 * firmware cannot know. They differ in how they report silence: a timeout in the request's status,
 * or EIO.
 */
#include "sim/drivers/iscsi_driver.h"

#include "wire/controller.h"
#include "wire/iscsi_management.h"
#include "wire/legacy_devices.h"

#include <cerrno>
#include <utility>

namespace sim {
namespace {

constexpr unsigned first_vmhba = 3; // the lower numbers belong to the host's own disks

const kernel::InterfaceName interface_name{NRVISCSI_MGMT_INTERFACE_NAME, MGMT_INTERFACE_VENDOR, MGMT_INTERFACE_VERSION};

// The length comes from the envelope itself, so the buffer must hold at least a request header
// before this is called.
size_t envelope_length(const void* envelope)
{
    return sizeof(IOCTL_HEADER) + size_t{static_cast<const IOCTL_REQUEST_HEADER*>(envelope)->request_length};
}

// Only the driver knows where the adapter sits, and its own version.
void complete_attributes(const Board& board, std::span<uint8_t> payload)
{
    if (payload.size() < sizeof(MGMT_CONTROLLER_ATTRIBUTES))
        return;
    auto& attributes = *reinterpret_cast<MGMT_CONTROLLER_ATTRIBUTES*>(payload.data());
    attributes.pci_bus_number = board.bus;
    set_text(attributes.hba_attribs.driver_version_string, IscsiDriver::version);
}

} // namespace

void IscsiDriver::claim(Firmware& firmware)
{
    for (const FunctionPlan& function : firmware.board().functions)
        if (function.protocol == Protocol::iscsi)
            functions.push_back({&firmware, function.number, firmware.board().pci_name(function),
                                 "vmhba" + std::to_string(first_vmhba + functions.size())});
}

void IscsiDriver::offer_interface()
{
    std::vector<vmk_MgmtCallbackInfo> callbacks;
    // Each callback takes two parameters, first the request and then a buffer of its own shape;
    // the handler below casts its two pointers accordingly.
    for (const MgmtCallbackShape& shape : nrviscsi_mgmtCallbackShapes)
        callbacks.push_back({.location = VMK_MGMT_CALLBACK_KERNEL,
                             .synchronous = 1,
                             .numParms = 2,
                             .parmSizes = {sizeof(nrviscsi_mgmtReq), shape.size},
                             .parmTypes = {VMK_MGMT_PARMTYPE_INOUT, static_cast<vmk_MgmtParmType>(shape.direction)},
                             .callbackId = shape.id});

    // The signature only points at the vector, which therefore has to live until the interface has
    // been added.
    vmk_MgmtApiSignature signature{.version = interface_name.version,
                                   .numCallbacks = static_cast<uint32_t>(callbacks.size()),
                                   .callbacks = callbacks.data()};
    set_text(signature.name.string, interface_name.name);
    set_text(signature.vendor.string, interface_name.vendor);

    const vmk_Status status =
        kernel_.management().add(signature, [this](uint32_t callback, void* request, void* buffer) {
            if (callback == NRVISCSI_CB_ENUMERATE_SBDF)
                return enumerate(*static_cast<nrviscsi_mgmtSbdf*>(buffer));
            // Any callback other than the enumeration is taken for a command in a passthrough
            // buffer.
            return pass_through(*static_cast<nrviscsi_mgmtReq*>(request),
                                static_cast<nrviscsi_mgmtPassthrough*>(buffer)->buf);
        });
    // A failed second offer must not erase the memory of a first one that succeeded, or that one
    // would not be withdrawn.
    offered_ = offered_ || status == VMK_OK;
}

void IscsiDriver::withdraw_interface()
{
    // The flag is cleared along with the test, so a second withdrawal, such as the destructor's,
    // does nothing.
    if (std::exchange(offered_, false))
        kernel_.management().remove(interface_name);
}

vmk_Status IscsiDriver::enumerate(nrviscsi_mgmtSbdf& list) const
{
    const size_t count = std::min(functions.size(), std::size(list.sbdInfo));
    for (size_t row = 0; row < count; ++row) {
        set_text(list.sbdInfo[row].pciDevName, functions[row].pci_name);
        set_text(list.sbdInfo[row].vmhbaName, functions[row].vmhba);
    }
    // The override changes the number alone; the rows filled in are still those that exist and
    // fit.
    list.numElements = reported_count.value_or(count);
    return VMK_OK;
}

// Whatever goes wrong is told in the request's status; the call itself succeeds.
vmk_Status IscsiDriver::pass_through(nrviscsi_mgmtReq& request, std::span<uint8_t> buffer)
{
    // An unknown function is reported ahead of a bad length. A command that the firmware answers
    // with an error still gives VMK_OK here, because carry returns false only for silence.
    const auto function = std::ranges::find(functions, text_of(request.pciDevName), &Function::pci_name);
    const size_t length = envelope_length(buffer.data());
    if (function == functions.end())
        request.status = VMK_NOT_FOUND;
    else if (length > buffer.size())
        request.status = VMK_BAD_PARAM;
    else
        request.status = carry(*function, Channel::iscsi_driver, buffer.first(length)) ? VMK_OK : VMK_TIMEOUT;
    return VMK_OK;
}

int IscsiDriver::legacy_request(size_t index, unsigned long request, void* argument)
{
    if (index >= functions.size())
        return ENODEV;

    switch (request) {
    case LEGACY_ISCSI_GET_VMHBA_NAME:
        set_text(*static_cast<char(*)[LEGACY_VMHBA_NAME_SIZE]>(argument), functions[index].vmhba);
        return 0;
    case LEGACY_ISCSI_MAILBOX: {
        const std::span envelope(static_cast<uint8_t*>(argument), envelope_length(argument));
        return carry(functions[index], Channel::legacy_iscsi_device, envelope) ? 0 : EIO;
    }
    default:
        return ENOTTY;
    }
}

// Returns whether the firmware answered.
bool IscsiDriver::carry(const Function& function, Channel channel, std::span<uint8_t> envelope)
{
    // The opcode is read first because the firmware's answer goes into the same envelope.
    const Opcode opcode = opcode_of(record_at<IOCTL_REQUEST_HEADER>(envelope));
    const Outcome outcome = function.firmware->execute(function.number, channel, envelope);
    // The delay passes even when no answer comes, so a timeout costs its time too.
    if (outcome.delay.count() > 0)
        kernel_.clock().advance(outcome.delay);
    if (outcome.silent)
        return false;
    if (opcode == op::common::get_controller_attributes && outcome.status == success)
        complete_attributes(function.firmware->board(), envelope.subspan(sizeof(IOCTL_HEADER)));
    return true;
}

} // namespace sim

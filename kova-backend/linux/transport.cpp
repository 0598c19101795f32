#include "kova-backend/linux/transport.h"

#include "host.h"
#include "kova-backend/linux/management_session.h"
#include "kova-backend/linux/ports.h"
#include "kova/log.h"
#include "kova/memory.h"
#include "kova/text.h"
#include "wire/iscsi_management.h"
#include "wire/legacy_devices.h"

#include <cerrno>

namespace {

constexpr int not_attempted = -1;

// Opcode 18 has a short time-out in every subsystem, whichever driver carries it.
uint32_t timeout_of(Opcode opcode, Driver driver)
{
    constexpr uint32_t address_release = 20;
    constexpr uint32_t loopback_test = 11;
    constexpr uint32_t nic_driver = 30;
    constexpr uint32_t iscsi_driver = 120;

    if (opcode == op::iscsi_common::release_stateless_address)
        return address_release;
    if (opcode.number == op::low_level::loopback_test.number)
        return loopback_test;
    return driver == Driver::nic ? nic_driver : iscsi_driver;
}

void complete_header(IOCTL_REQUEST_HEADER& header, const Address& to, Opcode opcode, size_t payload_length)
{
    header.timeout = timeout_of(opcode, to.driver);
    header.opcode = opcode.number;
    header.subsystem = opcode.subsystem;
    header.port_number = to.phba_port;
    header.domain = to.domain;
    header.request_length = static_cast<uint32_t>(payload_length);
    header.version = kova_glob.ioctl_version == 1;
    if (kova_glob.pf_number > 0)
        header.pfnumber = static_cast<uint8_t>(kova_glob.pf_number);
}

void log_header(const char* caller, const IOCTL_REQUEST_HEADER& header, os_handle_t handle)
{
    const struct {
        const char* name;
        uint32_t value;
    } fields[] = {
        {"opcode", header.opcode},
        {"request_length", header.request_length},
        {"timeout", header.timeout},
        {"subsystem", static_cast<uint8_t>(header.subsystem)},
        {"domain", header.domain},
        {"version", header.version},
        {"port_number", header.port_number},
        {"pfnumber", header.pfnumber},
        {"rsvd0", header.rsvd0},
        {"vhnumber", header.vhnumber},
    };
    LOG_AS(caller, log_debug, "IOCTL HEADER DUMP");
    LOG_AS(caller, log_debug, "OsHandle = %d", handle);
    for (const auto& field : fields)
        LOG_AS(caller, log_debug, "%s = %u", field.name, field.value);
}

void log_undelivered(int result)
{
    const int error = errno;
    LOG_AS("KOVA_IssueIOCTL", log_error, "Unable to process command ioctl_result = %d errno = %d err_str = %s", result,
           error, strerror(error));
}

// What differs between the pass-through callbacks of the two drivers.
struct PassThrough {
    const char* name; // for the log
    const vmk_MgmtApiSignature& signature;
    uint32_t callback;
    const char* no_memory;
    bool returns_firmware_status;
};

// Runs the envelope through a driver's management interface. It is left unchanged unless the result is 0.
template <typename Request>
KOVA_status_t pass_through(const PassThrough& path, Request& request, std::span<uint8_t> envelope)
{
    const ManagementSession session(path.signature);
    if (!session) {
        LOG_AS(path.name, log_error, "Failed to initialize USer Init with status = %d", session.open_status());
        return KOVA_STATUS_FAILURE;
    }
    const Buffer buffer(MGMT_PASSTHROUGH_SIZE);
    if (!buffer) {
        LOG_AS(path.name, log_error, "%s", path.no_memory);
        return KOVA_STATUS_FAILURE;
    }
    memcpy(buffer.data(), envelope.data(), envelope.size());

    const int result = session.invoke(path.callback, &request, buffer.data());
    LOG_AS(path.name, log_debug, "call back status = %d", result);

    // A firmware status is one byte. The refusals of the driver and of the platform all lie outside that range.
    const bool firmware_refused = path.returns_firmware_status && result > 0 && result <= UINT8_MAX;
    if (result != 0 && !firmware_refused) {
        LOG_AS(path.name, log_error, "Failed to Invoke CallBack with status = %d", result);
        return KOVA_STATUS_FAILURE;
    }
    if (request.status != 0) {
        LOG_AS(path.name, log_error, "CallBack Failed in driver with status = %d", static_cast<int>(request.status));
        return KOVA_STATUS_FAILURE;
    }
    memcpy(envelope.data(), buffer.data(), envelope.size());
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_nrvnet_callback(int tw_port_number, Opcode opcode, std::span<uint8_t> envelope)
{
    nrvnet_mgmtReq request = nic_request(tw_port_number, MGMT_PASSTHROUGH_SIZE);
    request.op = opcode.number;
    return pass_through({__func__, mgmtSig, NRVNET_CB_PASSTHROUGH, "pcntr_attribs malloc failed", true}, request,
                        envelope);
}

KOVA_status_t KOVA_nrviscsi_callback(int tw_port_number, Opcode opcode, std::span<uint8_t> envelope)
{
    nrviscsi_mgmtReq request{.op = opcode.number, .length = sizeof(nrviscsi_mgmtPassthrough)};
    copy_text(request.pciDevName, kova_glob.iscsi.pci_dev_name[tw_port_number - 1]);
    LOG_DEBUG("kova_glob.kova_iscsi_pcidev[%d - 1] = %s", tw_port_number, request.pciDevName);
    return pass_through(
        {__func__, nrviscsiMgmtSig, NRVISCSI_CB_PASSTHROUGH, "nrviscsi_mgmtPassthrough malloc failed", false}, request,
        envelope);
}

KOVA_status_t send_to_nic_driver(int tw_port_number, Opcode opcode, std::span<uint8_t> envelope)
{
    if (!kova_glob.nic.is_managed(tw_port_number)) {
        log_undelivered(not_attempted);
        return KOVA_STATUS_FAILURE;
    }
    if (refresh_kova_hierarchy() != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t result = KOVA_nrvnet_callback(tw_port_number, opcode, envelope);
    if (result != KOVA_STATUS_SUCCESS)
        log_undelivered(result);
    return result;
}

// Only an I/O error means that no response came. After any other the header holds what the driver made of the command.
KOVA_status_t send_to_legacy_device(os_handle_t device, std::span<uint8_t> envelope)
{
    const int result = host_ioctl(device, LEGACY_ISCSI_MAILBOX, envelope.data());
    if (result == 0)
        return KOVA_STATUS_SUCCESS;

    const bool timed_out = errno == EIO;
    log_undelivered(result);
    return timed_out ? KOVA_STATUS_ARM_TIMEOUT : KOVA_STATUS_SUCCESS;
}

KOVA_status_t send_to_iscsi_driver(int tw_port_number, Opcode opcode, std::span<uint8_t> envelope)
{
    if (!kova_glob.iscsi.is_managed(tw_port_number))
        return send_to_legacy_device(kova_glob.iscsi.os_handles[tw_port_number - 1], envelope);

    const KOVA_status_t result = KOVA_nrviscsi_callback(tw_port_number, opcode, envelope);
    if (result != KOVA_STATUS_SUCCESS)
        LOG_AS("KOVA_IssueIOCTL", log_error, "Unable to process command ioctl_result = %d", result);
    return result;
}

} // namespace

KOVA_status_t KOVA_IssueIOCTL(const Address& to, Opcode opcode, std::span<uint8_t> envelope)
{
    if (!is_port_number(to.tw_port_number) || envelope.size() < sizeof(IOCTL_HEADER) ||
        envelope.size() > MGMT_PASSTHROUGH_SIZE)
        return KOVA_STATUS_FAILURE;

    const os_handle_t handle = os_handle_of(to);
    LOG_DEBUG("before getting OsHandle=%d", handle);

    auto& header = *reinterpret_cast<IOCTL_REQUEST_HEADER*>(envelope.data());
    complete_header(header, to, opcode, envelope.size() - sizeof header);
    LOG_DEBUG("kova_glob.pf_number = 0x%x", kova_glob.pf_number);
    log_header(__func__, header, handle);

    switch (to.driver) {
    case Driver::nic:
        return send_to_nic_driver(to.tw_port_number, opcode, envelope);
    case Driver::iscsi:
        return send_to_iscsi_driver(to.tw_port_number, opcode, envelope);
    default:
        log_undelivered(not_attempted);
        return KOVA_STATUS_FAILURE;
    }
}

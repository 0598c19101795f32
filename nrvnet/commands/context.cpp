// The life of a command between its sender and its WRB, and the judging of its completion.
#include "nrvnet/commands/context.h"

#include "nrvnet/commands/channel.h"
#include "wire/controller.h"
#include "wire/registers.h"

#include <cstring>

namespace {

// The die temperature is taken from every reply that carries it, whoever asked.
void nrvnet_noteTemperature(nrvnet_adapter& adapter, const IOCTL_HEADER& reply, uint16_t status)
{
    constexpr Opcode query = op::common::get_additional_attributes;
    constexpr size_t temperature =
        sizeof(IOCTL_HEADER) + offsetof(GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS, response.on_die_temperature);

    if (status != FW_STATUS_SUCCESS && reply.request.opcode == query.number)
        adapter.dieTempCountdown = 0;
    else if (opcode_of(reply.request) == query)
        adapter.hwStats.on_die_temperature = reinterpret_cast<const uint8_t*>(&reply)[temperature];
}

// Firmware that lacks a command, or knows it in another size, says so with these. The callers expect them.
bool nrvnet_isUnremarkable(uint16_t status)
{
    return status == FW_STATUS_SUCCESS || status == FW_STATUS_ILLEGAL_REQUEST || status == FW_STATUS_NOT_SUPPORTED ||
           status == FW_STATUS_INVALID_LENGTH;
}

} // namespace

nrvnet_dmaBuffer nrvnet_commandBuffer(nrvnet_adapter& adapter, uint32_t size)
{
    nrvnet_dmaBuffer buffer;
    nrvnet_mpoolAllocMap(adapter, buffer, size);
    return buffer;
}

void nrvnet_cmdHdrPrepare(nrvnet_sender& command, Opcode opcode, const nrvnet_commandOptions& options)
{
    command.header().request = {
        .opcode = opcode.number,
        .subsystem = opcode.subsystem,
        .domain = options.domain,
        .request_length = command.length - uint32_t{sizeof(IOCTL_HEADER)},
        .version = options.version,
    };
}

void nrvnet_wrbFill(nrvnet_mccWrb& wrb, nrvnet_sender& command, const nrvnet_wrbContext& context)
{
    wrb.payload_length = command.length;
    wrb.tag = nrvnet_contextTag(context);
    if (command.embedded) {
        wrb.embedded = true;
        std::memcpy(wrb.command, command.bytes(), command.length);
    } else {
        wrb.sge_count = 1;
        wrb.sge = {command.buffer.busAddr, command.length};
    }
}

void nrvnet_contextOpen(nrvnet_wrbContext& context, nrvnet_sender& command, const nrvnet_mccWrb& wrb)
{
    context.request = command.embedded ? reinterpret_cast<const IOCTL_HEADER*>(wrb.command) : &command.header();
    context.sender = &command;
    context.quiet = command.quiet;
    command.context = &context;
    command.pending = true;
    command.posted = true;
}

void nrvnet_contextClose(nrvnet_wrbContext& context)
{
    if (nrvnet_sender* sender = std::exchange(context.sender, nullptr)) {
        if (sender->pending && sender->embedded)
            std::memcpy(sender->embeddedBytes, context.request, wrb_embedded_size);
        sender->pending = false;
        sender->context = nullptr;
    }
    context.request = nullptr;
}

void nrvnet_contextForget(nrvnet_adapter& adapter, nrvnet_wrbContext& context)
{
    nrvnet_dmaBuffer orphan; // freed once the lock is released
    const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
    if (nrvnet_sender* sender = std::exchange(context.sender, nullptr))
        sender->context = nullptr;
    context.request = nullptr;
    orphan = std::move(context.orphan);
}

void nrvnet_sender::leave()
{
    const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
    pending = false;
    if (nrvnet_wrbContext* unanswered = std::exchange(context, nullptr)) {
        unanswered->sender = nullptr;
        if (buffer)
            unanswered->orphan = std::move(buffer);
    }
}

void nrvnet_releaseOrphans(nrvnet_adapter& adapter)
{
    nrvnet_contextForget(adapter, adapter.mbox.context);
    for (nrvnet_wrbContext& context : adapter.mcc.contexts)
        nrvnet_contextForget(adapter, context);
}

int nrvnet_mccComplProcess(nrvnet_adapter& adapter, const CommandCompletion& completion, nrvnet_wrbContext* context)
{
    const uint16_t status = completion.status;
    const uint16_t detail = completion.additional_status;

    nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
    if (!context || !context->request)
        return status;
    const Opcode opcode = opcode_of(context->request->request);
    const bool quiet = context->quiet;
    nrvnet_noteTemperature(adapter, *context->request, status);
    nrvnet_contextClose(*context);
    guard.unlock();

    if (nrvnet_isUnremarkable(status))
        return status;
    const int subsystem = static_cast<int>(opcode.subsystem);
    if (status == FW_STATUS_UNAUTHORIZED) {
        NRVNET_ERR(adapter, "Not privileged to issue Mailbox/MCC cmd opcode %d-%d", opcode.number, subsystem);
        return status;
    }
    if (!quiet && detail != FW_DETAIL_INSUFFICIENT_PRIVILEGE && opcode != op::common::set_features)
        NRVNET_ERR(adapter, "Mailbox/MCC command opcode %d-%d failed:status %d-%d", opcode.number, subsystem, status,
                   detail);
    return detail == FW_DETAIL_INSUFFICIENT_RESOURCES ? detail : status;
}

void nrvnet_requestKorrinDump(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin())
        return;
    NRVNET_ERR(adapter, "Generate Korrin firmware dump");
    adapter.dbBar.write32(korrin::device_control, korrin::device_control_dump);
}

void nrvnet_corruptCompletion(nrvnet_adapter& adapter)
{
    nrvnet_requestKorrinDump(adapter);
    adapter.fw_timeout = true;
}

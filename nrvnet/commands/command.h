// One firmware command on its way. A wrapper makes one, fills the payload, sends it in one of four ways and reads the
// response from where the request was:
//
//     nrvnet_command<PrivilegesParams> command{adapter, op::common::get_function_privileges, {.domain = domain}};
//     const int status = command.poll();
//     mask = command->response.mask;
#pragma once

#include "nrvnet/adapter.h"
#include "wire/opcodes.h"
#include "wire/wrb.h"

#include <optional>

inline constexpr uint32_t NRVNET_COMMAND_TIMEOUT_MS = 36000;

struct nrvnet_commandOptions {
    uint8_t version = 0;
    uint8_t domain = 0;
    std::optional<uint32_t> length; // of the payload, where that is not the size of its record
};

// The sender's side of a command. An embedded command is built here, copied into its WRB, and copied back by whoever
// takes the completion, so a sender never looks at a ring that may have wrapped or gone while it slept.
struct nrvnet_sender : nrvnet_noCopy {
    // An embedded command of so many bytes, header included.
    nrvnet_sender(nrvnet_adapter& owner, uint32_t bytes) : adapter(owner), length(bytes), embedded(true) {}
    // A command that lies in a DMA buffer.
    nrvnet_sender(nrvnet_adapter& owner, uint32_t bytes, nrvnet_dmaBuffer memory)
        : adapter(owner), length(bytes), embedded(false), buffer(std::move(memory))
    {
    }
    ~nrvnet_sender() { leave(); }

    // Sleeps for the mailbox and for the firmware. It works without an MCC queue.
    int mailbox();
    // Busy-waits until the MCC queue is empty.
    int poll();
    // Sleeps until the completion has been taken. The name is for the log.
    int sleep(const char* name, uint32_t timeoutMs = NRVNET_COMMAND_TIMEOUT_MS);
    // Does not wait.
    int post();

    // Gives up on the reply. If the firmware still owes one, the channel takes the buffer.
    void leave();

    uint8_t* bytes() { return embedded ? embeddedBytes : buffer.as<uint8_t>(); }
    uint8_t* payload() { return bytes() + sizeof(IOCTL_HEADER); }
    IOCTL_HEADER& header() { return *reinterpret_cast<IOCTL_HEADER*>(bytes()); }

    nrvnet_adapter& adapter;
    const uint32_t length;
    const bool embedded;
    nrvnet_dmaBuffer buffer; // whatever the firmware reads or writes for this command, outside the WRB
    bool quiet = false;      // a failure is not logged
    bool posted = false;     // it got as far as a WRB
    alignas(uint64_t) uint8_t embeddedBytes[wrb_embedded_size]{};

    // Guarded by mcc_compl_wait_lock.
    nrvnet_wrbContext* context = nullptr; // until the completion
    bool pending = false;                 // the reply is still wanted
};

void nrvnet_cmdHdrPrepare(nrvnet_sender& command, Opcode opcode, const nrvnet_commandOptions& options);

template <typename Params>
constexpr uint32_t nrvnet_commandLength(const nrvnet_commandOptions& options = {})
{
    return sizeof(IOCTL_HEADER) + options.length.value_or(sizeof(Params));
}

// A command that fits its WRB. The response may be longer than the request.
template <typename Params>
struct nrvnet_command : nrvnet_sender {
    static_assert(nrvnet_commandLength<Params>() <= wrb_embedded_size);

    nrvnet_command(nrvnet_adapter& owner, Opcode opcode, const nrvnet_commandOptions& options = {})
        : nrvnet_sender(owner, nrvnet_commandLength<Params>(options))
    {
        nrvnet_cmdHdrPrepare(*this, opcode, options);
    }

    Params* operator->() { return reinterpret_cast<Params*>(payload()); }
};

// Returns an empty buffer when there is no memory.
nrvnet_dmaBuffer nrvnet_commandBuffer(nrvnet_adapter& adapter, uint32_t size);

// A command in a DMA buffer, its own or the caller's. It is false, and of no use, when there was no memory.
template <typename Params>
struct nrvnet_dmaCommand : nrvnet_sender {
    nrvnet_dmaCommand(nrvnet_adapter& owner, Opcode opcode, const nrvnet_commandOptions& options = {})
        : nrvnet_dmaCommand(owner, opcode, options, nrvnet_commandBuffer(owner, nrvnet_commandLength<Params>(options)))
    {
    }
    nrvnet_dmaCommand(nrvnet_adapter& owner, Opcode opcode, const nrvnet_commandOptions& options,
                      nrvnet_dmaBuffer memory)
        : nrvnet_sender(owner, nrvnet_commandLength<Params>(options), std::move(memory))
    {
        if (buffer)
            nrvnet_cmdHdrPrepare(*this, opcode, options);
    }

    explicit operator bool() const { return static_cast<bool>(buffer); }
    Params* operator->() { return reinterpret_cast<Params*>(payload()); }
};

// Sends a pattern in place of a command.
int nrvnet_mboxSendPattern(nrvnet_adapter& adapter, const MailboxPattern& pattern);

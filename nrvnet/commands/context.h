// What the mailbox and the MCC queue share: tying a command to its WRB, and ending it when the completion comes.
#pragma once

#include "nrvnet/commands/command.h"

// Describes the command in a zeroed WRB.
void nrvnet_wrbFill(nrvnet_mccWrb& wrb, nrvnet_sender& command, const nrvnet_wrbContext& context);

// Marks the command as posted in this WRB. The caller holds mcc_compl_wait_lock.
void nrvnet_contextOpen(nrvnet_wrbContext& context, nrvnet_sender& command, const nrvnet_mccWrb& wrb);

// Hands the reply to a sender that still wants it, and frees the context. The caller holds mcc_compl_wait_lock.
void nrvnet_contextClose(nrvnet_wrbContext& context);

// Frees a context whose command the firmware will not answer any more, and the buffer that was kept for it.
void nrvnet_contextForget(nrvnet_adapter& adapter, nrvnet_wrbContext& context);

// Judges a completion and closes its context, if it has one. Returns the command's result.
int nrvnet_mccComplProcess(nrvnet_adapter& adapter, const CommandCompletion& completion, nrvnet_wrbContext* context);

// For an entry that is neither empty nor valid: nothing that the channel delivers can be trusted after it.
void nrvnet_corruptCompletion(nrvnet_adapter& adapter);

inline uint64_t nrvnet_contextTag(const nrvnet_wrbContext& context)
{
    return reinterpret_cast<uintptr_t>(&context);
}

// The firmware writes the rest of an entry before its flags.
inline uint32_t nrvnet_completionFlags(const nrvnet_mccCompl& entry)
{
    return __atomic_load_n(&entry.flags, __ATOMIC_ACQUIRE);
}

inline void nrvnet_completionConsumed(nrvnet_mccCompl& entry)
{
    __atomic_store_n(&entry.flags, 0, __ATOMIC_RELEASE);
}

// What the firmware command channel keeps for each function.
#pragma once

#include "nrvnet/owned.h"
#include "nrvnet/ring.h"
#include "wire/command_header.h"

#include <atomic>

inline constexpr uint16_t NRVNET_MCC_Q_LEN = 128;
inline constexpr uint16_t NRVNET_MCC_CQ_LEN = 256;

struct nrvnet_sender;

// What is known of the command in one WRB, from its posting to its completion. The WRB's tag is the context's address,
// which is also the event on which the sender sleeps. Guarded by mcc_compl_wait_lock.
struct nrvnet_wrbContext {
    const IOCTL_HEADER* request = nullptr; // where the firmware answers; null while nothing is posted
    nrvnet_sender* sender = nullptr;       // null once it has left
    nrvnet_dmaBuffer orphan;               // the buffer of a sender that left, kept for the late reply
    bool quiet = false;                    // a failure is not logged
};

struct nrvnet_mccObj {
    nrvnet_queueInfo q;
    nrvnet_queueInfo cq;
    nrvnet_wrbContext contexts[NRVNET_MCC_Q_LEN];
    bool asyncEnabled = false; // guarded by mcc_cq_lock
};

struct nrvnet_mailbox {
    nrvnet_dmaBuffer mem; // starts on a page, which more than meets the mailbox's alignment
    nrvnet_wrbContext context;
};

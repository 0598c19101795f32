// What the firmware command channel keeps for each function.
#pragma once

#include "nrvnet/owned.h"
#include "nrvnet/ring.h"
#include "wire/command_header.h"

#include <atomic>

inline constexpr uint16_t NRVNET_MCC_Q_LEN = 128;
inline constexpr uint16_t NRVNET_MCC_CQ_LEN = 256;

struct nrvnet_wrbContext {
    IOCTL_HEADER* request = nullptr;
    std::atomic<bool> pending; // the sender waits; also the event on which it sleeps
    bool quiet = false;        // a failure is not logged
};

struct nrvnet_mccObj {
    nrvnet_queueInfo q;
    nrvnet_queueInfo cq;
    nrvnet_wrbContext contexts[NRVNET_MCC_Q_LEN];
    std::atomic<bool> asyncEnabled;
};

struct nrvnet_mailbox {
    nrvnet_dmaBuffer mem; // starts on a page, which more than meets the mailbox's alignment
    nrvnet_wrbContext context;
};

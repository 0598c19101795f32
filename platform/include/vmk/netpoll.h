// Netpolls: the contexts in which a network driver does the work that its interrupts announce.
#pragma once

#include "vmk/interrupt.h"
#include "vmk/packet.h"

using vmk_NetPoll = struct vmk_NetPollRecord*;

// The account to which a netpoll's processor time is charged.
using vmk_ServiceAcctID = uint32_t;
inline constexpr char VMK_SERVICE_ACCT_NAME_NET[] = "net";
VMK_API vmk_Status vmk_ServiceGetID(const char* name, vmk_ServiceAcctID* service);

struct vmk_NetPollProperties {
    // Handles at most `budget` received frames, and returns true to be called again. It may not sleep.
    bool (*poll)(void* priv, uint32_t budget);
    void* priv;
    vmk_Device device; // the function to whose uplink the packets belong
    vmk_ModuleID module;
    vmk_ServiceAcctID service;
};

// A netpoll starts disabled.
VMK_API vmk_Status vmk_NetPollCreate(const vmk_NetPollProperties* properties, vmk_NetPoll* netPoll);
VMK_API void vmk_NetPollDestroy(vmk_NetPoll netPoll);

// Both may be repeated. Disabling waits for a callback that is running.
VMK_API void vmk_NetPollEnable(vmk_NetPoll netPoll);
VMK_API void vmk_NetPollDisable(vmk_NetPoll netPoll);
VMK_API bool vmk_NetPollIsEnabled(vmk_NetPoll netPoll);
// Has the callback run soon or, on a disabled netpoll, once it is enabled. Allowed in interrupt context.
VMK_API void vmk_NetPollActivate(vmk_NetPoll netPoll);
// Hands on the packets that a disabled netpoll still holds.
VMK_API void vmk_NetPollFlushRx(vmk_NetPoll netPoll);

VMK_API vmk_Status vmk_NetPollInterruptSet(vmk_NetPoll netPoll, vmk_IntrCookie cookie);
VMK_API void vmk_NetPollInterruptUnSet(vmk_NetPoll netPoll);
// Makes known a netpoll that no queue record names. The registration lapses with the uplink.
VMK_API vmk_Status vmk_NetPollRegisterUplink(vmk_NetPoll netPoll, vmk_Uplink uplink, const vmk_Name* name);

// From the callback only: hand over a received packet, or one whose transmission is complete.
VMK_API void vmk_NetPollRxPktQueue(vmk_NetPoll netPoll, vmk_PktHandle* packet);
VMK_API void vmk_NetPollQueueCompPkt(vmk_NetPoll netPoll, vmk_PktHandle* packet);

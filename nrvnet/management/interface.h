// The management interface that user-space tools call.
#pragma once

#include "vmk/vmkapi.h"

inline constexpr uint64_t NRVNET_MGMT_COOKIE = 0;

extern vmk_MgmtApiSignature mgmtSig;

// The management interface that user-space tools call.
#pragma once

#include "vmk/vmkapi.h"
#include "wire/management.h"

extern const vmk_MgmtApiSignature mgmtSig;

// Running a firmware command that a management tool has built.
#pragma once

#include "nrvnet/adapter.h"
#include "wire/management.h"

// Replaces the request with its response, and sleeps meanwhile. Returns the firmware's status, VMK_TIMEOUT or
// VMK_FAILURE from the wait, or a negated status for a request that it refused and left untouched.
int nrvnet_cmdPassthrough(nrvnet_adapter& adapter, nrvnet_mgmtPassthrough& buffer);

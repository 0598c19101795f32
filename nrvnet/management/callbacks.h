// What each management callback does for the function that its request names. The interface has found the function
// and keeps it from quiescing.
#pragma once

#include "nrvnet/adapter.h"
#include "wire/management.h"

template <typename Reply>
using nrvnet_mgmtWork = vmk_Status(nrvnet_adapter& adapter, const nrvnet_mgmtReq& request, Reply& reply);

// These send firmware commands.
nrvnet_mgmtWork<nrvnet_mgmtStatsText> nrvnet_mgmtGetPrivStatsCB;
nrvnet_mgmtWork<nrvnet_mgmtStatsTextV1> nrvnet_mgmtGetPrivStatsCBV1;
nrvnet_mgmtWork<nrvnet_mgmtPassthrough> nrvnet_mgmtPassthroughCB;
nrvnet_mgmtWork<uint32_t> nrvnet_mgmtGetFatDumpSize;
nrvnet_mgmtWork<nrvnet_mgmtFatDump> nrvnet_mgmtGetFatDump;

// These need no firmware.
nrvnet_mgmtWork<nrvnet_mgmtDrvInfo> nrvnet_mgmtDrvInfoCB;
nrvnet_mgmtWork<uint32_t> nrvnet_mgmtCimGetLinkState;
nrvnet_mgmtWork<nrvnet_mgmtLinkStatus> nrvnet_mgmtCimGetLinkStatus;
nrvnet_mgmtWork<nrvnet_mgmtDriverStrings> nrvnet_mgmtCimGetDriverInfo;
nrvnet_mgmtWork<nrvnet_mgmtWolState> nrvnet_mgmtCimGetWolState;
nrvnet_mgmtWork<nrvnet_mgmtCoalesceParams> nrvnet_mgmtCimGetCoalesceParams;
nrvnet_mgmtWork<nrvnet_mgmtPermMac> nrvnet_mgmtCimGetPermMac;
nrvnet_mgmtWork<uint32_t> nrvnet_mgmtCimGetStatCount;
nrvnet_mgmtWork<nrvnet_mgmtStatStrings> nrvnet_mgmtCimGetStatStrings;
nrvnet_mgmtWork<nrvnet_mgmtStatValues> nrvnet_mgmtCimGetStats;
nrvnet_mgmtWork<uint32_t> nrvnet_mgmtGetSetDebugMask;
nrvnet_mgmtWork<nrvnet_mgmtKorrinReadCfg> nrvnet_korrinReadCfg;

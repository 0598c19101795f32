// The capabilities that show or change a setting of the function's own.
#pragma once

#include "vmk/vmkapi.h"

extern const vmk_UplinkCoalesceParamsOps nrvnetCoalesceParamsOps;
extern const vmk_UplinkWOLOps nrvnetLinkWolOps;
extern const vmk_UplinkEncapOffloadOps nrvnetEncapOffloadOps;
extern const vmk_UplinkMessageLevelOps nrvnetMessageLevelOps;
extern const vmk_UplinkRingParamsOps nrvnetRingParamsOps;
extern const vmk_UplinkEEPROMOps nrvnet_EEPROMOps;

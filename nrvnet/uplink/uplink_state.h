// What each function keeps for its uplink.
#pragma once

#include "nrvnet/owned.h"
#include "vmk/vmkapi.h"

struct nrvnet_uplinkState {
    vmk_Uplink handle{}; // null unless associated
    vmk_UplinkRegData regData{};
    vmk_UplinkSharedData sharedData{};
};

// What the PHY makes of the uplink: its link modes, cable and transceiver, its speed and its flow control.
#pragma once

#include "nrvnet/adapter.h"

extern const vmk_UplinkLinkStatusOps nrvnetLinkStatusOps;
extern const vmk_UplinkCableTypeOps nrvnetCableTypeOps;
extern const vmk_UplinkTransceiverTypeOps nrvnetTransceiverTypeOps;
extern const vmk_UplinkPhyAddressOps nrvnetPhyAddressOps;
extern const vmk_UplinkPauseParamsOps nrvnetPauseParamsOps;

void nrvnet_updateCableType(nrvnet_adapter& adapter);

struct nrvnet_modeList {
    vmk_UplinkSupportedMode modes[NRVNET_MAX_SUPPORTED_MODES];
    uint32_t count;
};

// Asks the firmware whether the port negotiates. The list is empty for a function that has no say in the speed.
nrvnet_modeList nrvnet_listSupportedModes(nrvnet_adapter& adapter);

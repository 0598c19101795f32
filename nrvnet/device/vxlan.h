// Switching VXLAN offload on.
#pragma once

#include "nrvnet/adapter.h"

int nrvnet_vxlanSetup(nrvnet_adapter& adapter);

// Tells the firmware the VXLAN UDP port, given in host order, and keeps it. Port 0 changes nothing.
int nrvnet_setCommonProfileConfig(nrvnet_adapter& adapter, uint16_t udpPort);

// Setting a configured function up for traffic.
#pragma once

#include "nrvnet/adapter.h"

// Creates the interfaces, all queues but the receive queues, and the reaper world, and reads the port's address and
// PHY. A failure leaves none of them.
int nrvnet_setup(nrvnet_adapter& adapter);

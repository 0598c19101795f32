// Applying what the firmware reports of the link.
#pragma once

#include "nrvnet/adapter.h"

// Publishes a changed link, and starts or stops the transmit queues with it. Does nothing unless I/O runs.
void nrvnet_linkStatusUpdate(nrvnet_adapter& adapter);

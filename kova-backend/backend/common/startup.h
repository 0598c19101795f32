// Opening and closing the library, and building the model for the hardware that is there.
#pragma once

#include "kova_status.h"

// The clients that have the library open. They share one model.
extern int kova_client_count;

// Tears the model down and builds it anew, inside a public call. After a failure it is tried again as that call ends.
KOVA_status_t replace_model();

// Closes the legacy devices of both drivers.
void release_port_handles();

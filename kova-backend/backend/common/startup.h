// Opening and closing the library, and building the model for the hardware that is there.
#pragma once

// The clients that have the library open. They share one model.
extern int kova_client_count;

// Closes the legacy devices of both drivers.
void release_port_handles();

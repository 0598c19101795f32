// Turns the drivers' port tables into the model's adapters and functions.
#pragma once

#include "kova-backend/linux/address.h"

// Run in this order, so that the adapters with iSCSI functions get the lowest numbers. A function that cannot be built
// is logged and left out.
void KOVA_enumerate_iscsi_functions();
void KOVA_enumerate_nic_functions();

// Notes for each physical port which driver serves it.
void set_port_bitmap();

void set_protocol(int adapter, Driver protocol);

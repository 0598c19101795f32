// Bringing a function up and taking it down again, and the steps of that which a reset repeats.
#pragma once

#include "nrvnet/adapter.h"

// Builds the device record and leaves it with the device. A failure leaves nothing.
vmk_Status nrvnet_attachDevice(vmk_Device device);

// Releases all that a function holds, and then its record.
void nrvnet_destroyAdapter(nrvnet_adapter& adapter);

// From the interrupt vectors to the uplink's shared data. What a failure leaves behind goes with the record.
vmk_Status nrvnet_buildDataPath(nrvnet_adapter& adapter);

// Publishes the driver information and restores the default settings.
void nrvnet_updateDevData(nrvnet_adapter& adapter);

// One step of a bring-up.
struct nrvnet_step {
    vmk_Status (*run)(nrvnet_adapter&);
    const char* failure = nullptr; // null when the step logs for itself
    const char* trace = nullptr;   // announces the step during a reset
};

// Returns the status of the first step that fails.
vmk_Status nrvnet_runSteps(nrvnet_adapter& adapter, std::span<const nrvnet_step> steps);

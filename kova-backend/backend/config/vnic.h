// A function as the virtual NIC that a switch has made of it.
#pragma once

#include "kova-backend/linux/address.h"
#include "kova/model.h"

struct VnicIdentity {
    KOVA_status_t status; // of the command
    bool enabled = false;
    NodeName name; // empty unless enabled
};

VnicIdentity read_vnic_identity(const Address& function);

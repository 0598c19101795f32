// SR-IOV virtual functions. In firmware commands VF i is domain i + 1.
#pragma once

#include "nrvnet/adapter.h"

// Enables the wanted VFs on the PCI device. `numVfs` stays 0 when that cannot be done.
void nrvnet_enableVFs(nrvnet_adapter& adapter);
void nrvnet_disableVFs(nrvnet_adapter& adapter);

// Gives each VF an interface and a platform device. A failure leaves none of either.
int nrvnet_registerVFs(nrvnet_adapter& adapter);
// Gives each VF its default MAC, bandwidth, privileges and link.
int nrvnet_configureVFs(nrvnet_adapter& adapter);

// Register accesses of 1, 2 or 4 bytes for the dump programs: in a BAR, or through the window that stands for the CSR
// BAR on ASIC generation 4. The caller has checked the address.
#pragma once

#include "nrvnet/adapter.h"

uint32_t nrvnet_barRead(const nrvnet_bar& bar, uint32_t address, uint32_t width);
void nrvnet_barWrite(const nrvnet_bar& bar, uint32_t address, uint32_t width, uint32_t value);

// The window is PCI function 0's. On any other, and after a failure, a read gives 0 and a write does nothing.
uint32_t nrvnet_windowRead(const nrvnet_adapter& adapter, uint32_t address, uint32_t width);
void nrvnet_windowWrite(const nrvnet_adapter& adapter, uint32_t address, uint32_t width, uint32_t value);

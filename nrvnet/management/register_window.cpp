// Register accesses of any width, direct or through the MEMBAR_INT_CTRL window.
#include "nrvnet/management/register_window.h"

#include "wire/registers.h"

#include <climits>
#include <optional>

namespace {

// Reads and writes device registers of 1, 2 or 4 bytes, either memory-mapped in a BAR or through a
// single dword of PCI config space. On the second path that one register takes the address first
// and then carries the data, so an access is a fixed sequence: read control, check its mode, write
// the address, then read or write the dword. Nothing else may touch the register in between. The
// window moves whole dwords, so narrow reads are cut out of one and narrow writes merged into one.
std::optional<uint32_t> nrvnet_readControl(const nrvnet_adapter& adapter)
{
    uint32_t value = 0;
    if (vmk_PCIReadConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_32, pci_config::membar_control, &value) == VMK_OK)
        return value;
    NRVNET_ERR(adapter, "Unable to read PCI Config MEMBAR_INT_CTRL");
    return std::nullopt;
}

bool nrvnet_writeControl(const nrvnet_adapter& adapter, uint32_t value)
{
    if (vmk_PCIWriteConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_32, pci_config::membar_control, value) == VMK_OK)
        return true;
    NRVNET_ERR(adapter, "Unable to write PCI Config MEMBAR_INT_CTRL");
    return false;
}

// Makes the next access to the control register reach the dword that holds the address.
bool nrvnet_openWindow(const nrvnet_adapter& adapter, uint32_t address)
{
    // Read first because some of its present bits must be carried into the new value.
    const std::optional<uint32_t> control = nrvnet_readControl(adapter);
    if (!control)
        return false;
    if (*control & pci_config::membar_window_mode) {
        NRVNET_ERR(adapter, "winmode bit set in PCI Config MEMBAR_INT_CTRL");
        return false;
    }
    return nrvnet_writeControl(adapter, (*control & pci_config::membar_window_kept) | pci_config::membar_window_open |
                                            (address & pci_config::membar_window_address));
}

std::optional<uint32_t> nrvnet_readDword(const nrvnet_adapter& adapter, uint32_t address)
{
    // The same config read that fetched the control bits now returns the register's data, because
    // the window was opened just before.
    return nrvnet_openWindow(adapter, address) ? nrvnet_readControl(adapter) : std::nullopt;
}

// Where a narrow value lies within its dword.
struct nrvnet_lane {
    // For address 0x1002 and width 2 the shift is 16 and the mask 0xFFFF0000. The width must be 1
    // to 4, and the value must lie within one dword.
    nrvnet_lane(uint32_t address, uint32_t width)
        : shift(width == sizeof(uint32_t) ? 0 : address % sizeof(uint32_t) * CHAR_BIT),
          mask(UINT32_MAX >> (sizeof(uint32_t) - width) * CHAR_BIT << shift)
    {
    }

    // Must stay declared before `mask`, whose initializer uses it.
    uint32_t shift;
    uint32_t mask;
};

} // namespace

// The bus has no access that straddles its own width, so such a one is made byte by byte.
uint32_t nrvnet_barRead(const nrvnet_bar& bar, uint32_t address, uint32_t width)
{
    const vmk_VA va = bar.va + address;
    if (width > 1 && address % width == 0)
        return width == sizeof(uint32_t) ? vmk_MmioRead32(va) : vmk_MmioRead16(va);
    // The lowest address holds the lowest byte: 0x34 followed by 0x12 gives 0x1234.
    uint32_t value = 0;
    for (uint32_t byte = 0; byte < width; ++byte)
        value |= uint32_t{vmk_MmioRead8(va + byte)} << byte * CHAR_BIT;
    return value;
}

void nrvnet_barWrite(const nrvnet_bar& bar, uint32_t address, uint32_t width, uint32_t value)
{
    const vmk_VA va = bar.va + address;
    if (width > 1 && address % width == 0)
        return width == sizeof(uint32_t) ? vmk_MmioWrite32(va, value)
                                         : vmk_MmioWrite16(va, static_cast<uint16_t>(value));
    for (uint32_t byte = 0; byte < width; ++byte)
        vmk_MmioWrite8(va + byte, static_cast<uint8_t>(value >> byte * CHAR_BIT));
}

uint32_t nrvnet_windowRead(const nrvnet_adapter& adapter, uint32_t address, uint32_t width)
{
    if (adapter.pciFuncNum != 0)
        return 0;
    const nrvnet_lane lane{address, width};
    return (nrvnet_readDword(adapter, address).value_or(0) & lane.mask) >> lane.shift;
}

void nrvnet_windowWrite(const nrvnet_adapter& adapter, uint32_t address, uint32_t width, uint32_t value)
{
    if (adapter.pciFuncNum != 0)
        return;
    if (width != sizeof(uint32_t)) {
        const std::optional<uint32_t> dword = nrvnet_readDword(adapter, address);
        if (!dword) {
            NRVNET_ERR(adapter, "Unable to get existing value in PCI Config MEMBAR_INT_CTRL");
            return;
        }
        const nrvnet_lane lane{address, width};
        // Keeps the neighbouring bytes: writing 0xAB at offset 1 of 0x11223344 gives 0x1122AB44.
        value = (*dword & ~lane.mask) | (value << lane.shift & lane.mask);
    }
    // The read above used up its opening, so the address has to be set again before the data is
    // written.
    if (nrvnet_openWindow(adapter, address))
        nrvnet_writeControl(adapter, value);
}

// Interrupt vectors and their handlers.
#pragma once

#include "vmk/pci.h"

// A valid cookie fits in 32 bits.
using vmk_IntrCookie = uint64_t;
inline constexpr vmk_IntrCookie VMK_INVALID_INTRCOOKIE = UINT64_MAX;

enum vmk_PCIInterruptType : uint32_t { VMK_PCI_INTERRUPT_TYPE_LEGACY = 1, VMK_PCI_INTERRUPT_TYPE_MSIX = 2 };

// Cookie i stands for the function's vector i. A function holds one allocation at a time.
VMK_API vmk_Status vmk_PCIAllocIntrCookie(vmk_PCIDevice device, vmk_PCIInterruptType type, uint32_t requested,
                                          uint32_t required, vmk_IntrCookie* cookies, uint32_t* granted);
// Frees all the function's cookies, none of which may still be registered.
VMK_API void vmk_PCIFreeIntrCookie(vmk_PCIDevice device);

inline constexpr uint32_t VMK_INTR_ATTRS_ENTROPY_SOURCE = 1;

// Both routines run in interrupt context: first the acknowledge routine, then, when that gave VMK_OK, the handler.
struct vmk_IntrProps {
    vmk_Device device;
    vmk_Name name;
    vmk_Status (*acknowledgeInterrupt)(void* handlerData);
    void (*handler)(void* handlerData);
    void* handlerData;
    uint32_t attrs;
};

// A vector starts disabled. An interrupt raised while it is disabled waits until it is enabled.
VMK_API vmk_Status vmk_IntrRegister(vmk_IntrCookie cookie, const vmk_IntrProps* properties);
VMK_API vmk_Status vmk_IntrUnregister(vmk_IntrCookie cookie, void* handlerData);
VMK_API vmk_Status vmk_IntrEnable(vmk_IntrCookie cookie);
VMK_API void vmk_IntrDisable(vmk_IntrCookie cookie);
// Waits for a handler that is running.
VMK_API void vmk_IntrSync(vmk_IntrCookie cookie);

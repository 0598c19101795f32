// The kinds of thing that a driver acquires from the kernel, and must give back.
#pragma once

namespace kernel {

enum class Resource {
    world,
    netpoll,
    memory_pool,
    page_range,
    kernel_mapping,
    heap,
    heap_block,
    log_component,
    lock_domain,
    spinlock,
    semaphore,
    hash_table,
    driver,
    logical_device,
    bus_type,
    bus_address,
    bar_mapping,
    enabled_vfs,
    registered_vf,
    sg_handle,
    sg_array,
    dma_engine,
    dma_mapping,
    interrupt_vectors,
    interrupt_handler,
    packet,
    management_interface,
};

inline constexpr unsigned resource_kinds = static_cast<unsigned>(Resource::management_interface) + 1;

} // namespace kernel

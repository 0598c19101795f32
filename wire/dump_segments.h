// The segments of a register dump, and the port through which a dump program reads the controller's memories.
#pragma once

#include <cstdint>

// The number of a segment that shows a memory is also the number of that memory at the port. A few numbers mean
// different things on different chips.
enum class DumpSegment : uint16_t {
    pci_cfg = 0x0D,
    vital_registers = 0x0E,
    cause_ue = 0x10,
    csr = 0x20,
    ctx = 0x24,
    cev = 0x26,
    dt = 0x28,

    // The embedded processors: data memory, instruction memory and counters.
    ep_lltxulp_dram = 0x38,
    ep_lltxulp_iram = 0x39,
    ep_lltxulp_stats = 0x3A,
    ep_tpost_dram = 0x40,
    ep_tpost_iram = 0x41,
    ep_tpost_stats = 0x42,
    ep_tpre_dram = 0x48,
    ep_tpre_iram = 0x49,
    ep_tpre_stats = 0x4A,
    ep_rxulp0_dram = 0x50,
    ep_rxulp0_iram = 0x51,
    ep_rxulp0_stats = 0x52,
    ep_rxulp1_dram = 0x58,
    ep_rxulp1_iram = 0x59,
    ep_rxulp1_stats = 0x5A,
    ep_txulp0_dram = 0x60,
    ep_txulp0_iram = 0x61,
    ep_txulp0_stats = 0x62,
    txulp0_consel_states = 0x63,
    ep_txulp1_dram = 0x68,
    ep_txulp1_iram = 0x69,
    ep_txulp1_stats = 0x6A,
    txulp1_consel_states = 0x6B,

    uc_stats = 0x70,
    second_uc_stats = 0x71, // Tidewell 2
    ptc_stats = 0x71,
    txp_stats = 0x72,
    rxf_stats = 0x73,
    ndma_status = 0x80,
    rdma_status = 0x81,
    wdma_status = 0x82,
    second_ep_tpost_dram = 0x88, // Tidewell 2
    rxf_tables = 0x88,
    txpb_buffers = 0x8A,
    pqs = 0x8C,
    pq2s = 0x8E,
    pmem_buffs = 0x90,
    txp_txds = 0xB0,
    txp_counts = 0xB2,
    lltxp_ldma_vq = 0xB4,
    wcon_ram = 0xC0,
    uc_tag_ram = 0xC4,
    qos_settings = 0xC8, // Tidewell 3
    qos = 0xC8,
    rcon_lltxd_sge_pfrag = 0xCC,
    loceth = 0xE0,
    ptctags = 0xE2,
    erxdata = 0xE4,
    ddr = 0x100,
    read_flash = 0x120,
    eeprom = 0x130,
    arm_sysreg = 0x140,
    ddrregs = 0x142,
    netc_ram = 0x150,

    // These show nothing of the controller. They prove the way from the interpreter to the file.
    audit_delaytime = 0xD0,
    audit_liveonly = 0xD1,
    audit_deadonly = 0xD2,
    audit_data = 0xD3,
    audit_oddlength = 0xD4,
    audit_instances = 0xD6,
    audit_smallwrites = 0xD7,
    audit_pcisizes = 0xD8,
    audit_variables = 0xD9,
    audit_longcode = 0xDA,
    audit_nodata = 0xDB,
    audit_badstatus = 0xDC,
    audit_lengthsstatuses = 0xDD,
};

// Registers of the CSR space. They need no firmware, so they work also after an unrecoverable error.
namespace memory_port {

inline constexpr uint32_t select = 0x1F000;   // a DumpSegment
inline constexpr uint32_t instance = 0x1F004; // for a memory of which the chip has several
inline constexpr uint32_t size = 0x1F008;     // read only: the bytes of the selected memory that the board has fitted
inline constexpr uint32_t address = 0x1F00C;
inline constexpr uint32_t data = 0x1F010; // read only: the word at `address`, which then moves on to the next

} // namespace memory_port

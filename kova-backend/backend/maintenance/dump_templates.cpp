#include "kova-backend/backend/maintenance/dump_templates.h"

#include "kova-backend/backend/maintenance/dump_programs.h"
#include "wire/registers.h"

#include <initializer_list>

namespace {

using cdbc::image_of;
using cdbc::Space;
using enum DumpSegment;

constexpr uint32_t KiB = 1 << 10;
constexpr uint32_t MiB = 1 << 20;

constexpr uint32_t dram_size = 8 * KiB;
constexpr uint32_t iram_size = 16 * KiB;
constexpr uint32_t counters_size = 256;
constexpr uint32_t queue_size = 128;
constexpr uint32_t eeprom_size = 1 * KiB;

// Reading most blocks disturbs a running chip, so only counters and states go into a live dump.
enum Use : uint8_t { never = 0, dead = 0x1, live = 0x2, compressed = 0x4 };

struct Row {
    DumpSegment id;
    std::span<const uint32_t> program;
    uint32_t length;
    int use = dead;
    uint32_t max_instance = 0;
    uint32_t offset = 0;
};

template <DumpSegment id>
constexpr Row memory(uint32_t length, int use = dead, uint32_t max_instance = 0)
{
    return {id, image_of<cdbc::read_memory<id>>, length, use, max_instance};
}

template <Space space>
constexpr Row registers(DumpSegment id, uint32_t first, uint32_t length)
{
    return {.id = id, .program = image_of<cdbc::read_registers<space>>, .length = length, .offset = first};
}

constexpr Row every_chip_rows[] = {
    registers<Space::pci_config>(pci_cfg, 0, pci_config::size),
    registers<Space::csr>(vital_registers, 0x80, 0x100),
    registers<Space::pci_config>(cause_ue, pci_config::ue_status_low, 4 * sizeof(uint32_t)),
    registers<Space::csr>(DumpSegment::csr, 0, 16 * KiB),
    memory<ctx>(1 * MiB, dead | compressed),
    memory<cev>(8 * KiB),
    memory<dt>(4 * KiB),
    memory<ep_tpost_dram>(dram_size),
    memory<ep_tpost_iram>(iram_size),
    memory<ep_tpost_stats>(counters_size),
    memory<ep_tpre_dram>(dram_size),
    memory<ep_tpre_iram>(iram_size),
    memory<ep_tpre_stats>(counters_size),
    memory<ep_rxulp0_dram>(dram_size),
    memory<ep_rxulp0_iram>(iram_size),
    memory<ep_rxulp0_stats>(counters_size),
    memory<ep_rxulp1_dram>(dram_size),
    memory<ep_rxulp1_iram>(iram_size),
    memory<ep_rxulp1_stats>(counters_size),
    memory<ep_txulp0_dram>(dram_size),
    memory<ep_txulp0_iram>(iram_size),
    memory<ep_txulp0_stats>(counters_size),
    memory<ep_txulp1_dram>(dram_size),
    memory<ep_txulp1_iram>(iram_size),
    memory<ep_txulp1_stats>(counters_size),
    memory<uc_stats>(counters_size, dead | live),
    memory<txp_stats>(counters_size, dead | live),
    memory<rxf_stats>(counters_size, dead | live),
    memory<txpb_buffers>(16 * KiB),
    memory<txp_txds>(4 * KiB),
};

constexpr Row tidewell2_rows[] = {
    memory<second_uc_stats>(counters_size, dead | live),
    memory<second_ep_tpost_dram>(1 * KiB, dead, 13),
    memory<pqs>(queue_size, dead, 44),
    memory<ddr>(32 * MiB, dead | compressed),
    memory<read_flash>(8 * MiB, dead | compressed),
    memory<eeprom>(eeprom_size),
};

// Tidewell 3 and Orvale.
constexpr Row later_chip_rows[] = {
    memory<ptc_stats>(counters_size, dead | live),
    memory<ndma_status>(counters_size, dead | live),
    memory<rdma_status>(counters_size, dead | live),
    memory<wdma_status>(counters_size, dead | live),
    memory<rxf_tables>(8 * KiB),
    memory<pq2s>(queue_size, dead, 15),
    memory<read_flash>(16 * MiB, dead | compressed),
};

constexpr Row tidewell3_rows[] = {
    memory<pqs>(queue_size, dead, 27),
    memory<qos_settings>(1 * KiB),
    memory<ddr>(64 * MiB, dead | compressed),
    memory<eeprom>(eeprom_size),
};

constexpr Row orvale_rows[] = {
    memory<ep_lltxulp_dram>(dram_size),
    memory<ep_lltxulp_iram>(iram_size),
    memory<ep_lltxulp_stats>(counters_size),
    memory<txulp0_consel_states>(1 * KiB, never),
    memory<txulp1_consel_states>(1 * KiB, never),
    memory<pqs>(queue_size, dead, 32),
    memory<pmem_buffs>(512 * KiB, dead | compressed),
    memory<txp_counts>(counters_size),
    memory<lltxp_ldma_vq>(2 * KiB),
    memory<wcon_ram>(4 * KiB),
    memory<uc_tag_ram>(32 * KiB, dead | compressed),
    memory<qos>(1 * KiB),
    memory<rcon_lltxd_sge_pfrag>(4 * KiB),
    memory<loceth>(1 * KiB),
    memory<ptctags>(2 * KiB),
    memory<erxdata>(4 * KiB),
    memory<ddr>(128 * MiB, dead | compressed),
    memory<eeprom>(eeprom_size, dead | compressed),
    memory<arm_sysreg>(512),
    memory<ddrregs>(1 * KiB),
    memory<netc_ram>(256 * KiB, compressed),
};

constexpr Row audit_rows[] = {
    {audit_delaytime, image_of<cdbc::take_time>, 4, dead | live},
    {audit_liveonly, image_of<cdbc::count_offsets>, 16, live},
    {audit_deadonly, image_of<cdbc::count_offsets>, 16, dead},
    {audit_data, image_of<cdbc::count_offsets>, 1 * MiB, dead | live},
    {audit_oddlength, image_of<cdbc::count_offsets>, 0x1003, dead | live},
    {audit_instances, image_of<cdbc::name_instance>, 4, dead | live, 4095},
    {audit_smallwrites, image_of<cdbc::count_bytes>, 256, dead | live},
    {audit_pcisizes, image_of<cdbc::read_config_narrowly>, 64, dead},
    {audit_variables, image_of<cdbc::use_variables>, 16, dead | live},
    {audit_longcode, image_of<cdbc::run_long_code>, 16, dead | live},
    {audit_nodata, image_of<cdbc::dump_nothing>, 0, dead | live},
    {audit_badstatus, image_of<cdbc::report_bad_status>, 0, dead | live},
    {audit_lengthsstatuses, image_of<cdbc::vary_length_and_status>, 16, dead | live, 4},
};

// Puts each row at the index of its segment.
template <size_t Size>
constexpr std::array<DUMP_TEMPLATE, Size> laid_out(uint8_t ver_hi, std::initializer_list<std::span<const Row>> lists)
{
    std::array<DUMP_TEMPLATE, Size> segments{};
    for (const std::span<const Row> rows : lists)
        for (const Row& row : rows)
            segments[static_cast<size_t>(row.id)] = {.ver_hi = ver_hi,
                                                     .dead_mode = (row.use & dead) != 0,
                                                     .live_mode = (row.use & live) != 0,
                                                     .compress = (row.use & compressed) != 0,
                                                     .max_instance = row.max_instance,
                                                     .offset = row.offset,
                                                     .length = row.length,
                                                     .bc_length = static_cast<uint32_t>(row.program.size()),
                                                     .pbyte_code = row.program.data()};
    return segments;
}

constexpr uint8_t chip_version = 1;
constexpr uint8_t audit_version = 0;

constexpr auto tidewell2_segments = laid_out<306>(chip_version, {every_chip_rows, tidewell2_rows});
constexpr auto tidewell3_segments = laid_out<306>(chip_version, {every_chip_rows, later_chip_rows, tidewell3_rows});
constexpr auto orvale_segments = laid_out<338>(chip_version, {every_chip_rows, later_chip_rows, orvale_rows});
constexpr auto audit_segments = laid_out<223>(audit_version, {audit_rows});

// Two rows with one number would hide each other.
constexpr size_t programs_in(DumpTemplate segments)
{
    return std::ranges::count_if(segments, [](const DUMP_TEMPLATE& row) { return row.bc_length != 0; });
}
static_assert(programs_in(tidewell2_segments) == 36 && programs_in(tidewell3_segments) == 41 &&
              programs_in(orvale_segments) == 58 && programs_in(audit_segments) == 13);

} // namespace

constexpr DumpTemplate tw2_template = tidewell2_segments;
constexpr DumpTemplate tw3_template = tidewell3_segments;
constexpr DumpTemplate ovk_template = orvale_segments;
constexpr DumpTemplate test_template = audit_segments;

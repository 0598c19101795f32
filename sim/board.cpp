/*
 * Builds descriptions of simulated network adapters, from a fixed table of models to the PCI
 * functions each board shows. A board starts from its chip's row, and the methods that vary it
 * return a changed copy, so calls can be chained and the original stays as it was. Whatever alters
 * the ports or protocols lays the functions out anew, which renumbers them. PCI names and MAC
 * addresses derive from the bus and the function's number, so they are to be asked for after the
 * last such change.
 */
#include "sim/board.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

struct Model {
    ChipKind chip;
    const char* name;
    const char* number;
    const char* firmware_version;
    uint8_t asic_generation;
    uint8_t asic_revision;
    uint16_t nic_device_id;
    uint16_t iscsi_device_id;
};

// A chip without a row here makes both board() and name_of() throw.
constexpr Model models[] = {
    {ChipKind::tidewell2, "tidewell2", "VXm2100", "4.9.416.2", 0, 0x02, PCI_DEVICE_TIDEWELL2_NIC,
     PCI_DEVICE_TIDEWELL2_ISCSI},
    {ChipKind::tidewell3, "tidewell3", "VXm3100", "11.2.1153.23", 3, 0x02, PCI_DEVICE_TIDEWELL3_NIC,
     PCI_DEVICE_TIDEWELL3_ISCSI},
    {ChipKind::korrin, "korrin", "VXm4100", "11.2.210.33", 11, 0x10, PCI_DEVICE_KORRIN_NIC, PCI_DEVICE_KORRIN_ISCSI},
    {ChipKind::orvale, "orvale", "VXm5100", "11.4.1186.4", 4, 0x10, PCI_DEVICE_ORVALE_NIC, PCI_DEVICE_ORVALE_ISCSI},
};

const Model& model_of(ChipKind chip)
{
    const auto* found = std::ranges::find(models, chip, &Model::chip);
    if (found == std::end(models))
        throw std::invalid_argument("no board carries this chip");
    return *found;
}

// Numbers the functions: first a NIC function for each port, then an iSCSI function for each.
Board laid_out(Board board, bool nic, bool iscsi)
{
    // The old functions go first, since the number of each new one is the count of those before
    // it. With two ports and both protocols, 0 and 1 are NIC on ports 0 and 1, and 2 and 3 are
    // iSCSI on the same ports.
    board.functions.clear();
    for (const Protocol protocol : {Protocol::nic, Protocol::iscsi})
        if (protocol == Protocol::nic ? nic : iscsi)
            for (uint8_t port = 0; port < board.ports; ++port)
                board.functions.push_back({static_cast<uint8_t>(board.functions.size()), port, protocol});
    return board;
}

} // namespace

Board board(ChipKind chip)
{
    const Model& model = model_of(chip);
    // Fields not named here, the port count among them, keep the defaults of Board, and the layout
    // relies on that count.
    return laid_out({.chip = chip,
                     .model = model.number,
                     .description = std::string("Veltrix ") + model.number + " 10GbE Converged Network Adapter",
                     .firmware_version = model.firmware_version,
                     .asic_generation = model.asic_generation,
                     .asic_revision = model.asic_revision,
                     .nic_device_id = model.nic_device_id,
                     .iscsi_device_id = model.iscsi_device_id},
                    true, true);
}

std::string_view name_of(ChipKind chip)
{
    return model_of(chip).name;
}

Board Board::with_ports(uint8_t count) const
{
    Board changed = *this;
    changed.ports = count;
    // The protocols are read from the present functions, so a NIC-only board stays one. A board
    // set to 0 ports has no functions left, and giving it ports again brings none back.
    return laid_out(changed, has(Protocol::nic), has(Protocol::iscsi));
}

Board Board::nic_only() const
{
    return laid_out(*this, true, false);
}

Board Board::iscsi_only() const
{
    // iSCSI functions now start at 0, where on a full board of two ports they start at 2.
    return laid_out(*this, false, true);
}

Board Board::with_vfs(uint16_t count) const
{
    Board changed = *this;
    changed.max_vfs = count;
    return changed;
}

Board Board::with_subsystem(uint16_t id) const
{
    Board changed = *this;
    changed.subsystem_id = id;
    return changed;
}

Board Board::without_profiles() const
{
    Board changed = *this;
    changed.knows_profiles = false;
    return changed;
}

bool Board::has(Protocol protocol) const
{
    return std::ranges::count(functions, protocol, &FunctionPlan::protocol) > 0;
}

const FunctionPlan* Board::find_function(unsigned number) const
{
    const auto found = std::ranges::find(functions, number, &FunctionPlan::number);
    // The pointer leads into this board's own list, so it must not outlive the board, nor be taken
    // from a temporary one.
    return found == functions.end() ? nullptr : &*found;
}

std::string Board::serial_number() const
{
    char text[16];
    // The bus is decimal here but hexadecimal in the PCI name: bus 26 gives NV26000026 and, for
    // function 2, 0000:1a:00.2.
    std::snprintf(text, sizeof text, "NV2600%04u", bus);
    return text;
}

std::string Board::pci_name(const FunctionPlan& function) const
{
    char text[16];
    std::snprintf(text, sizeof text, "0000:%02x:00.%x", bus, function.number);
    return text;
}

uint16_t Board::device_id(const FunctionPlan& function) const
{
    return function.protocol == Protocol::nic ? nic_device_id : iscsi_device_id;
}

Mac Board::factory_mac(const FunctionPlan& function) const
{
    // The last byte follows the number, not the port: function 2 ends in 0x12, and the same iSCSI
    // port renumbered to 0 ends in 0x10.
    return {0x02, 0x4e, 0x56, bus, 0x00, static_cast<uint8_t>(0x10 + function.number)};
}

} // namespace sim

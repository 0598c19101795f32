/*
 * Turns the host's accesses to configuration space, BARs and doorbells into actions of one
 * simulated function. An access takes the firmware's lock, has no effect while the function is off
 * the bus, and is otherwise routed by its BAR or offset. Doorbells go on to the command channel,
 * the receiver, the transmitter or the signals, which share one core and its halted flag. A port
 * error sets that flag and a port reset clears it. Soft resets and unrecoverable errors pass
 * through the chip, which calls back into each function's part.
 */
#include "sim/chip/nic_function.h"

#include "platform/kernel/pci_header.h"
#include "sim/chip/chip.h"
#include "sim/firmware/domains.h"
#include "sim/firmware/driver_sessions.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/objects.h"
#include "sim/firmware/profiles.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

constexpr unsigned dword = sizeof(uint32_t);
constexpr uint32_t control_bar_size = 0x20000;
constexpr uint32_t doorbell_bar_size = 0x20000;
constexpr unsigned msix_table_size = 64;
constexpr auto dump_time = 40ms;

constexpr uint32_t mask_of(unsigned width)
{
    // A full dword needs its own case, because shifting a 32-bit value by 32 is undefined. Width 2
    // gives 0xffff.
    return width >= dword ? ~0u : (1u << 8 * width) - 1;
}

constexpr uint32_t dword_at(uint32_t offset)
{
    return offset - offset % dword;
}

// The bytes of a register that a narrow access at `offset` reads.
constexpr uint32_t part_of(uint32_t value, uint32_t offset, unsigned width)
{
    // One byte read at offset 0x6 from a dword of 0xaabbccdd is shifted down by 16 and gives 0xbb.
    return value >> 8 * (offset % dword) & mask_of(width);
}

constexpr uint32_t with_part(uint32_t value, uint32_t offset, unsigned width, uint32_t part)
{
    const unsigned shift = 8 * (offset % dword);
    // Bytes outside the access keep their value: writing the byte 0x11 at offset 1 into 0xaabbccdd
    // gives 0xaabb11dd.
    return (value & ~(mask_of(width) << shift)) | (part & mask_of(width)) << shift;
}

bool is_read_only(uint32_t config_offset)
{
    using namespace kernel::pci_header;
    constexpr uint32_t registers[] = {vendor_id,
                                      revision,
                                      subsystem_vendor_id,
                                      pci_config::vhi_interface,
                                      pci_config::asic_id,
                                      pci_config::ue_status_low,
                                      pci_config::ue_status_high};
    // The test goes by dword, so a narrow write into the middle of a listed register is refused as
    // well.
    return std::ranges::count(registers, dword_at(config_offset)) > 0;
}

} // namespace

NicFunction::NicFunction(Chip& chip, kernel::Clock& clock, Firmware& firmware, const FunctionPlan& plan, Wire& wire)
    : chip_(chip),
      core_{*this, clock, firmware, plan, firmware.topic<Queues>().of(plan.number), faults},
      config_(firmware.topic<ConfigSpaces>().of(plan.number)),
      transmitter_(core_, signals_, wire)
{
    // Connecting comes last, when all blocks are built, because the firmware can then call in
    // through FunctionHardware, for instance to post an event.
    firmware.topic<Hardware>().connect(plan.number, *this);
}

NicFunction::~NicFunction()
{
    core_.firmware.topic<Hardware>().disconnect(core_.plan.number);
}

void NicFunction::hold_transmit_completions(bool hold)
{
    const auto held = core_.firmware.lock();
    transmitter_.hold_completions(hold);
}

TxHeaderWrb NicFunction::last_transmit_header() const
{
    const auto held = core_.firmware.lock();
    return transmitter_.last_header();
}

void NicFunction::raise_port_error(uint32_t error1, uint32_t error2, bool reset_needed)
{
    const auto held = core_.firmware.lock();
    // Nothing is signalled to the driver here. It finds the error by reading the port registers,
    // while the halted flag already stops its doorbells and incoming frames.
    port_error_ = {korrin::port_status_error | (reset_needed ? korrin::port_status_reset_needed : 0), error1, error2};
    core_.halted = true;
}

vmk_PCIDeviceAddr NicFunction::address() const
{
    return {.seg = 0, .bus = core_.firmware.board().bus, .dev = 0, .fn = core_.plan.number};
}

unsigned NicFunction::msix_vectors() const
{
    return msix_table_size;
}

unsigned NicFunction::enable_vfs(unsigned wanted)
{
    const auto held = core_.firmware.lock();
    const FunctionResources& resources = core_.firmware.topic<Profiles>().of(core_.plan.number);
    // The answer may be lower than the wish: 32 wanted with 16 provided for gives 16, and a
    // profile with SR-IOV off gives 0.
    const auto count =
        uint16_t(resources.pcie.sriov_state ? std::min<unsigned>(wanted, resources.vfs_provided_for) : 0);
    core_.firmware.topic<Domains>().set_vf_count(core_.plan.number, count);
    return count;
}

void NicFunction::disable_vfs()
{
    // The lock is taken inside the call, and a wish of zero passes the same path as any other
    // count.
    enable_vfs(0);
}

NicFunction::Space NicFunction::space_of(unsigned bar) const
{
    if (core_.is_korrin())
        return bar == bar_doorbell_korrin ? Space::doorbell : Space::none;
    if (bar == (core_.firmware.chip() == ChipKind::tidewell2 ? bar_config_tidewell2 : bar_config))
        return Space::config;
    return bar == bar_csr ? Space::control : bar == bar_doorbell ? Space::doorbell : Space::none;
}

uint32_t NicFunction::bar_size(unsigned bar) const
{
    // Indexed by Space, so the sizes must stay in the order of that enumeration. A BAR that the
    // chip lacks has size 0.
    constexpr uint32_t by_space[] = {0, pci_config::size, control_bar_size, doorbell_bar_size};
    return by_space[size_t(space_of(bar))];
}

uint32_t NicFunction::read_bar(unsigned bar, uint32_t offset, unsigned width)
{
    const auto held = core_.firmware.lock();
    if (faults.off_the_bus)
        return mask_of(width);

    switch (space_of(bar)) {
    case Space::config:
        return config_.read(offset, width);
    case Space::control:
        return part_of(read_control(dword_at(offset)), offset, width);
    default:
        return part_of(read_doorbell(dword_at(offset)), offset, width);
    }
}

void NicFunction::write_bar(unsigned bar, uint32_t offset, unsigned width, uint32_t value)
{
    const auto held = core_.firmware.lock();
    if (faults.off_the_bus)
        return;

    switch (space_of(bar)) {
    case Space::config:
        return store_config(offset, width, value);
    case Space::control:
        // The chip takes whole dwords, so a narrow write is first merged into what the register
        // now reads.
        return chip_.write_control(dword_at(offset), with_part(read_control(dword_at(offset)), offset, width, value));
    default:
        if (width == dword) // a doorbell takes no narrower write
            write_doorbell(offset, value);
    }
}

bool NicFunction::has_window() const
{
    return core_.firmware.board().asic_generation == pci_config::membar_window_asic_generation;
}

uint32_t NicFunction::read_config(unsigned offset, unsigned width)
{
    const auto held = core_.firmware.lock();
    if (faults.off_the_bus)
        return mask_of(width);
    // The exchange closes the window as it is used. A second read without a new address returns
    // the window register itself.
    if (offset == pci_config::membar_control && window_address_)
        return read_control(*std::exchange(window_address_, std::nullopt)) & mask_of(width);
    return config_.read(offset, width);
}

void NicFunction::write_config(unsigned offset, unsigned width, uint32_t value)
{
    const auto held = core_.firmware.lock();
    if (faults.off_the_bus)
        return;

    if (offset == pci_config::membar_control && width == dword && has_window()) {
        // An open window is tested first, so that data which happens to look like an opening
        // command is still written as data to the stored address.
        if (window_address_)
            return chip_.write_control(*std::exchange(window_address_, std::nullopt), value);
        // All bits of the opening mask must be set. The address is kept aside and cut from the
        // value, so the stored register holds only the bits that outlast the opening.
        if ((value & pci_config::membar_window_open) == pci_config::membar_window_open) {
            window_address_ = value & pci_config::membar_window_address;
            value &= pci_config::membar_window_kept;
        }
    }
    store_config(offset, width, value);
}

// The two bits that start something clear themselves.
void NicFunction::store_config(uint32_t offset, unsigned width, uint32_t value)
{
    if (is_read_only(offset))
        return;
    // The value must be stored before the steps below, which read the configuration space back to
    // see what changed.
    config_.write(offset, value, width);

    // This register holds the host interrupt bit. Turning it on has to raise what armed event
    // queues kept back in the meantime.
    if (dword_at(offset) == pci_config::membar_control)
        signals_.host_interrupt_changed();
    if (dword_at(offset) != pci_config::soft_reset || core_.is_korrin())
        return;

    // Both start bits are read before the register is cleared, or neither would ever take effect.
    const bool reset = config_.read(pci_config::soft_reset) & pci_config::soft_reset_start;
    const bool ue = config_.read(pci_config::inject_ue, sizeof(uint8_t)) & pci_config::inject_ue_start;
    config_.write(pci_config::soft_reset, 0);
    // A write that sets both bits injects the error first and resets second.
    if (ue && core_.firmware.chip() == ChipKind::orvale)
        chip_.take_injected_ue();
    if (reset && core_.plan.number != 0)
        core_.misuse("a function other than 0 reset the chip", value);
    if (reset)
        chip_.soft_reset();
}

uint32_t NicFunction::read_control(uint32_t offset) const
{
    // The fault overrides only what is read; the chip's own POST stage is left alone.
    return offset == csr::post_stage && faults.post_stage ? *faults.post_stage : chip_.read_control(offset);
}

uint32_t NicFunction::read_doorbell(uint32_t offset) const
{
    if (offset == doorbell::mailbox)
        return commands_.mailbox_ready() ? doorbell::mailbox_ready : 0;
    if (!core_.is_korrin())
        return 0;

    switch (offset) {
    case korrin::port_status:
        return port_error_.status | (faults.port_never_ready ? 0 : korrin::port_status_ready);
    case korrin::port_error1:
        return port_error_.error1;
    case korrin::port_error2:
        return port_error_.error2;
    case korrin::device_control:
        // No timer runs for a dump. Busy is worked out at each read: a dump started at 100 ms
        // reads busy at 139 ms and done at 140 ms.
        return dump_end_ && (faults.dump_never_ends || core_.clock.now() < *dump_end_) ? korrin::device_control_busy
                                                                                       : 0;
    default:
        return 0;
    }
}

void NicFunction::write_doorbell(uint32_t offset, uint32_t value)
{
    // Korrin's two control registers come before the test for a halt, because the port reset is
    // what ends a halt. With the order turned round, a halted function would ignore its own reset.
    if (core_.is_korrin() && offset == korrin::port_control) {
        if (value & korrin::port_control_reset)
            reset_port();
    } else if (core_.is_korrin() && offset == korrin::device_control) {
        if (value == korrin::device_control_dump)
            start_dump();
    } else if (core_.halted) {
        return;
    } else if (offset == doorbell::mailbox) {
        // The mailbox works without an open session, whereas the queue doorbells below are dropped
        // until there is one.
        commands_.ring_mailbox(value);
    } else if (core_.firmware.topic<DriverSessions>().of(core_.plan.number).open) {
        // After another function's soft reset, a driver cannot know yet that its queues are gone.
        ring_queue_doorbell(offset, value);
    }
}

void NicFunction::ring_queue_doorbell(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case doorbell::cq:
        return signals_.ring(value);
    case doorbell::rxq:
        return receiver_.ring(value);
    case doorbell::mcc:
        return commands_.ring_queue(value);
    default:
        // The transmitter gets every offset not named above, and the offset with it, to sort out
        // itself.
        return transmitter_.ring(offset, value);
    }
}

void NicFunction::reset_port()
{
    // The session and the commands are reset even when the fault lets the error survive. The
    // function then stays halted, and the port registers still show the error.
    core_.firmware.topic<DriverSessions>().reset_function(core_.plan.number);
    commands_.reset();
    if (faults.port_error_survives_reset)
        return;
    port_error_ = {};
    core_.halted = false;
}

void NicFunction::start_dump()
{
    core_.firmware.topic<Objects>().take_dump();
    dump_end_ = core_.clock.now() + dump_time;
}

void NicFunction::show_ue(uint32_t low, uint32_t high)
{
    // Writes straight to the configuration space, since store_config refuses these registers as
    // read-only to the host. Earlier error bits stay set beside the new ones.
    config_.write(pci_config::ue_status_low, config_.read(pci_config::ue_status_low) | low);
    config_.write(pci_config::ue_status_high, config_.read(pci_config::ue_status_high) | high);
}

bool NicFunction::shows_ue() const
{
    // Masked bits do not count: a status of 0x6 under a mask of 0x2 still shows an error through
    // bit 0x4, but a status of 0x2 shows none.
    return (config_.read(pci_config::ue_status_low) & ~config_.read(pci_config::ue_mask_low)) != 0 ||
           (config_.read(pci_config::ue_status_high) & ~config_.read(pci_config::ue_mask_high)) != 0;
}

void NicFunction::soft_reset()
{
    // With the session closed, write_doorbell drops queue doorbells until a driver opens a new
    // one, so a late doorbell cannot reach a queue that is gone.
    core_.firmware.topic<DriverSessions>().close(core_.plan.number);
    core_.firmware.topic<Interfaces>().drop_all(core_.plan.number);
    // Clearing the window's register also turns the host interrupt off on chips that have that
    // bit, until the driver sets it again.
    for (const uint32_t cleared : {pci_config::ue_status_low, pci_config::ue_status_high, pci_config::membar_control})
        config_.write(cleared, 0);
    commands_.reset();
    // A window left open would take the first access after the reset for its data.
    window_address_.reset();
}

void NicFunction::power_cycle()
{
    // Beyond the soft reset's work, this forgets the port error and a running dump, both of which
    // a soft reset keeps.
    soft_reset();
    port_error_ = {};
    dump_end_.reset();
    chip_.finish_start();
}

} // namespace sim

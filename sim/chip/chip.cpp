#include "sim/chip/chip.h"

#include "platform/kernel/kernel.h"
#include "sim/firmware/pattern.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/statistics.h"

#include <stdexcept>

namespace sim {
namespace {

constexpr size_t max_frame_size = 9032 + 2 * vlan_tag_size;

constexpr uint32_t register_seed = 'R';
constexpr uint32_t post_stage_starting = 0x0001;
constexpr uint32_t post_verdict_fatal = 0xF000;

// The firmware keeps the chip as it is for the dump, and so does not offer to recover.
constexpr UnrecoverableError injected_ue{.recoverable = false, .code = 0x0D0};

} // namespace

Chip::Chip(kernel::Kernel& kernel, Firmware& firmware)
    : clock_(kernel.clock()), firmware_(firmware), wires_(firmware.board().ports)
{
    for (const FunctionPlan& plan : firmware.board().functions)
        if (plan.protocol == Protocol::nic)
            kernel.plug(functions_.emplace_back(*this, clock_, firmware, plan, wires_.at(plan.port)));
}

NicFunction& Chip::function(uint8_t number)
{
    for (NicFunction& candidate : functions_)
        if (candidate.plan().number == number)
            return candidate;
    throw std::out_of_range("the board has no such NIC function");
}

void Chip::receive(uint8_t port, const Frame& frame)
{
    const auto held = firmware_.lock();
    const auto count = [&](NicCounter counter) { firmware_.topic<Statistics>().counter(port, counter)++; };
    if (!firmware_.topic<Ports>().at(port).is_up())
        return;
    if (frame.size() < ethernet_header_size)
        return count(NicCounter::rx_dropped_runt);
    if (frame.size() > max_frame_size)
        return count(NicCounter::rx_frame_too_long);

    bool taken = false;
    for (NicFunction& function : functions_)
        if (function.plan().port == port)
            taken |= function.receiver_.offer(frame);
    if (!taken)
        count(NicCounter::rx_address_filtered);
}

std::vector<Frame> Chip::take_sent(uint8_t port)
{
    const auto held = firmware_.lock();
    return std::exchange(wires_.at(port).sent, {});
}

std::vector<Frame> Chip::take_sent_to_management(uint8_t port)
{
    const auto held = firmware_.lock();
    return std::exchange(wires_.at(port).sent_to_management, {});
}

void Chip::set_recording(bool on)
{
    const auto held = firmware_.lock();
    for (Wire& wire : wires_)
        wire.recording = on;
}

void Chip::raise_ue(const UnrecoverableError& error)
{
    const auto held = firmware_.lock();
    if (firmware_.chip() == ChipKind::korrin)
        throw std::logic_error("Korrin has port errors in place of UEs");

    for (NicFunction& function : functions_)
        function.show_ue(error.status_low, error.status_high);
    if (std::ranges::none_of(functions_, &NicFunction::shows_ue))
        return;

    post_stage_ = (error.recoverable ? csr::post_verdict_recoverable : post_verdict_fatal) |
                  (error.code & csr::post_error_code_mask);
    restart_time_ = error.restart_time;
    halt(true);
}

void Chip::take_injected_ue()
{
    injected_ues_++;
    raise_ue(injected_ue);
}

unsigned Chip::injected_ues() const
{
    const auto held = firmware_.lock();
    return injected_ues_;
}

unsigned Chip::soft_resets() const
{
    const auto held = firmware_.lock();
    return soft_resets_;
}

void Chip::soft_reset()
{
    halt(true);
    for (NicFunction& function : functions_)
        function.soft_reset();
    post_stage_ = post_stage_starting;

    clock_.after(restart_time_, [this, reset = ++soft_resets_] {
        const auto held = firmware_.lock();
        if (reset == soft_resets_ && post_stage_ == post_stage_starting)
            finish_start();
    });
}

void Chip::finish_start()
{
    written_registers_.clear();
    post_stage_ = csr::post_stage_ready;
    halt(false);
}

void Chip::halt(bool halted)
{
    for (NicFunction& function : functions_)
        function.core_.halted = halted;
}

uint32_t Chip::read_control(uint32_t offset)
{
    const auto held = firmware_.lock();
    if (offset == csr::post_stage)
        return post_stage_;
    if (Memories::has_register(offset))
        return memories_.read_register(offset);
    const auto written = written_registers_.find(offset);
    return written != written_registers_.end() ? written->second : pattern_word(register_seed, offset / sizeof offset);
}

void Chip::write_control(uint32_t offset, uint32_t value)
{
    const auto held = firmware_.lock();
    if (Memories::has_register(offset))
        return memories_.write_register(offset, value);
    written_registers_[offset] = value;
    if (firmware_.board().is_tidewell() && offset == csr::inject_ue_trigger && value == 0 &&
        read_control(csr::inject_ue_arm) == register_all_ones)
        take_injected_ue();
}

} // namespace sim

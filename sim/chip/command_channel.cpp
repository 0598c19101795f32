#include "sim/chip/command_channel.h"

#include "sim/firmware/driver_sessions.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// A driver waits this long for the mailbox, and may then free it. The firmware never answers later than that, and some
// time afterwards it takes commands again.
constexpr auto mailbox_answer_limit = 12s;
constexpr auto mailbox_give_up_time = 15s;

bool starts_with(const nrvnet_mccWrb& wrb, const MailboxPattern& pattern)
{
    return record_at<MailboxPattern>(bytes_of(wrb)) == pattern;
}

} // namespace

void CommandChannel::ring_mailbox(uint32_t value)
{
    if (mailbox_busy_)
        core_.misuse("the mailbox doorbell was rung while it was not ready", value);
    if (value & doorbell::mailbox_high_half) {
        mailbox_high_half_ = value;
        return;
    }
    if (!mailbox_high_half_)
        core_.misuse("the mailbox address came without its high half", value);

    const uint64_t address = doorbell::mailbox_address(*std::exchange(mailbox_high_half_, std::nullopt), value);
    Answer answer = execute_mailbox(address);
    const bool answered = !answer.outcome.silent && answer.outcome.delay <= mailbox_answer_limit;
    const auto delay = answered ? answer.outcome.delay : mailbox_give_up_time;

    mailbox_busy_ = true;
    after(delay, [this, address, answered, answer = std::move(answer), resets = resets_] {
        if (resets != resets_)
            return;
        if (answered && !core_.halted)
            core_.pci.dma_write(address + offsetof(Mailbox, completion), hand_over(answer));
        mailbox_busy_ = false;
    });
}

CommandChannel::Answer CommandChannel::execute_mailbox(uint64_t address)
{
    const auto wrb = core_.pci.dma_read<nrvnet_mccWrb>(address);
    DriverSessions& sessions = core_.firmware.topic<DriverSessions>();
    if (starts_with(wrb, firmware_init_pattern))
        sessions.of(core_.plan.number).open = true;
    else if (starts_with(wrb, firmware_clean_pattern))
        sessions.close(core_.plan.number);
    else
        return execute(wrb, address, Channel::mailbox);
    return {};
}

void CommandChannel::ring_queue(uint32_t value)
{
    const auto bell = std::bit_cast<doorbell::Wrbs>(value);
    for (uint32_t i = 0; i < bell.posted; i++) {
        // A command may destroy the queue that carried it.
        CommandQueue* commands = core_.queues.command.lookup(bell.id);
        if (!commands)
            core_.misuse("a doorbell names no command queue", value);
        if (++commands->in_flight > commands->ring.entries)
            core_.misuse("the command queue overran", value);

        const uint64_t serial = commands->serial;
        const uint64_t address = commands->ring.address_of(commands->ring.take_slot());
        Answer answer = execute(core_.pci.dma_read<nrvnet_mccWrb>(address), address, Channel::command_queue);
        const Outcome outcome = answer.outcome;
        if (!outcome.silent)
            after(outcome.delay, [this, serial, answer = std::move(answer)] { finish_queued(answer, serial); });
    }
}

void CommandChannel::finish_queued(const Answer& answer, uint64_t queue_serial)
{
    CommandQueue* commands = queue();
    if (!commands || commands->serial != queue_serial)
        return;
    commands->in_flight--;
    signals_.complete(commands->cq_id, hand_over(answer));
}

// Events leave room for a completion of every command that the queue can hold.
void CommandChannel::post_event(const nrvnet_mccCompl& event)
{
    const CommandQueue* commands = queue();
    if (commands && (commands->event_mask & event_mask(event.event_code())) &&
        signals_.room_in(commands->cq_id) > commands->ring.entries)
        signals_.complete(commands->cq_id, event);
}

void CommandChannel::reset()
{
    mailbox_high_half_.reset();
    mailbox_busy_ = false;
    resets_++;
}

CommandChannel::Answer CommandChannel::execute(const nrvnet_mccWrb& wrb, uint64_t wrb_address, Channel channel)
{
    const size_t room = wrb.embedded ? wrb_embedded_size : wrb.sge.length;
    if (wrb.sge_count != (wrb.embedded ? 0u : 1u) || wrb.payload_length < sizeof(IOCTL_HEADER) ||
        wrb.payload_length > room)
        core_.misuse("a WRB does not describe a whole command", wrb.payload_length);

    Answer answer{.address = wrb.embedded ? wrb_address + offsetof(nrvnet_mccWrb, command) : wrb.sge.address,
                  .envelope = Bytes(room),
                  .tag = wrb.tag};
    read(answer.address, answer.envelope);
    answer.outcome = core_.firmware.execute(core_.plan.number, channel, answer.envelope, this);
    return answer;
}

// Writes the answer over the request, and gives the completion that must follow it.
nrvnet_mccCompl CommandChannel::hand_over(const Answer& answer)
{
    if (!answer.envelope.empty())
        write(answer.address, answer.envelope);

    const Status status = answer.outcome.status;
    nrvnet_mccCompl completion{.command = {status.code, status.detail, answer.tag},
                               .flags = completion_valid | completion_completed};
    strike_once(core_.faults.command_completion, completion);
    return completion;
}

void CommandChannel::after(std::chrono::milliseconds delay, std::function<void()> action)
{
    if (delay == 0ms)
        return action();
    core_.clock.after(delay, [this, action = std::move(action)] {
        const auto held = core_.firmware.lock();
        action();
    });
}

// Null also while the function is halted.
CommandQueue* CommandChannel::queue()
{
    auto& queues = core_.queues.command;
    return queues.empty() || core_.halted ? nullptr : &queues.begin()->second;
}

void CommandChannel::read(uint64_t bus_address, std::span<uint8_t> out)
{
    core_.pci.dma_read(bus_address, out.data(), out.size());
}

void CommandChannel::write(uint64_t bus_address, std::span<const uint8_t> data)
{
    core_.pci.dma_write(bus_address, data.data(), data.size());
}

} // namespace sim

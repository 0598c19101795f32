/*
 * Runs the commands that the host sends to one simulated adapter. Topics register themselves
 * before any firmware exists, and each new firmware constructs them so that they can fill its
 * handler table. A command then passes through the injected faults, the guest check and the table,
 * and its answer overwrites the request in the same buffer. Handlers, faults and records share one
 * recursive lock, so a handler may call back into the firmware.
 */
#include "sim/firmware/firmware.h"

#include "sim/firmware/guest.h"

#include <stdexcept>

namespace sim {
namespace {

std::vector<void (*)(Firmware&)>& topic_makers()
{
    // A local static is built on first use. Registrations run during static initialization, whose
    // order across source files is not fixed, so a plain global might not exist yet.
    static std::vector<void (*)(Firmware&)> makers;
    return makers;
}

bool matches(const Fault& fault, const Command& command)
{
    // The predicate comes last, so it runs only for commands that meet the other conditions.
    return (!fault.opcode || *fault.opcode == opcode_of(command.header)) &&
           (!fault.version || *fault.version == command.header.version) &&
           (!fault.function || *fault.function == command.function.number) && (!fault.when || fault.when(command));
}

// Most of a large request is the room for its answer, which is not worth keeping.
Bytes without_trailing_zeros(std::span<const uint8_t> bytes)
{
    // The base of the reverse iterator lies just past the last nonzero byte: 5 0 7 0 0 is kept as
    // 5 0 7, and all zeros become an empty record.
    const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t byte) { return byte != 0; });
    return {bytes.begin(), last.base()};
}

void write_response_header(std::span<uint8_t> envelope, const Command& command, Status status)
{
    const IOCTL_RESPONSE_HEADER header{
        .opcode = command.header.opcode,
        .subsystem = command.header.subsystem,
        .domain = command.header.domain,
        .status = status.code,
        .additional_status = status.detail,
        .response_length = static_cast<uint32_t>(command.response_length),
        .actual_response_length = static_cast<uint32_t>(command.actual_response_length),
    };
    std::memcpy(envelope.data(), &header, sizeof header);
}

} // namespace

void register_topic(void (*create)(Firmware&))
{
    topic_makers().push_back(create);
}

Firmware::Firmware(Board board) : board_(std::move(board))
{
    // The order of registration does not matter, because a topic that asks for another in its
    // constructor gets it built first. Two constructors must not ask for each other, as neither
    // slot is filled until its constructor returns.
    for (const auto create : topic_makers())
        create(*this);
}

Firmware::~Firmware() = default;

void Firmware::handle(Opcode opcode, Handler handler, int version)
{
    const auto held = lock();
    // The map keeps the existing entry when the key is taken, so a duplicate shows up here instead
    // of silently replacing a handler.
    if (!handlers_.emplace(HandlerKey{opcode.subsystem, opcode.number, version}, std::move(handler)).second)
        throw std::logic_error("two firmware handlers for opcode " + std::to_string(opcode.number) + " of subsystem " +
                               std::to_string(static_cast<int>(opcode.subsystem)));
}

void Firmware::refuse(Opcode opcode, Status status, int version)
{
    handle(
        opcode, [status](Command&) { return status; }, version);
}

Outcome Firmware::execute(uint8_t function, Channel channel, std::span<uint8_t> envelope, HostMemory* memory)
{
    const auto held = lock();
    const FunctionPlan* issuer = board_.find_function(function);
    if (!issuer || envelope.size() < sizeof(IOCTL_HEADER))
        throw std::logic_error("a command without a header, or from a function that the board does not have");

    Command command{*issuer, channel, memory, record_at<IOCTL_REQUEST_HEADER>(envelope),
                    envelope.subspan(sizeof(IOCTL_HEADER))};
    // Copied before dispatch, because the handler writes its answer over these bytes.
    Bytes request = recording_ ? without_trailing_zeros(command.payload) : Bytes{};

    const Fault* struck = next_fault(command);
    // A copy, since a handler or tamper function may inject or clear faults and so invalidate a
    // pointer into the list.
    const Fault fault = struck ? *struck : Fault{};
    Outcome outcome{.delay = fault.delay, .silent = fault.silent};
    if (!fault.silent) {
        // An injected status takes the place of the handler, which then does not run. Tampering
        // comes before the header is written, so changed response lengths still reach the host.
        outcome.status = fault.status ? *fault.status : dispatch(command);
        if (fault.tamper)
            fault.tamper(command);
        write_response_header(envelope, command, outcome.status);
    }
    // A silent command counts as failed too, so topics drop half-finished work even though the
    // host gets no answer.
    if (outcome.silent || outcome.status != success)
        for (Topic* topic : topics_in_order_)
            topic->command_failed(opcode_of(command.header));
    if (recording_)
        received_.push_back({function, channel, command.header, std::move(request), outcome.status});
    return outcome;
}

// Finds the fault that strikes this command and uses up one of its strikes. With skip 1 and times
// 2, the first matching command passes, the next two are struck and later ones pass again. A
// skipped fault does not end the search, so a later one can still strike; a used-up fault stays in
// the list without effect.
const Fault* Firmware::next_fault(const Command& command)
{
    for (Fault& fault : faults_) {
        if (fault.times == 0 || !matches(fault, command))
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.times != Fault::always)
            --fault.times;
        ++faults_struck_;
        return &fault;
    }
    return nullptr;
}

Status Firmware::dispatch(Command& command)
{
    const IOCTL_REQUEST_HEADER& header = command.header;
    // A request may not claim more bytes than its buffer holds beyond the header.
    if (header.request_length > command.payload.size())
        return {FW_STATUS_INVALID_LENGTH};
    // This precedes the table lookup, so a guest gets the refusal even for a command without a
    // handler, and that command is not noted as unknown.
    if (board_.seen_from_guest)
        if (const std::optional<Status> refusal = refusal_for_guest(opcode_of(header)))
            return *refusal;

    // The exact header version is tried first, then the handler for any version.
    for (const int version : {static_cast<int>(header.version), any_version})
        if (const auto found = handlers_.find({header.subsystem, header.opcode, version}); found != handlers_.end())
            return found->second(command);

    if (std::ranges::count(unknown_, opcode_of(header)) == 0)
        unknown_.push_back(opcode_of(header));
    return invalid_opcode;
}

void Firmware::reboot()
{
    const auto held = lock();
    // Two passes, so that the second sees the new state of all topics, whatever their order.
    for (Topic* topic : topics_in_order_)
        topic->reboot();
    for (Topic* topic : topics_in_order_)
        topic->after_reboot();
}

void Firmware::inject(Fault fault)
{
    const auto held = lock();
    faults_.push_back(std::move(fault));
}

void Firmware::clear_faults()
{
    const auto held = lock();
    faults_.clear();
    faults_struck_ = 0;
}

int Firmware::faults_struck() const
{
    const auto held = lock();
    return faults_struck_;
}

std::vector<Received> Firmware::received() const
{
    const auto held = lock();
    return received_;
}

std::vector<Received> Firmware::received(Opcode opcode) const
{
    const auto held = lock();
    std::vector<Received> matching;
    std::ranges::copy_if(received_, std::back_inserter(matching),
                         [&](const Received& command) { return command.opcode() == opcode; });
    return matching;
}

void Firmware::forget_received()
{
    const auto held = lock();
    received_.clear();
}

void Firmware::set_recording(bool on)
{
    const auto held = lock();
    // Turning recording off keeps what was already recorded.
    recording_ = on;
}

std::vector<Opcode> Firmware::unknown_commands() const
{
    const auto held = lock();
    return unknown_;
}

} // namespace sim

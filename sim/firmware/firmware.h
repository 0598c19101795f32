// The firmware of one adapter: the table of command handlers, the topics that hold its state, the record of what it
// was sent, and the faults that a test can make it show. Both kernel drivers reach the same instance.
#pragma once

#include "sim/firmware/command.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace sim {

class Firmware;

// One subject of the firmware: its state, and the handlers that read and change it. A topic is constructed from the
// Firmware, registers its handlers there, and is made part of every firmware by a `TopicRegistration` in its file.
class Topic {
public:
    virtual ~Topic() = default;

    // The host reboots: saved settings become active, and what is volatile is lost.
    virtual void reboot() {}

    // Runs once every topic has rebooted, for work that leans on the others' new state.
    virtual void after_reboot() {}

    // A command has failed, in its handler or by an injected fault.
    virtual void command_failed(Opcode) {}
};

// A command that the firmware received.
struct Received {
    uint8_t function;
    Channel channel;
    IOCTL_REQUEST_HEADER header;
    Bytes payload; // as sent, without its trailing zeros
    Status status;

    Opcode opcode() const { return opcode_of(header); }

    template <typename Record>
    Record read(size_t offset = 0) const
    {
        return record_at<Record>(payload, offset);
    }
};

// A fault, and the commands that it strikes: `firmware.inject({.opcode = op::common::set_beacon, .status = ...})`.
struct Fault {
    static constexpr int always = -1;

    std::optional<Opcode> opcode; // each of these four that is absent matches any command
    std::optional<uint8_t> version;
    std::optional<uint8_t> function;
    std::function<bool(const Command&)> when;
    int skip = 0;  // matching commands to let pass first
    int times = 1; // how many to strike then

    std::optional<Status> status;         // refuses the command without running it
    std::function<void(Command&)> tamper; // changes the answer after the handler has run
    std::chrono::milliseconds delay{};    // the completion comes this much later
    bool silent = false;                  // the command neither runs nor completes
};

// What the carrier of a command does next.
struct Outcome {
    Status status;
    std::chrono::milliseconds delay{};
    bool silent = false;
};

class Firmware {
public:
    using Handler = std::function<Status(Command&)>;
    static constexpr int any_version = -1;

    explicit Firmware(Board board);
    ~Firmware();

    const Board& board() const { return board_; }
    ChipKind chip() const { return board_.chip; }

    // Guards all state of the adapter. Handlers run under it.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock{mutex_}; }

    template <typename T>
    T& topic()
    {
        const auto held = lock();
        std::unique_ptr<Topic>& slot = topics_[typeid(T)];
        if (!slot) {
            slot = std::make_unique<T>(*this);
            topics_in_order_.push_back(slot.get());
        }
        return static_cast<T&>(*slot);
    }

    // A handler for one header version wins over one for any. A second handler for the same pair is an error.
    void handle(Opcode opcode, Handler handler, int version = any_version);

    template <typename T, typename Method>
    void handle(Opcode opcode, T* topic, Method method, int version = any_version)
    {
        handle(
            opcode, [=](Command& command) { return (topic->*method)(command); }, version);
    }

    // For a command that this board is known not to have, as against one that the simulator has never heard of.
    void refuse(Opcode opcode, Status status = invalid_opcode, int version = any_version);

    // Runs the command in `envelope`, header first, and answers it in place unless the outcome is silent.
    Outcome execute(uint8_t function, Channel channel, std::span<uint8_t> envelope, HostMemory* memory = nullptr);

    void reboot();

    void inject(Fault fault);
    void fail(Opcode opcode, Status status, int times = 1)
    {
        inject({.opcode = opcode, .times = times, .status = status});
    }
    void clear_faults();
    int faults_struck() const; // since they were last cleared

    std::vector<Received> received() const;
    std::vector<Received> received(Opcode opcode) const;
    void forget_received();
    void set_recording(bool on);

    // The commands for which there was no handler, whether recording or not.
    std::vector<Opcode> unknown_commands() const;

private:
    using HandlerKey = std::tuple<Subsystem, uint8_t, int>;

    const Fault* next_fault(const Command& command);
    Status dispatch(Command& command);

    Board board_;
    mutable std::recursive_mutex mutex_;
    std::map<HandlerKey, Handler> handlers_;
    std::map<std::type_index, std::unique_ptr<Topic>> topics_;
    std::vector<Topic*> topics_in_order_;
    std::vector<Fault> faults_;
    int faults_struck_ = 0;
    bool recording_ = true;
    std::vector<Received> received_;
    std::vector<Opcode> unknown_;
};

void register_topic(void (*create)(Firmware&));

// `const TopicRegistration<Flash> registration;` gives every firmware that topic.
template <typename T>
struct TopicRegistration {
    TopicRegistration()
    {
        register_topic([](Firmware& firmware) { firmware.topic<T>(); });
    }
};

} // namespace sim

// The named objects in the adapter's flash.
#pragma once

#include "sim/firmware/firmware.h"

namespace sim {

class Objects : public Topic {
public:
    // Korrin's.
    static constexpr const char* dump_name = "/dbg/dump.bin";
    static constexpr const char* vpd_name = "/vpd/ntr_pf.vpd";

    explicit Objects(Firmware& firmware);

    void reboot() override { gathered_.clear(); }

    // Korrin replaces its dump object, as it does when a driver asks for it.
    void take_dump();

    // Sees an object that the host has written whole, and gives the `change_status` of the answer.
    using Observer = std::function<uint8_t(const Bytes& object)>;
    void on_write(const std::string& name, Observer observer) { observers_[name] = std::move(observer); }

    std::map<std::string, Bytes> contents;
    size_t most_per_write = SIZE_MAX; // of a longer piece, only this much is accepted
    unsigned dumps_taken = 0;

private:
    Status read_into_answer(Command& command) const;
    Status write_object(Command& command);
    Status read_to_host_buffer(Command& command);
    Status delete_object(Command& command);

    std::map<std::string, Bytes> gathered_; // the pieces of objects whose last has not come yet
    std::map<std::string, Observer> observers_;
};

} // namespace sim

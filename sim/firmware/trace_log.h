// The trace of the ARM firmware of Tidewell and Orvale: its settings, its string table and its records.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/logs.h"

namespace sim {

class TraceLog : public Topic {
public:
    struct Module {
        std::string name;
        uint32_t id;
        std::vector<EXT_FAT_MODE> modes;
    };

    explicit TraceLog(Firmware& firmware);

    void reboot() override;

    // Records that differ from each other and from those of any other seed.
    static Bytes make_records(uint32_t seed, size_t count);

    EXT_FAT_CONFIG_PARAMS capabilities; // without the modules and their number
    std::vector<Module> defaults;
    std::vector<Module> current;

    Bytes string_table;
    Bytes ram_records;
    Bytes flash_records;

private:
    Bytes encode(const std::vector<Module>& modules) const;

    Status get_settings(Command& command) const;
    Status set_settings(Command& command);
    Status read_string_table(Command& command) const;
    Status take_snapshot(Command& command);
    Status read_snapshot(Command& command) const;

    std::optional<Bytes> snapshot_; // of the RAM records
};

} // namespace sim

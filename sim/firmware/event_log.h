// The firmware's event log, which outlives a reboot. Any function may read and clear it. Korrin keeps none.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/events.h"
#include "wire/logs.h"

namespace sim {

class EventLog : public Topic {
public:
    explicit EventLog(Firmware& firmware);

    // Every start of the firmware is an event.
    void reboot() override;

    // Numbers the entry and stamps it. The reference lasts until the log changes again.
    EVENT_LOG& add(uint16_t code, uint16_t severity, EVENTLOG_ENTRY numbers = {});
    EVENT_LOG& add_text(std::string_view text, uint16_t severity);

    std::vector<EVENT_LOG> entries; // the oldest first

private:
    Status read(Command& command) const;

    uint32_t next_number_ = 1;
};

} // namespace sim

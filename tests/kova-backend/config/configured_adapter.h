// One adapter with the library open on it, for the tests of its channels and functions.
#pragma once

#include "tests/kova-backend/config/profile_fixture.h"

inline const std::string nic0 = "Tidewell0/NICPhysicalHBA0/";
inline const std::string nic1 = "Tidewell0/NICPhysicalHBA1/";
inline const std::string iscsi_nic1 = "Tidewell0/iSCSIPhysicalHBA1/Network/NICConfiguration/";

// The numbers of the functions on a standard board's second port.
inline constexpr uint8_t second_nic = 1;
inline constexpr uint8_t second_iscsi = 3;

// The firmware is as `preset` leaves both of its configurations by the time that the library opens.
struct ConfiguredAdapter {
    using Preset = std::function<void(sim::Configuration&)>;

    explicit ConfiguredAdapter(const sim::Board& board, const Preset& preset = {}) : host(board), library(with(preset))
    {
        firmware.forget_received();
    }

    ConfiguredAdapter(ChipKind chip, MultiChannelType mode)
        : ConfiguredAdapter(board(chip), [=](sim::Configuration& configuration) { configuration.set_mc_type(mode); })
    {
    }

    // The values of several properties of one group, joined by blanks.
    std::string values(const std::string& group, std::initializer_list<const char*> names) const
    {
        std::string joined;
        for (const char* name : names)
            joined += library.get(group + name) + " ";
        joined.pop_back();
        return joined;
    }

    size_t sent(Opcode opcode) const { return firmware.received(opcode).size(); }

    // Changes the answers to one command from now on.
    template <typename Record>
    void tamper(Opcode opcode, std::function<void(Record&)> change)
    {
        firmware.inject({.opcode = opcode, .times = sim::Fault::always, .tamper = [=](sim::Command& command) {
                             auto answer = command.read<Record>();
                             change(answer);
                             command.reply_what_fits(answer);
                         }});
    }

    Host host;
    sim::Firmware& firmware = host.firmware();
    sim::Profiles& profiles = profiles_of(host);
    Library library;

private:
    Host& with(const Preset& preset)
    {
        if (preset)
            profiles.preset(preset);
        return host;
    }
};

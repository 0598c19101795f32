// What the firmware keeps for each domain of a function. Domain 0 is the function, and n + 1 its virtual function n.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/nic_commands.h"

namespace sim {

inline constexpr uint32_t privilege_link_query = 0x02;

struct Domain {
    bool enabled = false; // by command, which only Korrin asks for
    uint32_t privileges = privilege_link_query | privilege_filter_management;
    uint32_t nic_bandwidth_limit = 0; // in units of 10 Mb/s; 0 is none
    uint32_t iscsi_io_limit = 0;
    uint32_t iscsi_byte_limit = 0;
    uint32_t logical_link = logical_link_up | logical_link_follow_physical;
    uint64_t frames_received = 0; // of a virtual function, whose rings are its guest's and are not simulated

    bool link_up(bool port_is_up) const
    {
        return logical_link & logical_link_follow_physical ? port_is_up : logical_link & logical_link_up;
    }
};

class Domains : public Topic {
public:
    explicit Domains(Firmware& firmware);

    Domain& of(uint8_t function, uint8_t domain = 0) { return functions_[function].domains[domain]; }

    // Null when the command names a virtual function that is not enabled on the PCI device.
    Domain* find(const Command& command);

    uint16_t vf_count(uint8_t function) { return functions_[function].vf_count; }
    void set_vf_count(uint8_t function, uint16_t count);

    void reboot() override { functions_.clear(); }

private:
    struct FunctionDomains {
        uint16_t vf_count = 0;
        std::map<uint8_t, Domain> domains;
    };

    void handle(Opcode opcode, std::function<Status(Command&, Domain&)> handler);
    Status set_logical_link(Command& command, Domain& domain);

    Firmware& firmware_;
    PerFunction<FunctionDomains> functions_;
};

} // namespace sim

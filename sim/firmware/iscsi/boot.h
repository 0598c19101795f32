// Booting from an iSCSI target: the sessions' boot marks and boot LUNs, the BIOS flags, and the regions in flash.
#pragma once

#include "sim/firmware/iscsi/sessions.h"
#include "sim/firmware/objects.h"
#include "wire/boot.h"
#include "wire/iscsi_regions.h"

namespace sim {

class IscsiBoot : public Topic {
public:
    explicit IscsiBoot(Firmware& firmware);

    BIOS_PARAMS& bios(uint8_t function) { return bios_[function]; }

    // A region's object, header and all.
    Bytes& region(uint8_t port, IscsiRegion number);
    // Replaces it by one that holds these TLVs.
    void set_region(uint8_t port, IscsiRegion number, const Bytes& tlvs);

private:
    void restore_factory_settings();
    Session* session_of(const Command& command);
    Status get_boot_target(Command& command);
    Status set_boot_target(Command& command);
    Status get_boot_lun(Command& command);
    Status set_boot_lun(Command& command);

    const Board& board_;
    IscsiSessions& sessions_;
    Objects& objects_;
    PerFunction<BIOS_PARAMS> bios_;
};

} // namespace sim

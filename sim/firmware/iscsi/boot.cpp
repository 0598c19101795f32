/*
 * Answers the host's boot commands, mostly by changing state held elsewhere: the boot mark and
 * boot LUN live in the sessions and the regions in the object store, while the BIOS parameters are
 * kept here. A session must carry the boot mark from set_boot_target before set_boot_lun accepts a
 * LUN for it, and taking the mark away clears the LUN. Construction and an erase of the iSCSI
 * configuration both run restore_factory_settings, so the regions of each port are there from the
 * start.
 */
#include "sim/firmware/iscsi/boot.h"

#include "sim/firmware/flash.h"
#include "wire/flash.h"

#include <cstdio>

namespace sim {
namespace {

const TopicRegistration<IscsiBoot> registration;

constexpr uint32_t region_signature = 0x4E474552; // "REGN"
constexpr uint8_t region_version = 1;

// The boot code's own settings, which the host must carry through its edits.
constexpr uint8_t tlv_boot_timeouts = 1;

// MPIO is off, and there is no boot target.
const Bytes factory_initiator_tlvs{tlv_mpio_config, 2, 0, 0, 0, tlv_pad, 0, 0};
const Bytes factory_boot_tlvs{tlv_boot_timeouts, 5, 0, 0, 30, 0, 10, 0};

} // namespace

IscsiBoot::IscsiBoot(Firmware& firmware)
    : board_(firmware.board()), sessions_(firmware.topic<IscsiSessions>()), objects_(firmware.topic<Objects>())
{
    namespace initiator = op::iscsi_initiator;
    firmware.handle(initiator::get_boot_target, this, &IscsiBoot::get_boot_target);
    firmware.handle(initiator::set_boot_target, this, &IscsiBoot::set_boot_target);
    firmware.handle(initiator::get_boot_lun, this, &IscsiBoot::get_boot_lun);
    firmware.handle(initiator::set_boot_lun, this, &IscsiBoot::set_boot_lun);
    firmware.handle(initiator::get_bios_config,
                    [this](Command& command) { return command.reply(bios(command.function.number)); });
    firmware.handle(initiator::set_bios_config, [this](Command& command) {
        bios(command.function.number) = command.read<BIOS_PARAMS>();
        return success;
    });

    firmware.topic<Flash>().on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [this] { restore_factory_settings(); });
    restore_factory_settings();
}

Bytes& IscsiBoot::region(uint8_t port, IscsiRegion number)
{
    char name[flash_object_name_size];
    std::snprintf(name, sizeof name, iscsi_region_name_format, port, number);
    return objects_.contents[name];
}

void IscsiBoot::set_region(uint8_t port, IscsiRegion number, const Bytes& tlvs)
{
    // The header's length counts the TLV bytes alone, without the header itself. The object is
    // built whole first and then swapped in, so nothing of a longer predecessor stays behind.
    Bytes object;
    append(object, ISCSI_OBJ_RGN_HEADER{.signature = region_signature,
                                        .length = uint32_t(tlvs.size()),
                                        .version = region_version,
                                        .rg_no = number,
                                        .port_no = port});
    object.insert(object.end(), tlvs.begin(), tlvs.end());
    region(port, number) = std::move(object);
}

void IscsiBoot::restore_factory_settings()
{
    bios_.clear();
    for (uint8_t port = 0; port < board_.ports; port++) {
        set_region(port, iscsi_initiator_region, factory_initiator_tlvs);
        set_region(port, iscsi_boot_region, factory_boot_tlvs);
    }
}

// Each of these requests starts with the session's handle.
Session* IscsiBoot::session_of(const Command& command)
{
    // The lookup covers the sessions of the commanding function only, so a handle that belongs to
    // another function's session is not found there.
    return sessions_.of(command.function.number).find(command.read<uint32_t>());
}

// Counts the boot sessions, and names the first.
Status IscsiBoot::get_boot_target(Command& command)
{
    GET_BOOT_TARGET_OUT answer{};
    // The count goes up only for marked sessions, because the flag test comes first and
    // short-circuits. With three sessions of which the last two are marked, the count ends at 2
    // and the handle is the second session's. With none marked, both fields stay zero.
    for (const auto& [handle, session] : sessions_.of(command.function.number).sessions)
        if ((session.flags & session_flag_boot) && answer.boot_session_count++ == 0)
            answer.boot_session_handle = handle;
    return command.reply(answer);
}

// Of the flags, only the boot mark can be changed.
Status IscsiBoot::set_boot_target(Command& command)
{
    Session* const session = session_of(command);
    if (!session)
        return invalid_session;
    const uint32_t mark = command.read<SET_BOOT_TARGET_IN>().session_flags & session_flag_boot;
    session->flags = (session->flags & ~session_flag_boot) | mark;
    // Without this, a session that is marked again later would show the LUN of its earlier boot
    // role.
    if (!mark)
        session->boot_lun = {};
    return success;
}

Status IscsiBoot::get_boot_lun(Command& command)
{
    const Session* const session = session_of(command);
    return session ? command.reply(session->boot_lun) : invalid_session;
}

Status IscsiBoot::set_boot_lun(Command& command)
{
    Session* const session = session_of(command);
    if (!session)
        return invalid_session;
    // The handle is valid here but the session is not a boot session, hence a different status
    // from the one above.
    if (!(session->flags & session_flag_boot))
        return illegal_request;
    const auto request = command.read<SET_BOOT_LUN_IN>();
    session->boot_lun = std::to_array(request.boot_lun);
    return success;
}

} // namespace sim

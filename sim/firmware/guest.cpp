/*
 * Decides which commands a virtual function may not send. Dispatch asks before it looks for a
 * handler, and only on a board seen from a guest.
 */
#include "sim/firmware/guest.h"

namespace sim {
namespace {

constexpr Status never_for_virtual_function{FW_STATUS_UNAUTHORIZED, FW_DETAIL_NONE};
constexpr Status lacks_privilege{FW_STATUS_UNAUTHORIZED, FW_DETAIL_INSUFFICIENT_PRIVILEGE};

// Commands of the two open subsystems are allowed unless listed here, so a new one that affects
// the whole adapter needs an entry.
constexpr Opcode privileged[] = {
    op::common::read_pci_config,
    op::common::read_flash,
    op::common::write_flash,
    op::common::write_object,
    op::common::delete_object,
    op::common::get_oem_attributes,
    op::common::get_port_state,
    op::common::set_port_state,
    op::common::set_link_speed,
    op::common::set_beacon,
    op::common::set_boot_config,
    op::common::get_ncsi_config,
    op::common::set_ncsi_config,
    op::common::set_ari_settings,
    op::common::set_active_profile,
    op::common::set_factory_profile_config,
    op::common::set_configuration_and_resources,
    op::common::set_link_reconfig,
};

} // namespace

std::optional<Status> refusal_for_guest(Opcode opcode)
{
    // Checked first, so an iSCSI command gets the refusal without the privilege detail.
    if (opcode.subsystem != Subsystem::common && opcode.subsystem != Subsystem::nic)
        return never_for_virtual_function;
    if (std::ranges::count(privileged, opcode) != 0)
        return lacks_privilege;
    return std::nullopt;
}

} // namespace sim

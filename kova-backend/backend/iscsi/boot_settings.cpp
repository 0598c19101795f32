// What else prepares an iSCSI function for booting: the boot LUN, the BIOS, MPIO, and boot targets found through DHCP.
#include "kova-backend/backend/common/boot_config.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_boot.h"

namespace {

constexpr Reason cannot_get_boot_lun{KOVA_STATUS_GET_BOOT_LUN,
                                     "Failed to get Boot LUN. Please check kova2d.log file for more information."};
constexpr Reason cannot_set_boot_lun{KOVA_STATUS_SET_BOOT_LUN,
                                     "Failed to set Boot LUN. Please check kova2d.log file for more information."};
constexpr Reason needs_boot_session{
    KOVA_STATUS_CANNOT_CONF_BOOT_LUN,
    "Cannot configure Boot LUN. Boot LUN can be configured only when Boot Session presents."};
constexpr Reason bios_config_failed{
    KOVA_STATUS_BIOS_CONFIG_FAILED,
    "Boot BIOS configuration failed. Please check kova2d.log file for more information."};
constexpr Reason has_static_boot_targets{
    KOVA_STATUS_STATIC_BOOT_TARGET_CONFIGURED,
    "Static Boot Targets are already configured. So cannot configure BootTargets through DHCP."};

// A session's boot LUN. Some firmware keeps its bytes in reverse, which shows in a last byte that is not zero.
struct BootLun {
    LunBytes bytes;

    bool is_reversed() const { return bytes.back() != 0; }

    // A unit's bytes in the same order.
    LunBytes bytes_for(const node* lun) const { return is_reversed() ? lun_number(lun) : lun_address(lun); }

    bool names(const node* lun) const
    {
        const size_t telling_byte = is_reversed() ? bytes.size() - 1 : 1;
        return bytes[telling_byte] == bytes_for(lun)[telling_byte];
    }
};

// The session's boot mark has been read, so it has a handle.
std::optional<BootLun> read_boot_lun(node* session)
{
    GET_BOOT_LUN boot{.response = {}};
    boot.request.session_handle = handle_of(session)->session_handle;
    if (or_fail(ioctl_get_boot_lun(iscsi_address(session), boot), cannot_get_boot_lun) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return BootLun{std::to_array(boot.response.boot_lun)};
}

node* first_boot_session(node* target)
{
    for (node* session : instances(target, "Session"))
        if (read_boot_mark(session) == true)
            return session;
    return nullptr;
}

KOVA_status_t store_boot_lun_in_flash(node* session, const LunBytes& lun)
{
    const std::optional<Region> region = Region::read_filled(iscsi_address(session), iscsi_boot_region);
    if (!region)
        return KOVA_STATUS_FAILURE;
    if (ISCSI_TGT_BOOT_TLV* const target = find_boot_target(*region, session))
        std::ranges::copy(lun, target->boot_lun);
    return region->write() == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t get_BootLUN(node* property, char* value)
{
    node* const lun = property->parent;
    node* const session = get_first_instance(lun->parent, "Session");
    const std::optional<bool> marked = read_boot_mark(session);
    if (!marked)
        return KOVA_STATUS_FAILURE;
    if (!*marked)
        return publish(property, value, not_applicable);
    const std::optional<BootLun> current = read_boot_lun(session);
    return current ? publish(property, value, true_text(current->names(lun))) : KOVA_STATUS_FAILURE;
}

KOVA_status_t set_BootLUN(node* property, bool wanted, ChipType chip)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    if (is_unchanged(property, not_applicable))
        return fail(needs_boot_session);

    node* const lun = property->parent;
    node* const session = first_boot_session(lun->parent);
    const std::optional<BootLun> current = session ? read_boot_lun(session) : std::nullopt;
    if (!current)
        return KOVA_STATUS_FAILURE;
    // A boot session always has a boot LUN. A unit stops being it only when another is chosen.
    if (!wanted)
        return current->names(lun) ? fail(invalid_value) : KOVA_STATUS_SUCCESS;

    const LunBytes chosen = current->bytes_for(lun);
    SET_BOOT_LUN_IN request{.session_handle = handle_of(session)->session_handle};
    std::ranges::copy(chosen, request.boot_lun);
    if (ioctl_set_boot_lun(iscsi_address(session), request) != KOVA_STATUS_SUCCESS)
        return fail(cannot_set_boot_lun);
    return chip == chip_orvale ? store_boot_lun_in_flash(session, chosen) : KOVA_STATUS_SUCCESS;
}

ISCSI_MPIO_CONFIG_TLV* find_mpio(const Region& region)
{
    return region.find<ISCSI_MPIO_CONFIG_TLV>(tlv_mpio_config, [](const auto&) { return true; });
}

// Only the firmware creates the TLV. Without it MPIO is off, and cannot be switched on.
KOVA_status_t set_mpio(const Region& region, bool enabled)
{
    if (region.empty())
        return enabled ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
    if (vm_flag)
        return refuse_in_virtual_function();

    if (ISCSI_MPIO_CONFIG_TLV* const mpio = find_mpio(region)) {
        mpio->status = tlv_status_changed;
        mpio->value = enabled;
    } else if (enabled) {
        LOG_ERROR("The region has no MPIO TLV.");
        return KOVA_STATUS_FAILURE;
    }
    return region.write() == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// The BIOS takes the port's number plus one, although it is tested as a mask.
uint8_t port_flag(const Address& to)
{
    return static_cast<uint8_t>(to.phba_port + 1);
}

// Any boot session that the firmware holds now counts, whichever process marked it.
KOVA_status_t refuse_with_boot_sessions(node* logical_hba)
{
    const std::optional<BootMarks> marks = read_boot_marks(logical_hba, Priorities::unread);
    if (!marks)
        return KOVA_STATUS_FAILURE;
    return marks->empty() ? KOVA_STATUS_SUCCESS : fail(has_static_boot_targets);
}

KOVA_status_t log_out_boot_sessions(node* target)
{
    if (!find_command(target, "Logout")) {
        LOG_ERROR("Failed to get logout_action");
        return KOVA_STATUS_FAILURE;
    }
    for (node* session : instances(target, "Session")) {
        const std::optional<bool> marked = read_boot_mark(session);
        if (marked == false)
            continue;
        if (!marked || internal_set_property(session, "iSCSIBoot", "False") != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        if (const KOVA_status_t status = run_command(target, "Logout", {decimal(instance_number(session))});
            status != KOVA_STATUS_SUCCESS)
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}

// Gives each boot session that the firmware holds now its Session group, as one that another process made has none
// yet. Its target must be in the model.
KOVA_status_t show_boot_sessions(node* logical_hba)
{
    const std::optional<BootMarks> marks = read_boot_marks(logical_hba, Priorities::unread);
    if (!marks)
        return KOVA_STATUS_FAILURE;
    for (const MarkedSession& marked : *marks) {
        if (shown_with_handle(logical_hba, marked.record.session_handle))
            continue;
        const auto name = fixed_text(marked.record.target_name);
        node* const target = find_target(logical_hba, name.c_str());
        if (!target) {
            LOG_ERROR("The boot session %u is of target %s, which is not shown.", marked.record.session_handle,
                      name.c_str());
            return fail(target_not_found);
        }
        if (find_every_target_session(target) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

// Logs every boot session out, and then deletes the targets that had no other. The records' lock is held from the
// read of the marks on, so that no other process marks a session meanwhile.
KOVA_status_t remove_boot_targets(node* logical_hba)
{
    const RecordLock held(target_file);
    if (!held.locked() || show_boot_sessions(logical_hba) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    Array<int> emptied;
    for (node* target : instances(logical_hba, "Target")) {
        // A target without a session holds no boot session, and the boot sessions of later targets must still go.
        if (!get_first_instance(target, "Session"))
            continue;
        if (const KOVA_status_t status = log_out_boot_sessions(target); status != KOVA_STATUS_SUCCESS)
            return status;
        if (!get_first_instance(target, "Session") && !emptied.push_back(instance_number(target)))
            return fail(out_of_memory);
    }
    for (const int number : emptied)
        run_command(logical_hba, "DeleteTarget", {decimal(number)});
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_perform_DiscoverBootTargetsThruDHCP(node* discovery, bool enable)
{
    const std::optional<Value> current = read_property(discovery, "DiscoverBootTargetThruDHCP");
    if (!current)
        return KOVA_STATUS_FAILURE;
    if (is_enabled(*current) == enable) {
        LOG_ERROR("Already DiscoverBootTargetThruDHCP is enabled/disabled.");
        return KOVA_STATUS_SUCCESS;
    }

    node* const logical_hba = discovery->parent;
    if ((enable ? refuse_with_boot_sessions(logical_hba) : remove_boot_targets(logical_hba)) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const Address to = iscsi_address(discovery);
    BIOS_PARAMS bios{.auto_discovery_flags = enable ? port_flag(to) : uint8_t{0}};
    if (const KOVA_status_t status = ioctl_set_bios_cfg(to, bios); status != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Bios Configuration IOCTL failed with status %d", status);
        return fail(bios_config_failed);
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t handle_BootLUN(node* property, char* value, int operation)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_tidewell2)
        return answer_inapplicable(property, value, operation);
    return operation == op_get ? get_BootLUN(property, value) : set_BootLUN(property, is_true(value), chip);
}

KOVA_status_t handle_iSCSIBIOSEnable(node* property, char* value, int operation)
{
    std::optional<MGMT_BOOT_CONFIG> config = read_boot_config(property);
    if (!config)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get)
        return publish(property, value, yes_text(config->boot_status == boot_enabled));
    config->boot_status = is_yes(value) ? boot_enabled : boot_disabled;
    return write_boot_config(property, *config);
}

KOVA_status_t handle_MPIOEnabled(node* property, char* value, int operation)
{
    if (get_tw_type(property) == chip_undetermined)
        return publish(property, value, not_applicable);
    const std::optional<Region> region = Region::read(iscsi_address(property), iscsi_initiator_region);
    if (!region)
        return KOVA_STATUS_FAILURE;
    if (region->empty())
        LOG_ERROR("no TLV's present");

    if (operation == op_set)
        return set_mpio(*region, is_true(value));
    const ISCSI_MPIO_CONFIG_TLV* const mpio = find_mpio(*region);
    return mpio ? publish(property, value, true_text(mpio->value == 1)) : publish_cached(property, value);
}

KOVA_status_t handle_DiscoverBootTargetThruDHCP(node* property, char* value, int operation)
{
    if (get_tw_type(property) == chip_tidewell2) {
        answer_inapplicable(property, value, operation);
        return KOVA_STATUS_FAILURE;
    }
    if (operation == op_set) {
        return vm_flag ? refuse_in_virtual_function()
                       : KOVA_perform_DiscoverBootTargetsThruDHCP(property->parent, is_enabled(value));
    }

    const Address to = iscsi_address(property);
    BIOS_PARAMS bios{};
    if (ioctl_get_bios_cfg(to, bios) != KOVA_STATUS_SUCCESS)
        return fail(bios_config_failed);
    return publish(property, value, enabled_text(bios.auto_discovery_flags & port_flag(to)));
}

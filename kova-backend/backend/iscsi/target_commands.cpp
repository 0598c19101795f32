// The commands that add and delete targets and their portals.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/isid.h"
#include "kova-backend/backend/iscsi/login.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"

namespace {

constexpr int32_t default_port = 3260;
constexpr int max_tidewell_targets = 128;

constexpr Reason duplicate_target{
    KOVA_STATUS_DUPLICATE_TARGET_ENTRY,
    "Cannot add duplicate target entry as a target already exists with same target name. Please provide different "
    "target name to add another target."};
constexpr Reason duplicate_portal{
    KOVA_STATUS_PORTAL_FOUND, "Given TargetPortal already exist. Please given another Target IPaddress and PortNumber"};
constexpr Reason sessions_active{
    KOVA_STATUS_ACTIVE_SESSIONS_PRESENT,
    "Cannot delete iSCSI target with a session that is logged in. Please perform an OEMPMLogOut for the iSCSI session "
    "and the target can then be deleted."};
constexpr Reason too_many_targets{KOVA_STATUS_TGTTBL_FULL, "The Target count exceeded the configured maximum limit."};
constexpr Reason records_not_removed{
    KOVA_STATUS_DEL_PERSIST_FAILED,
    "Failed to delete persistency of the target. Please check kova2d.log file for more information."};
constexpr Reason boot_targets_come_from_dhcp{
    KOVA_STATUS_DISCOVER_BOOT_TARGET_FAILED,
    "DiscoverBootTargetThruDHCP is Enabled. Please disable DiscoverBootTargetThruDHCP to add static boot targets."};

// The address and the port of a command that adds a portal, which lie in neighbouring slots.
class NewPortal {
public:
    NewPortal(const node* command, Params params, size_t address_slot)
        : arguments_(command, params), params_(params), address_slot_(address_slot), port_slot_(address_slot + 1)
    {
    }

    const char* address() const { return params_[address_slot_]; }
    const char* port() const { return params_[port_slot_]; }

    bool fits_record() const
    {
        return arguments_.fits_record(address_slot_, FieldKind::address) &&
               arguments_.fits_record(port_slot_, FieldKind::number);
    }

    // Both give a slot the form in which the firmware will report it, since portals are compared as text.
    KOVA_status_t settle_address(ChipType chip) const
    {
        validateIPv6Address(params_[address_slot_]);
        return is_tidewell(chip) && is_ipv6_text(address()) ? fail(ipv6_not_supported) : KOVA_STATUS_SUCCESS;
    }

    KOVA_status_t settle_port() const
    {
        const std::optional<int32_t> number = arguments_.number(port_slot_, default_port);
        if (!number)
            return KOVA_STATUS_FAILURE;
        copy_value(params_[port_slot_], decimal(*number));
        return KOVA_STATUS_SUCCESS;
    }

private:
    Arguments arguments_;
    Params params_;
    size_t address_slot_;
    size_t port_slot_;
};

std::optional<Value> initiator_name_for(const char* caller, node* logical_hba)
{
    node* const names = find_group(logical_hba, "InitiatoriSCSIName");
    if (!names) {
        LOG_AS(caller, log_error, "Failed to get the initiator iscsi node.");
        return std::nullopt;
    }
    const std::optional<Value> name = read_property(names, "InitiatoriSCSIName");
    if (!name)
        LOG_AS(caller, log_error, "Failed to get InitiatoriSCSIName.");
    return name;
}

enum class Outcome { registered, refused, unrecorded };

// Records a portal that the model now has, and registers a login through it, which appears as a closed session. A
// login that the firmware refuses leaves the portal and its record. When a record cannot be written, the portal has no
// record and no login afterwards, and the caller drops it; so too when the sessions that the firmware holds at the
// portal, whose qualifiers the login passes over, cannot be read.
Outcome register_portal(const char* caller, node* target, const char* target_name, const NewPortal& portal,
                        const Value& initiator_name, bool boot)
{
    const std::optional<uint16_t> qualifier =
        generate_isid_qualifier(target, Destination{portal.address(), portal.port()});
    if (!qualifier)
        return Outcome::unrecorded;
    if (KOVA_add_target_into_file(target, target_name, portal.address(), portal.port(), nullptr, true_text(true)) !=
        KOVA_STATUS_SUCCESS) {
        fail(target_not_recorded);
        return Outcome::unrecorded;
    }

    const LoginKey key{portal.address(), portal.port(), *qualifier, initiator_name.c_str()};
    LOG_AS(caller, log_info, "isid = %d", key.qualifier);
    const KOVA_status_t status = make_session_persistent(target, key, nullptr, boot);
    if (status == KOVA_STATUS_ADD_PERSIST_FAILED) {
        const KeepLastStatus reason;
        remove_target_records(target_portal_key(target, target_name, portal.address(), portal.port()));
        return Outcome::unrecorded;
    }
    if (status != KOVA_STATUS_SUCCESS)
        return Outcome::refused;
    get_all_sessions(logical_hba_of(target), target);
    return Outcome::registered;
}

KOVA_status_t check_boot_discovery(const char* caller, node* logical_hba, ChipType chip, bool boot)
{
    node* const discovery = find_group(logical_hba, "Discovery");
    if (!discovery) {
        LOG_AS(caller, log_error, " Failed to get the discovery node");
        return KOVA_STATUS_FAILURE;
    }

    // This chip has no such setting, and a read of it fails.
    if (chip == chip_tidewell2)
        return KOVA_STATUS_SUCCESS;

    const std::optional<Value> through_dhcp = read_property(discovery, "DiscoverBootTargetThruDHCP");
    if (!through_dhcp) {
        LOG_AS(caller, log_error, " Failed to get the DiscoverBootTargetThruDHCP property value");
        return KOVA_STATUS_FAILURE;
    }
    if (!boot || !is_enabled(*through_dhcp))
        return KOVA_STATUS_SUCCESS;
    LOG_AS(caller, log_error, "%s", boot_targets_come_from_dhcp.message);
    return fail(boot_targets_come_from_dhcp);
}

KOVA_status_t check_chip_limits(const char* caller, node* logical_hba, ChipType chip, const NewPortal& portal)
{
    if (chip == chip_undetermined) {
        LOG_AS(caller, log_error, "Failed to get tw_type");
        return KOVA_STATUS_FAILURE;
    }
    if (portal.settle_address(chip) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (is_tidewell(chip) && instance_count(logical_hba, "Target") >= max_tidewell_targets)
        return fail(too_many_targets);
    return KOVA_STATUS_SUCCESS;
}

// The number that a new boot target gets, and 0 for any other target, by the boot sessions that the firmware holds now.
// There is none when the priority is taken.
std::optional<uint8_t> claim_boot_place(const char* caller, node* logical_hba, bool boot, BootPriority priority)
{
    if (!boot && priority == BootPriority::none)
        return 0;
    const std::optional<BootMarks> marks =
        read_boot_marks(logical_hba, priority == BootPriority::none ? Priorities::unread : Priorities::read);
    if (!marks) {
        if (priority != BootPriority::none)
            LOG_AS(caller, log_error, "Failed to check boot target priority");
        else
            LOG_AS(caller, log_error, " Failed to check boot target number");
        return std::nullopt;
    }
    if (KOVA_check_boot_target_priority(*marks, priority) != KOVA_STATUS_SUCCESS) {
        fail(boot_priority_taken);
        return std::nullopt;
    }
    return boot ? KOVA_check_boot_target_num(*marks) : 0;
}

// Fails while a session of the target, or of that portal, is logged in. Nothing is released then. `removed` is the key
// of the records that the deletion removes, whose logins are all released, those that another process registered too.
KOVA_status_t release_sessions(ReleasedSessions& closed, node* target, const char* target_name,
                               const RecordLine& removed, node* portal = nullptr)
{
    if (find_target_sessions(target) != KOVA_STATUS_SUCCESS ||
        show_recorded_logins(target, removed) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<bool> active = KOVA_check_session_status(target, target_name, closed, portal);
    if (!active)
        return KOVA_STATUS_FAILURE;
    return *active ? fail(sessions_active) : closed.release(target_name);
}

std::optional<RecordLine> portal_records_key(node* portal, const char* target_name)
{
    const std::optional<Destination> own = portal_destination(portal);
    if (!own)
        return std::nullopt;
    return target_portal_key(portal, target_name, own->address.c_str(), own->port.c_str());
}

} // namespace

KOVA_status_t do_AddTarget(node* logical_hba, node* command, Params params)
{
    enum { slot_name, slot_address, slot_port, slot_boot, slot_priority };
    const Arguments arguments(command, params);
    if (!arguments.given(slot_name) || !arguments.given(slot_address)) {
        LOG_ERROR("Invalid TargetISCSIName or TargetIPAddress");
        return KOVA_STATUS_FAILURE;
    }

    const char* const name = params[slot_name];
    const NewPortal portal(command, params, slot_address);
    const bool boot = is_true(arguments.text(slot_boot));
    const BootPriority priority = boot_priority_of(arguments.text(slot_priority));
    if (!arguments.fits_record(slot_name, FieldKind::iscsi_name) || !portal.fits_record())
        return KOVA_STATUS_FAILURE;

    const ChipType chip = get_tw_type(logical_hba);
    if (check_boot_discovery(__func__, logical_hba, chip, boot) != KOVA_STATUS_SUCCESS ||
        check_chip_limits(__func__, logical_hba, chip, portal) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // Held from the choice of the boot place to the new boot target's mark and flash entry, so that no other process
    // takes the place meanwhile. The target has no record yet, so the lock is taken by itself.
    std::optional<RecordLock> held;
    if (boot || priority != BootPriority::none) {
        held.emplace(target_file);
        if (!held->locked())
            return KOVA_STATUS_FAILURE;
    }
    const std::optional<uint8_t> boot_number = claim_boot_place(__func__, logical_hba, boot, priority);
    if (!boot_number)
        return KOVA_STATUS_FAILURE;
    const std::optional<Value> initiator_name = initiator_name_for(__func__, logical_hba);
    if (!initiator_name)
        return KOVA_STATUS_FAILURE;
    if (find_target(logical_hba, name))
        return fail(duplicate_target);
    if (portal.settle_port() != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    PendingInstance pending(setup_target(logical_hba, name, {logical_hba, command, params}, target_static));
    if (!pending || !setup_portal(pending, portal.address(), portal.port(), no_group_tag))
        return KOVA_STATUS_FAILURE;
    const Outcome outcome = register_portal(__func__, pending, name, portal, *initiator_name, boot);
    if (outcome == Outcome::unrecorded)
        return KOVA_STATUS_FAILURE;
    node* const target = pending.keep();
    if (outcome == Outcome::refused)
        return KOVA_STATUS_FAILURE;
    clear_slots(params);

    node* const session = get_first_instance(target, "Session");
    if (boot && chip == chip_orvale && session)
        return or_fail(KOVA_add_boottarget_tlv(session, priority, *boot_number), cannot_add_boot_tlv);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_AddTargetPortal(node* target, node* command, Params params)
{
    enum { slot_address, slot_port };
    if (!Arguments(command, params).given(slot_address)) {
        LOG_ERROR("Invalid TargetIPAddress");
        return KOVA_STATUS_FAILURE;
    }

    const NewPortal portal(command, params, slot_address);
    if (!portal.fits_record() || portal.settle_address(get_tw_type(target)) != KOVA_STATUS_SUCCESS ||
        portal.settle_port() != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return KOVA_STATUS_FAILURE;
    const std::optional<Value> initiator_name = initiator_name_for(__func__, logical_hba_of(target));
    if (!initiator_name)
        return KOVA_STATUS_FAILURE;

    // Held until the portal's login and records are in place, so that a deletion of the target in another process
    // comes wholly before or wholly after.
    const TargetChange change(target);
    if (const KOVA_status_t status = change.status())
        return status;
    for (node* existing : instances(target, "TargetPortal")) {
        const std::optional<Destination> own = portal_destination(existing);
        if (!own)
            return KOVA_STATUS_FAILURE;
        if (*own == Destination{portal.address(), portal.port()})
            return fail(duplicate_portal);
    }

    PendingInstance added(setup_portal(target, portal.address(), portal.port(), no_group_tag));
    if (!added)
        return KOVA_STATUS_FAILURE;
    const Outcome outcome = register_portal(__func__, target, name->c_str(), portal, *initiator_name, false);
    if (outcome != Outcome::unrecorded)
        added.keep();
    if (outcome != Outcome::registered)
        return KOVA_STATUS_FAILURE;
    clear_slots(params);
    return KOVA_STATUS_SUCCESS;
}

// A deletion takes the firmware's persistent logins first, so that a kill before the records go leaves records that a
// start registers again. Records that cannot be removed have the logins registered again, and the deletion fails. The
// record file stays locked from the first step to the last, so that no start in another process reads the records
// while they name logins that are gone, and no other change adds to them.
KOVA_status_t do_DeleteTargetPortal(node* target, node* command, Params params)
{
    enum { slot_instance };
    node* const portal =
        get_selected_group_node(target, "TargetPortal", Arguments(command, params).text(slot_instance));
    if (!portal)
        return fail(invalid_instance_number);

    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    const std::optional<RecordLine> key = name ? portal_records_key(portal, name->c_str()) : std::nullopt;
    if (!key)
        return KOVA_STATUS_FAILURE;
    const TargetChange change(target);
    if (!change.locked())
        return change.refuse(records_not_removed);
    if (const KOVA_status_t status = change.status())
        return status;
    ReleasedSessions released(target);
    if (release_sessions(released, target, name->c_str(), *key, portal) != KOVA_STATUS_SUCCESS ||
        or_fail(remove_target_records(*key), records_not_removed) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    released.keep();
    return delete_node(portal);
}

KOVA_status_t do_DeleteTarget(node* logical_hba, node* command, Params params)
{
    enum { slot_instance };
    node* const target = get_selected_group_node(logical_hba, "Target", Arguments(command, params).text(slot_instance));
    if (!target)
        return fail(invalid_instance_number);

    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return KOVA_STATUS_FAILURE;
    const RecordLine key = instance_key(target).add(*name);
    const TargetChange change(target);
    if (!change.locked())
        return change.refuse(records_not_removed);
    if (const KOVA_status_t status = change.status())
        return status;
    ReleasedSessions released(target);
    if (release_sessions(released, target, name->c_str(), key) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    // All the target's records go in one change, so that a failure leaves them all.
    if (or_fail(remove_target_records(key), records_not_removed) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    released.keep();
    return delete_node(target);
}

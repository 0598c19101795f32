#include "kova-backend/backend/config/app_tlv.h"

#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/hm_data/port_classes.h"

namespace {

enum { slot_selector, slot_protocol, slot_priorities, slot_oui };

constexpr char default_oui[] = "6945"; // 0x001b21

constexpr Reason too_many_tlvs{KOVA_STATUS_CANNOT_ADD_TLV,
                               "Failed to add ApplicationTLV. Max ApplicationTLV's are reached."};

node* build_instance_in(node* setting, const Origin& origin)
{
    switch (dcbx_view_of(setting)) {
    case dcbx_view_admin:
        return initialize_AdministratorTLVSetting_ApplicationTLV(setting, origin);
    case dcbx_view_peer:
        return initialize_PeerTLVSetting_ApplicationTLV(setting, origin);
    case dcbx_view_operational:
        break;
    }
    return initialize_OperationalTLVSettings_ApplicationTLV(setting, origin);
}

KOVA_status_t build_application_tlv(node* setting, const DcbxConfig& config, uint32_t index, const Origin& origin = {})
{
    PendingInstance instance(build_instance_in(setting, origin));
    if (!attach_handle(instance, {.index = index}))
        return KOVA_STATUS_FAILURE;
    return show_application_tlv(instance.keep(), config.app_settings[index]);
}

KOVA_status_t rebuild_application_tlvs(const char* caller, node* setting)
{
    DcbxConfig config;
    if (const KOVA_status_t status = read_dcbx(setting, dcbx_view_of(setting), DcbxLayout::basic, config);
        status != KOVA_STATUS_SUCCESS) {
        LOG_AS(caller, log_error, "Failed to get DCBX CFG params.");
        return with_reason(status, cannot_get_dcbx);
    }

    KOVA_status_t status = purge_nodes_within(setting, application_tlv_class);
    for (uint32_t index = 0; index < dcbx_app_entries && status == KOVA_STATUS_SUCCESS; ++index)
        if (config.app_settings[index].valid == dcbx_on)
            status = build_application_tlv(setting, config, index);
    return status;
}

// Without a result the last status has been set.
std::optional<DCBX_APP_SETTINGS> requested_entry(const Arguments& arguments)
{
    const auto priorities = parse_dcbx_number(arguments.text(slot_priorities), "PriorityBitMap: ");
    if (!priorities)
        return std::nullopt;
    const auto oui = parse_dcbx_number(arguments.text(slot_oui), "OUI: ");
    if (!oui)
        return std::nullopt;

    // The command declares a wider range than the entry holds.
    const auto protocol = read_number(arguments.text(slot_protocol), {0, UINT16_MAX}, any_base);
    const auto selector = protocol ? arguments.number(slot_selector) : std::nullopt;
    if (!selector)
        return std::nullopt;

    DCBX_APP_SETTINGS entry{.app_protocol_id = static_cast<uint16_t>(*protocol),
                            .protocol_selector = static_cast<uint8_t>(*selector),
                            .valid = dcbx_on,
                            .oui = *oui};
    set_priorities(entry.user_priority, *priorities);
    return entry;
}

// The two changes. Each is applied to the administrator's configuration, in the layout in which that was read.
struct Addition {
    Origin origin;
    DCBX_APP_SETTINGS entry;

    KOVA_status_t apply(const char* caller, DcbxLayout layout, DcbxConfig& config) const
    {
        node* const setting = origin.context;
        uint32_t index = 0;
        while (index < dcbx_app_entries && config.app_settings[index].valid != 0)
            ++index;
        if (index == dcbx_app_entries || instance_count(setting, application_tlv_class) == dcbx_app_entries)
            return fail(too_many_tlvs);

        config.app_settings[index] = entry;
        ++config.num_app_entries_valid;
        LOG_AS(caller, log_debug, "prior_bit = 0x%x", priority_bitmap(entry.user_priority));
        if (const KOVA_status_t status = store_dcbx(caller, setting, layout, config); status != KOVA_STATUS_SUCCESS)
            return status;

        const KOVA_status_t status = build_application_tlv(setting, config, index, origin);
        if (layout == DcbxLayout::basic)
            LOG_AS(caller, log_error, "set_prop_val status = %d", status);
        return status;
    }
};

struct Deletion {
    node* instance;

    KOVA_status_t apply(const char* caller, DcbxLayout layout, DcbxConfig& config) const
    {
        // Another process may have deleted the entry already, and the count must not drop twice.
        if (std::exchange(entry_of(instance, config).valid, 0) != 0)
            --config.num_app_entries_valid;
        if (layout == DcbxLayout::with_qcn) {
            LOG_AS(caller, log_debug, "Get qcn_cnpv_bv = 0x%x", config.qcn_cnpv_bv);
            LOG_AS(caller, log_debug, "Set qcn_cnpv_bv = 0x%x", config.qcn_cnpv_bv);
        }
        const KOVA_status_t status = store_dcbx(caller, instance, layout, config);
        return status == KOVA_STATUS_SUCCESS ? delete_node(instance) : status;
    }
};

// Makes a change on firmware that knows only the basic layout.
template <typename Change>
KOVA_status_t KOVA_get_dcbx_cfg_v0(node* setting, const Change& change)
{
    DcbxConfig config;
    const KOVA_status_t status = fetch_dcbx(__func__, setting, dcbx_view_admin, config);
    return status == KOVA_STATUS_SUCCESS ? change.apply(__func__, DcbxLayout::basic, config) : status;
}

} // namespace

DCBX_APP_SETTINGS& entry_of(const node* instance, DcbxConfig& config)
{
    return config.app_settings[handle_of(instance)->index];
}

KOVA_status_t show_application_tlv(node* instance, const DCBX_APP_SETTINGS& entry)
{
    return set_cached(instance, {{"ProtocolSelector", decimal(entry.protocol_selector)},
                                 {"ProtocolID", dcbx_hex(entry.app_protocol_id)},
                                 {"OUI", dcbx_hex(entry.oui)},
                                 {"PriorityBitMap", dcbx_hex(priority_bitmap(entry.user_priority))}});
}

void build_application_tlvs(node* setting, const DcbxConfig& config)
{
    node* const add = find_command(setting, "AddApplicationTLV");
    for (uint32_t index = 0; index < dcbx_app_entries; ++index) {
        const DCBX_APP_SETTINGS& entry = config.app_settings[index];
        if (entry.valid != dcbx_on)
            continue;
        const Slots slots{decimal(entry.protocol_selector), decimal(entry.app_protocol_id),
                          decimal(priority_bitmap(entry.user_priority)), decimal(entry.oui)};
        build_application_tlv(setting, config, index, add ? Origin{setting, add, slots} : Origin{});
    }
}

KOVA_status_t do_AddApplicationTLV(node* setting, node* command, Params params)
{
    const Arguments arguments(command, params);
    if (!arguments.given(slot_oui))
        copy_value(params[slot_oui], default_oui);
    const std::optional<DCBX_APP_SETTINGS> entry = requested_entry(arguments);
    if (!entry || !has_name(setting, "AdministratorTLVSetting"))
        return KOVA_STATUS_FAILURE;
    const Addition addition{{setting, command, params}, *entry};

    DcbxConfig config;
    const KOVA_status_t status = read_dcbx(setting, dcbx_view_admin, DcbxLayout::with_qcn, config);
    if (status == KOVA_STATUS_SUCCESS)
        return addition.apply(__func__, DcbxLayout::with_qcn, config);

    LOG_ERROR("Get DCBX CFG params V1 ioctl Failed.");
    if (status == KOVA_STATUS_INVALID_OPCODE && KOVA_get_dcbx_cfg_v0(setting, addition) == KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_SUCCESS;
    return fail(cannot_get_dcbx);
}

KOVA_status_t do_DeleteApplicationTLV(node* setting, node*, Params params)
{
    LOG_DEBUG(" params[0] = %s", params[0]);
    const Deletion deletion{get_selected_group_node(setting, application_tlv_class, params[0])};
    if (!handle_of(deletion.instance) || dcbx_view_of(setting) != dcbx_view_admin)
        return fail(invalid_instance_number);

    DcbxConfig config;
    const KOVA_status_t status = read_dcbx(setting, dcbx_view_admin, DcbxLayout::with_qcn, config);
    if (status == KOVA_STATUS_SUCCESS)
        return deletion.apply(__func__, DcbxLayout::with_qcn, config);

    LOG_ERROR("Get DCBX CFG params V1 ioctl failed.");
    if (status == KOVA_STATUS_INVALID_OPCODE && KOVA_get_dcbx_cfg_v0(setting, deletion) == KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_SUCCESS;
    return with_reason(status, cannot_get_dcbx);
}

KOVA_status_t group_AdministratorTLVSetting(node* setting)
{
    return rebuild_application_tlvs(__func__, setting);
}

KOVA_status_t group_PeerTLVSetting(node* setting)
{
    return vm_flag ? KOVA_STATUS_SUCCESS : rebuild_application_tlvs(__func__, setting);
}

KOVA_status_t group_OperationalTLVSettings(node* setting)
{
    return vm_flag ? KOVA_STATUS_SUCCESS : rebuild_application_tlvs(__func__, setting);
}

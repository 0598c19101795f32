#include "kova-backend/backend/config/ncsi.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/handlers/ncsi.h"
#include "kova-backend/ioctlinterface/controller.h"

namespace {

constexpr char static_class[] = "NCSIStaticConfiguration";
constexpr char dynamic_class[] = "NCSIDynamicConfiguration";

constexpr Reason ncsi_disabled{KOVA_STATUS_NCSI_STATUS_DISABLED, "Cannot set the property as NCSI status is Disabled."};
constexpr Reason cannot_set_ncsi{KOVA_STATUS_SET_NCSI_DYNAMIC,
                                 "Failed to set NCSI Dynamic Configuration properties. Please check kova2d.log file "
                                 "for more information."};

constexpr CodeName flag_names[] = {{0, "No"}, {ncsi_on, "Yes"}};
constexpr CodeName handshake_names[] = {{ncsi_handshake_success, "Success"}, {ncsi_handshake_error, "Error"}};

// A code without a name leaves the property as it was.
void show_code(node* group, const char* property, std::span<const CodeName> names, uint8_t code)
{
    if (const char* const name = name_for(names, code, nullptr))
        set_cached(group, property, name);
}

KOVA_status_t show_without_handshake(node* ncsi, bool supported)
{
    return set_cached(
        ncsi, {{"NCSISupport", supported ? "Supported" : "Not Supported"}, {"NCSITWHandShake", not_applicable}});
}

// What the static and the dynamic configuration both have.
KOVA_status_t show_configuration(node* group, const auto& config)
{
    show_code(group, "EnableWOLPort0", flag_names, config.enable_port0_wol);
    show_code(group, "EnableWOLPort1", flag_names, config.enable_port1_wol);
    return set_cached(group, {{"Port0MAC", hex_text(config.port0_mac, ":")},
                              {"Port1MAC", hex_text(config.port1_mac, ":")},
                              {"MgmtVLANId", decimal(config.default_vlanid)}});
}

KOVA_status_t change_field(NEMO_DYNAMIC_CONFIG& config, const node* property, const char* value)
{
    if (has_name(property, "MgmtVLANId")) {
        const std::optional<int32_t> vlan = read_property_number(property, value);
        if (!vlan)
            return KOVA_STATUS_FAILURE;
        config.default_vlanid = static_cast<uint16_t>(*vlan);
    } else if (has_name(property, "Port0MAC") || has_name(property, "Port1MAC")) {
        const std::optional<MacAddress> mac = parse_mac(value);
        if (!mac)
            return fail(invalid_value);
        std::ranges::copy(*mac, has_name(property, "Port0MAC") ? config.port0_mac : config.port1_mac);
    } else {
        uint8_t& wake_on_lan = has_name(property, "EnableWOLPort0") ? config.enable_port0_wol : config.enable_port1_wol;
        wake_on_lan = is_yes(value) ? wake_on_lan | ncsi_on : 0;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t set_ncsi_attributes(node* property, const char* value)
{
    const std::optional<Address> adapter = reference_address(property);
    if (!adapter)
        return KOVA_STATUS_FAILURE;
    IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS present{};
    KOVA_status_t status = ioctl_get_ncsi_attributes(*adapter, present);
    if (status != KOVA_STATUS_SUCCESS)
        return status;

    IOCTL_COMMON_SET_NCSI_DYNAMIC_CONFIGURATION_PARAMS change{{present.response.nemo_dynamic_cfg}};
    if (change_field(change.request.nemo_dynamic_cfg, property, value) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    status = ioctl_set_ncsi_attributes(*adapter, change);
    LOG_PLAIN(log_info, "set_ncsi_attributes status = %d\n", status);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, "ioctl_set_ncsi_attributes has failed.\n");
    return with_reason(status, cannot_set_ncsi);
}

// A virtual function may try: if the firmware refuses it, its answer is "N/A".
KOVA_status_t get_ncsi_property(node* property, char* value)
{
    if (vm_flag)
        answer_not_applicable(value);
    const KOVA_status_t status =
        KOVA_get_ncsi_attributes(find_ancestor(property, "NCSI"), property->parent, NcsiInstances::keep);
    return status == KOVA_STATUS_SUCCESS ? publish_cached(property, value) : status;
}

// As of the last refresh. No result when the property is missing.
std::optional<bool> ncsi_is_supported(node* n)
{
    const node* const support = find_property(find_ancestor(n, "NCSI"), "NCSISupport");
    if (!support)
        return std::nullopt;
    return equal_caseless(cached_value(support), "Supported");
}

// Generation 2 keeps five numbers in the field, and generation 3 a text.
Value version_text(ChipType chip, const MGMT_HBA_ATTRIBUTES& attributes)
{
    if (chip == chip_tidewell3)
        return fixed_text(attributes.ncsi_version_string).view();
    const auto [major, minor, update, patch, build] =
        *read_at<std::array<uint16_t, 5>>(raw_bytes(attributes.ncsi_version_string));
    return formatted("%d.%d.%d.%d-%d", major, minor, update, patch, build);
}

} // namespace

KOVA_status_t KOVA_get_ncsi_attributes(node* ncsi, node* group, NcsiInstances instances)
{
    const std::optional<Address> adapter = reference_address(ncsi);
    if (!adapter || !group)
        return KOVA_STATUS_FAILURE;
    const ChipType chip = get_tw_type(ncsi);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_korrin)
        return show_without_handshake(ncsi, false);

    IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS record{};
    if (const KOVA_status_t status = ioctl_get_ncsi_attributes(*adapter, record); status != KOVA_STATUS_SUCCESS)
        return status;
    const auto& answer = record.response;
    LOG_DEBUG("ncsi_state = %d", answer.ncsi_state);
    if (answer.ncsi_state != ncsi_on || chip != chip_tidewell2)
        return show_without_handshake(ncsi, answer.ncsi_state == ncsi_on);

    set_cached(ncsi, "NCSISupport", "Supported");
    if (instances == NcsiInstances::build) {
        initialize_NCSIStaticConfiguration(ncsi);
        initialize_NCSIDynamicConfiguration(ncsi);
    }
    if (!get_first_instance(ncsi, static_class) || !get_first_instance(ncsi, dynamic_class))
        return KOVA_STATUS_FAILURE;

    LOG_DEBUG("ncsi_handshake_status = %d", answer.ncsi_handshake_status);
    show_code(ncsi, "NCSITWHandShake", handshake_names, answer.ncsi_handshake_status);
    if (has_name(group, static_class)) {
        show_code(group, "PortSwap", flag_names, answer.nemo_static_cfg.port_swap);
        return show_configuration(group, answer.nemo_static_cfg);
    }
    return has_name(group, dynamic_class) ? show_configuration(group, answer.nemo_dynamic_cfg) : KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_ncsi_static_configuration(node* property, char* value, int)
{
    return get_ncsi_property(property, value);
}

KOVA_status_t handle_ncsi_dynamic_configuration(node* property, char* value, int operation)
{
    if (operation == op_get)
        return get_ncsi_property(property, value);
    if (vm_flag)
        return refuse_in_virtual_function();

    const std::optional<bool> supported = ncsi_is_supported(property);
    if (!supported) {
        LOG_ERROR("Failed to get NCSI State.");
        return KOVA_STATUS_FAILURE;
    }
    if (!*supported)
        return fail(ncsi_disabled);
    const KOVA_status_t status = set_ncsi_attributes(property, value);
    return status == KOVA_STATUS_SUCCESS ? set_cached(property, value) : status;
}

KOVA_status_t handle_get_ncsi_version(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const std::optional<Address> adapter = adapter_address(property);
    if (!adapter)
        return KOVA_STATUS_FAILURE;
    const std::optional<bool> supported = ncsi_is_supported(property);
    if (!supported) {
        LOG_PLAIN(log_error, "In %s, Failed to get NCSI State\n", __func__);
        return KOVA_STATUS_FAILURE;
    }
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (!*supported || !is_tidewell(chip))
        return publish(property, value, not_applicable);

    MGMT_CONTROLLER_ATTRIBUTES attributes{};
    if (ioctl_fetch_controller_attribs(*adapter, attributes) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s, ioctl_fetch_controller_attribs failed\n", __func__);
        return KOVA_STATUS_FAILURE;
    }
    return publish(property, value, version_text(chip, attributes.hba_attribs));
}

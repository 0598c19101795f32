#include "kova-backend/backend/config/port_build.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/channels.h"
#include "kova-backend/backend/config/dcb_instances.h"
#include "kova-backend/backend/maintenance/phy_diagnostics.h"
#include "kova-backend/hm_data/port_classes.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr Reason cannot_get_phy_details{
    KOVA_STATUS_PHY_DETAILS_FAILED,
    "Failed to get PHY Detail properties. Please check kova2d.log file for more information."};

constexpr CodeName interface_type[] = {
    {phy_interface_cx4, "CX4_10GB_TYPE"},
    {phy_interface_xfp, "XFP_10GB_TYPE"},
    {phy_interface_sfp, "SFP_1GB_TYPE"},
    {phy_interface_sfp_plus, "SFP_PLUS_10GB_TYPE"},
    {phy_interface_kr, "KR_10GB_TYPE"},
    {phy_interface_kx4, "KX4_10GB_TYPE"},
    {phy_interface_base_t_10g, "BASET_10GB_TYPE"},
    {phy_interface_base_t_1g, "BASET_1000_TYPE"},
    {phy_interface_base_x_1g, "BASEX_1000_TYPE"},
    {phy_interface_sgmii, "SGMII_TYPE"},
    {phy_interface_qsfp, "QSFP_TYPE"},
    {phy_interface_kr4, "KR4_TYPE"},
    {phy_interface_kr2, "KR2_TYPE"},
    {phy_interface_10g_disabled, "Not Supported"},
};

constexpr CodeName speed_bits[] = {
    {phy_speed_10m, "10Mb"}, {phy_speed_100m, "100Mb"}, {phy_speed_1g, "1Gb"},
    {phy_speed_10g, "10Gb"}, {phy_speed_20g, "20Gb"},   {phy_speed_40g, "40Gb"},
};

Value speed_list(uint16_t mask)
{
    return mask == 0 ? Value("0") : names_for_bits(speed_bits, mask);
}

KOVA_status_t KOVA_update_interfacetype(node* port)
{
    if (get_tw_type(port) == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    const char* name = nullptr;
    GET_PHY_DETAILS_PARAMS phy{};
    if (ioctl_get_phy_details(port_address(port), phy) == KOVA_STATUS_SUCCESS) {
        LOG_INFO("interface type = %d", phy.response.interface_type);
        name = name_for(interface_type, phy.response.interface_type, nullptr);
    }
    const KOVA_status_t status = set_cached(port, "InterfaceType", name ? name : not_applicable);
    return name ? status : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_update_speed_props(node* port)
{
    const auto show = [&](std::string_view negotiated, std::string_view forced) {
        return set_cached(port, {{"ANSpeedsSupported", negotiated}, {"ForceSpeedsSupported", forced}});
    };

    const ChipType chip = get_tw_type(port);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_tidewell2)
        return show(not_applicable, not_applicable);

    GET_PHY_DETAILS_PARAMS phy{};
    const KOVA_status_t status = ioctl_get_phy_details(port_address(port), phy);
    LOG_INFO("Status of ioctl_get_phy_details = %d", status);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_phy_details);
    if (phy.response.extended_phy_details != phy_details_have_speeds)
        return show(not_applicable, not_applicable);

    const Value negotiated = speed_list(phy.response.auto_speeds_supported);
    const Value forced = speed_list(phy.response.fixed_speeds_supported);
    LOG_INFO("auto_speeds_supported = %d", phy.response.auto_speeds_supported);
    LOG_INFO("temp_speed_supported for Auto = %s", negotiated.c_str());
    LOG_INFO("fixed_speeds_supported = %d", phy.response.fixed_speeds_supported);
    LOG_INFO("temp_speed_supported for Force = %s", forced.c_str());
    return show(negotiated, forced);
}

} // namespace

KOVA_status_t KOVA_get_port_discovery_config(node* adapter)
{
    const ChipType chip = get_tw_type(adapter);
    for (int number = 0; number < MAX_PHYSICAL_PORTS; ++number) {
        node* const function = get_valid_phba(adapter, number);
        if (!handle_of(function))
            continue;
        LOG_DEBUG("j = %d phba = %s%d bitmap = %d", number, function->node_name, instance_number(function),
                  kova_glob.port_bitmap[instance_number(adapter)][number]);

        node* const port = initialize_PortDiscoveryAndConfiguration(adapter);
        if (!port) {
            LOG_CRITICAL("Failed to initialize PortDiscoveryAndConfiguration group.");
            continue;
        }
        set_cached_number(port, "PortNumber", number);
        lend_handle(port, handle_of(function));
        KOVA_update_interfacetype(port);
        KOVA_update_speed_props(port);
        KOVA_update_is_clear_counter(port);

        if (build_dcb_instances(__func__, port) == KOVA_STATUS_SUCCESS &&
            (chip == chip_tidewell3 || chip == chip_orvale))
            KOVA_get_multi_channels_info(number, port);
    }
    return KOVA_STATUS_SUCCESS;
}

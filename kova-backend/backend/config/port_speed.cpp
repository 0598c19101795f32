// The speed that a port is configured for, and the command that changes it.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

// Reads the speed settings of a port and carries out the command that changes them. Both
// directions use port_speed_list, which pairs a mode and the name of a speed with the firmware's
// code: a read goes from code to names, the command from names to code. One query refreshes
// ConfiguredSpeed, Mode and DACCableLength together, and the command depends on that when it
// compares its arguments with the present settings. It sends a new setting only after checking the
// mode, cable, vNIC state and supported speeds.
constexpr Reason cannot_get_link_speed{
    KOVA_STATUS_GET_LINK_SPEED_FAILED,
    "Failed to get link speed properties. Please check kova2d.log file for more information."};
constexpr Reason cannot_set_speed{KOVA_STATUS_SET_LINK_SPEED_FAILED,
                                  "Failed to SetPortSpeed. Please check kova2d.log file for more information."};
constexpr Reason not_a_single_speed{
    KOVA_STATUS_SPEED_FORCE,
    "Failed to SetPortSpeed. When Mode is Force, Speed must be one of 10Mb, 100Mb, 1Gb, 10Gb, 20Gb and 40Gb."};
constexpr Reason cable_length_missing{KOVA_STATUS_SPEED_DAC_CABLE,
                                      "Failed to SetPortSpeed. DAC Cable Length is required when mode is Force."};
constexpr Reason speed_missing{KOVA_STATUS_SPEED_REQURIED,
                               "Failed to SetPortSpeed. Speed is requried when Mode is Force or Auto-Negotiate."};
constexpr Reason unsupported_on_tidewell2{KOVA_STATUS_SETSPEED_NOT_SUPPORTED_ON_TW2,
                                          "Failed to SetPortSpeed. This command is not Supported on TW2 controller."};
constexpr Reason unsupported_speed{KOVA_STATUS_SET_PORTSPEED_NOT_SUPPORTED,
                                   "Failed to SetPortSpeed. Please check ANSpeedsSupported and ForceSpeedsSupported "
                                   "properties for supported PortSpeed values on existing PHY."};
constexpr Reason already_configured{KOVA_STATUS_SPEED_ALREADY_CONFIGURED,
                                    "Given port speed settings are already configured. No changes done."};
constexpr Reason too_slow_for_vnic{KOVA_STATUS_1GBSPEED_NOT_SUPPORTED,
                                   "When vNIC is Enabled 1GB port speed is not supported."};

// These texts are both what a client passes as the mode and what the Mode property shows.
constexpr char mode_default[] = "Default";
constexpr char mode_force[] = "Force";
constexpr char mode_negotiate[] = "Auto-Negotiate";
constexpr char default_speed[] = "0";

// One setting that the firmware knows. The mode belongs to the key, as the same speed has a
// different code in each mode: "10Gb" is 1 when forced and 3 when negotiated.
struct port_speed_type {
    const char* mode;
    const char* speed_name;
    uint16_t speed; // the firmware's code
};

// No code and no pair of mode and name may appear twice, since both lookups stop at the first
// match. A combination is one name, matched as a whole with the fastest speed first: "10Gb/1Gb" is
// found, "1Gb/10Gb" is not.
constexpr port_speed_type port_speed_list[] = {
    {mode_default, default_speed, 0},
    {mode_force, "1Gb", 2},
    {mode_force, "10Gb", 1},
    {mode_force, "40Gb", 14},
    {mode_force, "100Mb", 12},
    {mode_force, "10Mb", 13},
    {mode_force, "20Gb", 19},
    {mode_negotiate, "40Gb", 15},
    {mode_negotiate, "10Gb", 3},
    {mode_negotiate, "1Gb", 4},
    {mode_negotiate, "100Mb", 5},
    {mode_negotiate, "10Mb", 9},
    {mode_negotiate, "10Gb/1Gb", 6},
    {mode_negotiate, "1Gb/100Mb", 8},
    {mode_negotiate, "10Gb/1Gb/100Mb", 7},
    {mode_negotiate, "1Gb/100Mb/10Mb", 10},
    {mode_negotiate, "100Mb/10Mb", 11},
    {mode_negotiate, "40Gb/10Gb", 16},
    {mode_negotiate, "40Gb/1Gb", 17},
    {mode_negotiate, "40Gb/10Gb/1Gb", 18},
    {mode_negotiate, "20Gb", 20},
    {mode_negotiate, "20Gb/1Gb", 22},
    {mode_negotiate, "20Gb/10Gb", 21},
    {mode_negotiate, "20Gb/10Gb/1Gb", 23},
};

// Case does not matter. A missing row gives an empty result and not 0, because 0 is the valid code
// of the default mode.
std::optional<uint16_t> speed_code(std::string_view mode, std::string_view speed)
{
    for (const port_speed_type& row : port_speed_list)
        if (equal_caseless(row.mode, mode) && equal_caseless(row.speed_name, speed))
            return row.speed;
    return std::nullopt;
}

void show_settings(node* port, const GET_LINK_SPEED_PARAMS& settings)
{
    const uint16_t code = settings.response.mac_speed;
    set_cached_number(port, "DACCableLength", settings.response.dac_cable_length);

    // Looks the code up in reverse: 22 shows the mode "Auto-Negotiate" and the speed "20Gb/1Gb".
    // The code port_speed_auto shows "All Supported Speeds" instead of the name in its row.
    const port_speed_type* const row = std::ranges::find(port_speed_list, code, &port_speed_type::speed);
    // A code that is not in the list counts as negotiated, and ConfiguredSpeed keeps its cached
    // text.
    if (row == std::end(port_speed_list))
        set_cached(port, "Mode", mode_negotiate);
    else
        set_cached(port, {{"Mode", row->mode},
                          {"ConfiguredSpeed", code == port_speed_auto ? "All Supported Speeds" : row->speed_name}});
}

// One of the lists of supported speeds; null when the port lacks it.
const char* supported_speeds(const char* caller, node* port, const char* name)
{
    const node* const property = find_property(port, name);
    if (!property)
        LOG_AS(caller, log_error, " Failed to get %s node", name);
    return property ? cached_value(property) : nullptr;
}

// vNICEnabled of the port's NIC function; empty when only other ports have one.
std::optional<Value> vnic_state(const char* caller, node* port, ChipType chip)
{
    // No NIC function at all gives an empty optional, which makes do_SetPortSpeed fail. That
    // differs from the empty text below, with which the command goes on.
    if (!first_nic_function(port))
        return std::nullopt;
    node* const function = function_on_port(adapter_of(port), Driver::nic, get_phba_port_number(port));
    if (!function)
        return Value();

    LOG_AS(caller, log_error, "port_number = %s", cached_value(function, "PortNumber"));
    // On a Korrin the state is taken as false without reading the property.
    return chip == chip_korrin ? Value(true_text(false)) : read_property(function, "vNIC/vNICEnabled");
}

KOVA_status_t check_forced(const char* caller, std::string_view speed, std::string_view supported,
                           std::string_view vnic_enabled)
{
    // Checked first, so that a client with vNIC on learns the real obstacle, whatever the list of
    // supported speeds says.
    if (is_true(vnic_enabled) && equal_caseless(speed, "1Gb"))
        return fail(too_slow_for_vnic);
    // Only a state that clearly reads false leads to the checks below. In the other cases the
    // speed passes here, and do_SetPortSpeed still requires a row for it.
    if (!equal_caseless(vnic_enabled, true_text(false)))
        return KOVA_STATUS_SUCCESS;

    if (kova_validate_list(speed, supported) != KOVA_STATUS_SUCCESS)
        return fail(unsupported_speed);
    // Catches a combination: "10Gb/1Gb" has a row for negotiation but none for "Force".
    if (!speed_code(mode_force, speed)) {
        LOG_AS(caller, log_error, "When Mode is Force 10GB, 1GB, 100Mb 10Mb 10Mb, 20Gb and 40Gb are Supported.");
        return fail(not_a_single_speed);
    }
    return KOVA_STATUS_SUCCESS;
}

// A PHY with several speeds may combine them, and the firmware decides which combinations it takes.
KOVA_status_t check_negotiated(std::string_view speed, std::string_view supported)
{
    if (speed.empty())
        return fail(speed_missing);
    // A comma means that the PHY lists several speeds. With "10Gb,1Gb" any speed passes on to the
    // table lookup, "10Gb/1Gb" among them; with "10Gb" alone only that speed does.
    return contains(supported, ",") || equal_caseless(speed, supported) ? KOVA_STATUS_SUCCESS : fail(unsupported_speed);
}

KOVA_status_t send_speed(const char* caller, const Address& to, uint16_t code, uint16_t cable_length)
{
    // The same port number goes out as both the physical and the virtual port.
    SET_LINK_SPEED_PARAMS_V1 setting{{.physical_port = to.phba_port,
                                      .virtual_port = to.phba_port,
                                      .mac_speed = code,
                                      .dac_cable_length = cable_length}};
    LOG_AS(caller, log_info, "phy_port = %d", setting.request.physical_port);
    LOG_AS(caller, log_info, "virtual_port = %d", setting.request.virtual_port);
    LOG_AS(caller, log_info, "mac_speed = %d", code);
    LOG_AS(caller, log_info, "dac_cable_length = %d", cable_length);
    const KOVA_status_t status = ioctl_set_port_speed(to, setting);
    // One status gets its own reason, which points the client to the properties that list the
    // supported speeds. Other failures get the general one.
    return or_fail(status, status == unsupported_speed.code ? unsupported_speed : cannot_set_speed);
}

} // namespace

KOVA_status_t handle_get_link_speed_properties(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function();
    node* const port = port_of(property);
    const ChipType chip = get_tw_type(port);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    // A Tidewell2 is not asked and goes straight to "N/A" for all three properties.
    if (chip != chip_tidewell2) {
        const Address to = port_address(port);
        GET_LINK_SPEED_PARAMS settings{.request = {.physical_port = to.phba_port}};
        const KOVA_status_t status = ioctl_get_link_speed(to, settings);
        LOG_INFO("status of ioctl_get_link_speed = %d", status);
        if (status == KOVA_STATUS_SUCCESS) {
            // Caches all three settings, whichever of them was asked for; the line below publishes
            // the one that was.
            show_settings(port, settings);
            return publish_cached(property, value);
        }
        // An invalid opcode means that the firmware does not know the command, so it is handled
        // like a chip without these settings. Any other failure is reported.
        if (status != KOVA_STATUS_INVALID_OPCODE)
            return fail(cannot_get_link_speed);
    }
    for (const char* name : {"ConfiguredSpeed", "Mode", "DACCableLength"})
        set_cached(port, name, not_applicable);
    return publish_cached(property, value);
}

// Works in a fixed order: refresh the present settings, stop if nothing would change, check the
// arguments for their mode, find the code, then send it. Nothing is sent to change the port before
// all checks have passed.
KOVA_status_t do_SetPortSpeed(node* port, node* command, Params params)
{
    // Positions of the command's arguments; they have to follow the order in which the command
    // declares them.
    enum { slot_speed, slot_mode, slot_cable_length };
    const Arguments arguments(command, params);
    const ChipType chip = get_tw_type(port);
    if (chip == chip_tidewell2)
        return fail(unsupported_on_tidewell2);
    // The default mode ignores any speed given and uses "0", the name in its row, so that the
    // comparison and the lookup below work as for the other modes.
    const char* const speed = arguments.is(slot_mode, mode_default) ? default_speed : arguments.text(slot_speed);

    // This read refreshes Mode and DACCableLength as well.
    const std::optional<Value> configured = read_property(port, "ConfiguredSpeed");
    const char* const forceable = supported_speeds(__func__, port, "ForceSpeedsSupported");
    const char* const negotiable = supported_speeds(__func__, port, "ANSpeedsSupported");
    if (!configured || !forceable || !negotiable)
        return KOVA_STATUS_FAILURE;
    // All three settings have to match. The command then succeeds with a reason that says nothing
    // was changed.
    if (equal_caseless(speed, *configured) && arguments.is(slot_mode, cached_value(port, "Mode")) &&
        arguments.is(slot_cable_length, cached_value(port, "DACCableLength")))
        return succeed_with(already_configured);

    const bool forced = arguments.is(slot_mode, mode_force);
    const bool sfp_plus = property_reads(port, "InterfaceType", "SFP_PLUS_10GB_TYPE");
    // Only a forced speed on SFP+ requires the length.
    if (sfp_plus && forced && !arguments.given(slot_cable_length))
        return fail(cable_length_missing);

    // Read in every mode, so a port for which no NIC function is found at all cannot be set, even
    // to the default.
    const std::optional<Value> vnic_enabled = vnic_state(__func__, port, chip);
    if (!vnic_enabled)
        return KOVA_STATUS_FAILURE;
    if (forced && check_forced(__func__, speed, forceable, *vnic_enabled) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (arguments.is(slot_mode, mode_negotiate) && check_negotiated(speed, negotiable) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // Without a row the speed would go out as code 0, which the firmware takes for the default speeds.
    const std::optional<uint16_t> code = speed_code(arguments.text(slot_mode), speed);
    if (!code)
        return fail(unsupported_speed);

    const bool takes_cable = sfp_plus || property_reads(port, "InterfaceType", "QSFP_TYPE");
    // For interfaces other than SFP+ and QSFP a given length is ignored and 0 is sent. Where it
    // counts, an argument that yields no number ends the command before anything is sent.
    const std::optional<int32_t> cable_length = takes_cable ? arguments.number(slot_cable_length) : 0;
    if (!cable_length)
        return KOVA_STATUS_FAILURE;
    return send_speed(__func__, port_address(port), *code, static_cast<uint16_t>(*cable_length));
}

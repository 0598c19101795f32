/*
 * Keeps the state of every physical port, answers the commands about it and tells PCI functions
 * when it changes. A port's speed is not stored but worked out from its PHY and its configured
 * code through the tables below, each time it is needed. Link changes are stored first and then go
 * through `report_link`, which reads the port afresh and posts events through the `Hardware`
 * topic. The logical link in those events and in the status answer comes from the function's
 * domain, which is given the physical state. Some commands name a port and can be refused, while
 * others act on the port of the function that sent them.
 */
#include "sim/firmware/ports.h"

#include "sim/firmware/domains.h"
#include "sim/firmware/hardware.h"
#include "wire/nic_commands.h"

namespace sim {
namespace {

const TopicRegistration<Ports> registration;

constexpr uint8_t full_duplex = 2;
constexpr size_t page_size = 256;

// Ties a PHY's capability bit to its rate. The order of the table matters, because `speed_for`
// takes the first entry that matches.
struct Speed {
    uint16_t phy_bit;
    uint32_t mbps;
};

// The fastest first.
constexpr Speed speeds[] = {
    {phy_speed_40g, 40000}, {phy_speed_20g, 20000}, {phy_speed_10g, 10000},
    {phy_speed_1g, 1000},   {phy_speed_100m, 100},  {phy_speed_10m, 10},
};

// A code with which a port can be configured, and the speeds that it stands for.
struct Setting {
    // Looked up by `speeds_of`. A code that is missing from a table yields no speeds from it.
    uint16_t code;
    uint16_t phy_bits;
};

// The driver and the management library each have their own code for 20 Gb/s.
constexpr uint16_t library_speed_20g = 19;

// Each code here stands for exactly one speed and is checked against the PHY's `fixed_speeds`.
constexpr Setting forced_settings[] = {
    {port_speed_10m, phy_speed_10m}, {port_speed_100m, phy_speed_100m}, {port_speed_1g, phy_speed_1g},
    {port_speed_10g, phy_speed_10g}, {port_speed_20g, phy_speed_20g},   {library_speed_20g, phy_speed_20g},
    {port_speed_40g, phy_speed_40g},
};

// A code here can stand for several speeds and is checked against the PHY's `auto_speeds`, so a
// PHY that leaves that field at 0 accepts none of them.
constexpr Setting negotiated_settings[] = {
    {3, phy_speed_10g},
    {4, phy_speed_1g},
    {5, phy_speed_100m},
    {6, phy_speed_10g | phy_speed_1g},
    {7, phy_speed_10g | phy_speed_1g | phy_speed_100m},
    {8, phy_speed_1g | phy_speed_100m},
    {9, phy_speed_10m},
    {10, phy_speed_1g | phy_speed_100m | phy_speed_10m},
    {11, phy_speed_100m | phy_speed_10m},
    {15, phy_speed_40g},
    {16, phy_speed_40g | phy_speed_10g},
    {17, phy_speed_40g | phy_speed_1g},
    {18, phy_speed_40g | phy_speed_10g | phy_speed_1g},
    {20, phy_speed_20g},
    {21, phy_speed_20g | phy_speed_10g},
    {22, phy_speed_20g | phy_speed_1g},
    {23, phy_speed_20g | phy_speed_10g | phy_speed_1g},
};

// None unless the PHY has all the speeds of the setting.
uint16_t speeds_of(std::span<const Setting> settings, uint16_t code, uint16_t supported)
{
    const auto found = std::ranges::find(settings, code, &Setting::code);
    // All bits must be supported, not just some: code 6 needs 10 Gb/s and 1 Gb/s, so a PHY with
    // only 10 Gb/s gets 0 rather than the one speed it has. The end test comes first, so an
    // unknown code is never dereferenced.
    return found != settings.end() && (found->phy_bits & ~supported) == 0 ? found->phy_bits : 0;
}

// The speed at which a PHY runs when it is configured with a code; null when it cannot.
const Speed* speed_for(const Phy& phy, uint16_t code)
{
    // A PHY that negotiates nothing falls back on its fixed speeds. The default `Phy` has
    // `auto_speeds` 0 and fixed speeds of 1 and 10 Gb/s, so automatic configuration runs it at
    // 10000 Mb/s.
    const uint16_t by_default = phy.auto_speeds != 0 ? phy.auto_speeds : phy.fixed_speeds;
    // The `|` binds tighter than the conditional, so both table lookups belong to the branch for
    // codes other than automatic.
    const uint16_t offered = code == port_speed_auto ? by_default
                                                     : speeds_of(forced_settings, code, phy.fixed_speeds) |
                                                           speeds_of(negotiated_settings, code, phy.auto_speeds);
    // Finds the fastest speed on offer, as the table starts with the fastest: code 23 on a PHY
    // that negotiates 20, 10 and 1 Gb/s gives 20000. With no bits offered nothing matches, and the
    // result is null.
    const auto* found = std::ranges::find_if(speeds, [&](const Speed& speed) { return offered & speed.phy_bit; });
    return found == std::end(speeds) ? nullptr : found;
}

// The code of link events and of the link status, which is not the one that a port is configured with.
uint8_t reported_speed(const Port& port)
{
    const uint32_t mbps = port.is_up() ? port.speed_mbps() : 0;
    // The code is the position of the rate in `port_speeds_mbps`. A port that is down is looked up
    // as 0 Mb/s, whatever it is configured for.
    return uint8_t(std::ranges::find(port_speeds_mbps, mbps) - port_speeds_mbps.begin());
}

// The identity page of a short-reach SFP+ module.
Bytes optical_module(unsigned port)
{
    constexpr size_t text_width = 16;
    constexpr size_t identifier = 0, compliance = 3, vendor_name = 20, part_number = 40, serial_number = 68;
    constexpr uint8_t identifier_sfp = 0x03, compliance_short_reach = 0x10;

    Bytes page(page_size);
    const auto put_text = [&](size_t offset, std::string text) {
        // Pads with spaces or cuts to exactly 16 characters, so that a text fills its field and
        // cannot run into the next: the vendor name ends at offset 36, before the part number at
        // 40.
        text.resize(text_width, ' ');
        std::ranges::copy(text, &page[offset]);
    };
    page[identifier] = identifier_sfp;
    page[compliance] = compliance_short_reach;
    put_text(vendor_name, "Zentra");
    put_text(part_number, "ZSR-10G-300");
    put_text(serial_number, "ZS2600" + std::to_string(port));
    return page;
}

// Its diagnostics page, which starts with the temperature at which it raises an alarm.
Bytes module_diagnostics()
{
    constexpr uint8_t alarm_celsius = 78;
    Bytes page(page_size);
    page.front() = alarm_celsius;
    return page;
}

} // namespace

uint32_t Port::speed_mbps() const
{
    // Carrier and the enabled state are not looked at, so callers that want the running speed must
    // test `is_up()` first, as `reported_speed` does. The result is 0 when the PHY cannot run at
    // the configured code.
    const Speed* speed = speed_for(phy, speed_code);
    return speed ? speed->mbps : 0;
}

Ports::Ports(Firmware& firmware) : firmware_(firmware)
{
    // Ports are added only here, so the pointers that `find` hands out are not invalidated by
    // later growth. Names run from 'A': port 2 is 'C'.
    for (unsigned port = 0; port < firmware.board().ports; port++)
        ports_.push_back({.name = char('A' + port),
                          .transceiver_pages = {{transceiver_page_identity, optical_module(port)},
                                                {transceiver_page_diagnostics, module_diagnostics()}}});

    firmware.handle(op::common::query_link_status, this, &Ports::query_link_status);
    firmware.handle(op::common::get_link_speed, this, &Ports::get_link_speed);
    firmware.handle(op::common::set_link_speed, this, &Ports::set_link_speed);
    firmware.handle(op::common::get_phy_details, this, &Ports::get_phy_details);
    firmware.handle(op::common::get_port_name, this, &Ports::get_port_name);
    firmware.handle(op::common::read_transceiver, this, &Ports::read_transceiver);
    firmware.handle(op::common::get_flow_control, this, &Ports::get_flow_control);
    firmware.handle(op::common::set_flow_control, this, &Ports::set_flow_control);
}

void Ports::set_carrier(uint8_t port, bool present, uint8_t link_down_type)
{
    // `report_link` takes this lock again while it is held here, so it has to be one that the same
    // thread can take more than once.
    const auto held = firmware_.lock();
    // Both fields are set before the report, because the event is built from them. The reason for
    // the loss is kept in the port but sent only in events that say the link is down.
    at(port).has_carrier = present;
    at(port).link_down_type = link_down_type;
    report_link(port);
}

void Ports::set_optics(uint8_t port, uint8_t state, uint8_t link_effect)
{
    const auto held = firmware_.lock();
    at(port).optics_state = state;
    at(port).optics_link_effect = link_effect;

    PortMisconfigEvent event{};
    // The event carries the optics state of all ports, not only the one that changed, as far as
    // its arrays reach. Entries beyond the last port stay zero.
    for (size_t i = 0; i < std::min(ports_.size(), std::size(event.optics_state)); i++) {
        event.optics_state[i] = ports_[i].optics_state;
        event.link_effect[i] = ports_[i].optics_link_effect;
    }
    // Unlike a link report, this goes to every function of the board, since the event describes
    // all of the ports.
    for (const FunctionPlan& function : firmware_.board().functions)
        firmware_.topic<Hardware>().post_event(function.number, EventCode::port, event_type_port_misconfig,
                                               {.port_misconfig = event});
}

void Ports::report_link(const FunctionPlan& function)
{
    const auto held = firmware_.lock();
    const Port& port = at(function.port);
    // `up` may be the physical or the logical state, but the speed always comes from the physical
    // port. A logical link that is down on a port that is up therefore still carries the port's
    // speed.
    const auto post = [&](bool up, uint8_t kind) {
        const LinkStateEvent event{.physical_port = function.port,
                                   .link_status = uint8_t(kind | (up ? link_event_up : 0)),
                                   .port_duplex = full_duplex,
                                   .port_speed = reported_speed(port),
                                   .link_down_type = up ? uint8_t{0} : port.link_down_type};
        firmware_.topic<Hardware>().post_event(function.number, EventCode::link_state, 0, {.link_state = event});
    };

    // Korrin's functions get two events, the physical link first and then the logical one.
    // Functions of other chips get only the logical one.
    if (firmware_.chip() == ChipKind::korrin)
        post(port.is_up(), 0);
    post(firmware_.topic<Domains>().of(function.number).link_up(port.is_up()), link_event_logical);
}

void Ports::report_link(uint8_t port)
{
    for (const FunctionPlan& function : firmware_.board().functions)
        if (function.port == port)
            report_link(function);
}

Status Ports::query_link_status(Command& command)
{
    const Domain* domain = firmware_.topic<Domains>().find(command);
    if (!domain)
        return illegal_field;

    // Version 0 has the same layout, without the pause flags.
    const Port& port = at(command.function.port);
    // From version 1 on, `phys_fcv` is set even when both pause flags are off, so a pause that is
    // off can be told from an answer that says nothing about pause.
    const bool with_pause = command.header.version >= 1;
    return command.reply(
        LINK_STATUS_QUERY_PARAMS_V1{{.port_number = command.function.port,
                                     .link_duplex = port.is_up() ? full_duplex : 0u,
                                     .physical_port_speed = reported_speed(port),
                                     .qos_link_speed = uint16_t(port.is_up() ? domain->nic_bandwidth_limit : 0),
                                     .logical_link_status = domain->link_up(port.is_up()),
                                     .phys_txf = with_pause && port.tx_pause,
                                     .phys_rxf = with_pause && port.rx_pause,
                                     .phys_fcv = with_pause}});
}

Status Ports::get_link_speed(Command& command)
{
    const Port* port = find(command.read<GET_LINK_SPEED_PARAMS>().request.physical_port);
    if (!port)
        return illegal_field;
    // Gives the configured code and not the running speed, so the answer is the same while the
    // port is down.
    return command.reply(GET_LINK_SPEED_PARAMS{.response = {port->speed_code, port->dac_cable_length}});
}

Status Ports::set_link_speed(Command& command)
{
    const auto request = command.read<SET_LINK_SPEED_PARAMS_V1>().request;
    Port* port = find(request.physical_port);
    // The code is tried against the PHY before anything is stored, so a refused request leaves the
    // port's speed and cable length untouched.
    if (!port || !speed_for(port->phy, request.mac_speed))
        return illegal_field;

    port->speed_code = request.mac_speed;
    port->dac_cable_length = request.dac_cable_length;
    // Sent after the new code is in place, so that the event has the new speed. It also goes out
    // when the request changes nothing.
    report_link(request.physical_port);
    return success;
}

Status Ports::get_phy_details(Command& command)
{
    const Phy& phy = at(command.function.port).phy;
    return command.reply(GET_PHY_DETAILS_PARAMS{{.phy_type = phy.type,
                                                 .interface_type = phy.interface,
                                                 .extended_phy_details = phy_details_have_speeds,
                                                 .auto_speeds_supported = phy.auto_speeds,
                                                 .fixed_speeds_supported = phy.fixed_speeds}});
}

Status Ports::get_port_name(Command& command)
{
    // One answer names all ports: with two of them it holds 'A' and 'B', and the remaining bytes
    // are zero. The loop is bounded by both sizes, so names beyond the array are dropped.
    std::array<char, sizeof(IOCTL_COMMON_GET_PORT_NAME_PARAMS_V1)> names{};
    for (size_t i = 0; i < std::min(ports_.size(), names.size()); i++)
        names[i] = ports_[i].name;
    return command.reply(names);
}

Status Ports::read_transceiver(Command& command)
{
    auto params = command.read<KOVA_IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS>();
    const Port* port = find(params.request.port_num);
    if (!port)
        return illegal_field;
    // A port without a module has no pages, so every page number fails here, just as an unknown
    // page of a present module does.
    const auto page = port->transceiver_pages.find(uint32_t{params.request.page_num});
    if (page == port->transceiver_pages.end())
        return failed(FW_DETAIL_NO_TRANSCEIVER);

    // Copies no more than the smaller of the page and the field. The answer starts out as a copy
    // of the command, so the bytes outside the copied data are whatever the command held.
    std::memcpy(params.response.page_data, page->second.data(),
                std::min(page->second.size(), sizeof params.response.page_data));
    return command.reply(params);
}

Status Ports::get_flow_control(Command& command)
{
    const Port& port = at(command.function.port);
    return command.reply(decltype(IOCTL_COMMON_GET_FLOW_CONTROL::response){port.tx_pause, port.rx_pause});
}

Status Ports::set_flow_control(Command& command)
{
    const auto request = command.read<SetFlowControlParams>().request;
    Port& port = at(command.function.port);
    // Any value other than zero turns a direction on. These are the same flags that
    // `PortControls::manage_flow_control` reads and sets, so a change by either command shows in
    // the other.
    port.tx_pause = request.tx_flow_control != 0;
    port.rx_pause = request.rx_flow_control != 0;
    return success;
}

Status Ports::set_emi_canceller(Command& command)
{
    const auto request = command.read<EmiCancellerParams>().request;
    Port* port = find(request.port);
    // Only a BASE-T PHY has this setting. On other PHYs the request gets the same status as a port
    // that does not exist.
    if (!port || port->phy.type != Phy::type_base_t)
        return illegal_field;
    port->emi_canceller = request.enable != 0;
    return success;
}

} // namespace sim

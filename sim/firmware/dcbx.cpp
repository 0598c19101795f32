/*
 * Keeps for each port the administrator's settings and those last announced by a peer, and works
 * out the operational ones on demand, so they follow a change of either at once. Four Feature
 * descriptions name byte ranges of DcbxConfig, which lets one routine negotiate, compare and copy
 * them all. heard_peer decides whether the stored peer counts at the moment, and both negotiation
 * and the frame counters depend on it. A new mode and an erased flash region are only noted, and
 * reboot puts them into effect.
 */
#include "sim/firmware/dcbx.h"

#include "sim/firmware/flash.h"
#include "sim/firmware/lldp.h"

namespace sim {
namespace {

const TopicRegistration<Dcbx> registration;

constexpr uint8_t supported_priority_groups = 4;

uint8_t count_entries(const DcbxConfig& config)
{
    return uint8_t(std::ranges::count(config.app_settings, dcbx_on, &DCBX_APP_SETTINGS::valid));
}

// The stated number of entries must equal the number marked valid: stating 3 with 2 marked is
// refused. A priority must name an existing group or the strict one.
bool is_consistent(const DcbxConfig& config)
{
    return config.num_app_entries_valid == count_entries(config) &&
           std::ranges::all_of(config.priority_in_bwg.pg_up_settings, [](const DCBX_PG_SETTINGS& priority) {
               return priority.bwg_id < dcbx_priority_groups || priority.bwg_id == dcbx_strict_priority_group;
           });
}

// A feature's state word, and the bytes of the configuration that hold its values.
struct Feature {
    // Offsets into DcbxConfig. The end is exclusive: it is the offset of the field behind the
    // values.
    size_t state;
    size_t first;
    size_t end;

    uint32_t state_in(const DcbxConfig& config) const { return record_at<uint32_t>(bytes_of(config), state); }
    std::span<const uint8_t> values_in(const DcbxConfig& config) const
    {
        return bytes_of(config).subspan(first, end - first);
    }
    // The state word is passed apart from the source, so that a negotiated state can go with the
    // values of either side.
    void store(DcbxConfig& config, uint32_t word, const DcbxConfig& source) const
    {
        auto* const bytes = reinterpret_cast<uint8_t*>(&config);
        std::ranges::copy(bytes_of(word), bytes + state);
        std::ranges::copy(values_in(source), bytes + first);
    }
};

// These ranges rely on the field order of DcbxConfig: moving a field there changes what is
// compared and copied here.
constexpr Feature priority_groups{offsetof(DcbxConfig, pg_state), offsetof(DcbxConfig, priority_in_bwg),
                                  offsetof(DcbxConfig, pfc)};
constexpr Feature flow_control{offsetof(DcbxConfig, pfc_state), offsetof(DcbxConfig, pfc),
                               offsetof(DcbxConfig, app_settings)};
constexpr Feature applications{offsetof(DcbxConfig, appl_state), offsetof(DcbxConfig, app_settings),
                               offsetof(DcbxConfig, qcn_cnpv_bv)};
constexpr Feature congestion{offsetof(DcbxConfig, qcn_state), offsetof(DcbxConfig, qcn_cnpv_bv),
                             offsetof(DcbxConfig, rsvd0)};

// A willing side takes the values of one that is not. Two that are equally willing must agree already.
void negotiate(const Feature& feature, const DcbxConfig& admin, const DcbxConfig* peer, DcbxConfig& result)
{
    const uint32_t own = feature.state_in(admin);
    // No peer reads as a peer that advertises nothing, so the next test returns before the peer is
    // dereferenced. The port then keeps its own values, and only the enabled bit of its state.
    const uint32_t other = peer ? feature.state_in(*peer) : 0;
    if (!(own & other & dcbx_feature_advertise))
        return feature.store(result, own & dcbx_feature_enabled, admin);

    // The exclusive or is set when exactly one side is willing. If both or neither are, different
    // values end in the error state with the port's own values kept.
    const bool one_yields = (own ^ other) & dcbx_feature_willing;
    if (!one_yields && !std::ranges::equal(feature.values_in(admin), feature.values_in(*peer)))
        return feature.store(result, dcbx_feature_error, admin);
    // Enabled needs both sides. Two factory configurations are equally willing and hold equal
    // values, so all four features are synced, but flow control stays off because neither side
    // enables it.
    feature.store(result, dcbx_feature_synced | (own & other & dcbx_feature_enabled),
                  own & dcbx_feature_willing ? *peer : admin);
}

// The state word counts as well, so enabling a feature without touching its values is a
// difference.
bool differs(const Feature& feature, const DcbxConfig& a, const DcbxConfig& b)
{
    return feature.state_in(a) != feature.state_in(b) ||
           !std::ranges::equal(feature.values_in(a), feature.values_in(b));
}

} // namespace

// All features are advertised as willing, so a factory port yields to an unwilling peer. Group 0
// gets 100 percent and the remaining groups are left at zero.
DcbxConfig factory_dcbx_config()
{
    constexpr uint32_t offered = dcbx_feature_advertise | dcbx_feature_willing;
    constexpr uint8_t whole_bandwidth = 100;
    return {.dcbx_state = dcbx_on,
            .num_pgs_supported = supported_priority_groups,
            .pg_state = offered | dcbx_feature_enabled,
            .pfc_state = offered,
            .qcn_state = offered,
            .appl_state = offered | dcbx_feature_enabled,
            .priority_in_bwg = {.bwg_percentage = {whole_bandwidth}}};
}

Dcbx::Dcbx(Firmware& firmware)
    : knows_qcn(firmware.chip() == ChipKind::orvale), firmware_(firmware), ports_(firmware.board().ports)
{
    firmware.handle(op::dcbx::get_config, this, &Dcbx::get_config);
    firmware.handle(op::dcbx::set_config, this, &Dcbx::set_config);
    firmware.handle(op::dcbx::get_mib_info, this, &Dcbx::get_counters);
    firmware.handle(op::dcbx::set_mode, this, &Dcbx::set_mode);
    // Reports the saved mode, so a new mode can be read back before the reboot that makes it
    // active.
    firmware.handle(op::dcbx::get_mode, [this](Command& command) {
        return command.reply(DCBX_GET_DCBX_MODE_PARAMS{{.dcbx_mode = at(command.function.port).saved_mode}});
    });
    firmware.handle(op::common::get_operating_parameters, this, &Dcbx::get_operating_parameters);
    // Erasing only marks the port. Its settings stay in use until reboot sees the mark.
    firmware.topic<Flash>().on_erase_by(ENUM_MGMT_FLASHROM_OPTYPE_CFG_DCBX,
                                        [this](const FunctionPlan& function) { at(function.port).erased = true; });
}

void Dcbx::announce(uint8_t port, const DcbxPeer& peer)
{
    const auto held = firmware_.lock();
    // Stored before the check, because heard_peer examines the stored peer. A dropped announcement
    // is kept too, and can count later when the mode or LLDP allows it.
    at(port).peer = peer;
    if (!heard_peer(port)) {
        at(port).counters.dcbx_stats.num_packets_dropped++;
        return;
    }
    // Must rise before count_exchange, which copies it as the acknowledged number.
    at(port).counters.port_vars.Peer_sequence_number++;
    count_exchange(port);
}

DcbxConfig Dcbx::operational(uint8_t port)
{
    const auto held = firmware_.lock();
    const DcbxConfig& admin = at(port).admin;
    const DcbxConfig* const peer = heard_peer(port);
    // Starting from the administrator's copy fills the fields that no feature covers.
    DcbxConfig result = admin;
    for (const Feature& feature : {priority_groups, flow_control, applications, congestion})
        negotiate(feature, admin, peer, result);
    result.dcbx_operational_params_valid = dcbx_on;
    // Has to follow the loop, which settles qcn_cnpv_bv. A peer ready for 0x0F and a settled 0x3C
    // give 0x0C.
    result.qcn_ready_priority_bv = peer ? peer->qcn_ready_priority_bv & result.qcn_cnpv_bv : 0;
    return result;
}

void Dcbx::reboot()
{
    for (DcbxPort& port : ports_) {
        // All returns to the factory's values, the erased mark included, except the peer, which
        // belongs to the other end of the link. The mode is copied afterwards, so that it comes
        // from whichever settings remain.
        if (port.erased)
            port = {.peer = port.peer};
        port.active_mode = port.saved_mode;
        port.counters = {};
    }
}

// DCBX travels in LLDP frames, and needs them both ways.
const DcbxConfig* Dcbx::heard_peer(uint8_t number)
{
    const DcbxPort& port = at(number);
    Lldp& lldp = firmware_.topic<Lldp>();
    if (!port.peer || port.admin.dcbx_state != dcbx_on || !lldp.transmits(number) || !lldp.receives(number))
        return nullptr;
    const bool automatic = port.active_mode == dcbx_mode_auto_cee || port.active_mode == dcbx_mode_auto_ieee;
    // The result points into the port's stored peer, so it must not be kept across an announcement
    // that replaces it.
    return automatic || port.active_mode == port.peer->dialect ? &port.peer->config : nullptr;
}

// One frame each way, in which each side acknowledges the other's latest settings.
void Dcbx::count_exchange(uint8_t port)
{
    auto& counters = at(port).counters;
    counters.dcbx_stats.num_tx_packets++;
    counters.dcbx_stats.num_rx_packets++;
    counters.port_vars.ack_number = counters.port_vars.Peer_sequence_number;
    counters.port_vars.peer_ack_number = counters.port_vars.sequence_number;
}

Status Dcbx::get_config(Command& command)
{
    // The header version picks the layout: above 0 the reply is the whole configuration with QCN,
    // and at 0 the shorter record.
    const bool with_qcn = command.header.version > 0;
    if (with_qcn && !knows_qcn)
        return invalid_opcode;

    const uint8_t port = command.function.port;
    DcbxConfig config{};
    switch (command.read<DCBX_GET_DCBX_CFG_PARAMS>().request.parameter_type) {
    case dcbx_view_admin:
        config = at(port).admin;
        break;
    case dcbx_view_operational:
        config = operational(port);
        break;
    case dcbx_view_peer:
        // A peer that is not heard gives an all-zero configuration and a successful reply, not an
        // error.
        if (const DcbxConfig* peer = heard_peer(port))
            config = *peer;
        break;
    default:
        return illegal_field;
    }
    // Counted afresh, since negotiation may have taken the peer's entries, and announce stores a
    // peer's count unchecked.
    config.num_app_entries_valid = count_entries(config);
    if (with_qcn)
        return command.reply(config);
    config.qcn_state = 0;
    return command.reply(record_at<DCBX_GET_DCBX_CFG_PARAMS>(bytes_of(config)));
}

Status Dcbx::set_config(Command& command)
{
    const bool with_qcn = command.header.version > 0;
    if (with_qcn && !knows_qcn)
        return invalid_opcode;

    // Behind their first word, a write and a read are laid out alike.
    DcbxPort& port = at(command.function.port);
    auto config = command.read<DcbxConfig>();
    // The count is read through the write layout. The two fields after it are the firmware's to
    // set, so whatever the caller's bytes put there is replaced.
    config.num_app_entries_valid = command.read<DCBX_SET_DCBX_CFG_PARAMS>().request.num_app_entries_valid;
    config.dcbx_operational_params_valid = 0;
    config.num_pgs_supported = port.admin.num_pgs_supported;
    // A version 0 write cannot express QCN, so the port's present state and values are carried
    // over instead of being overwritten.
    if (!with_qcn)
        congestion.store(config, port.admin.qcn_state, port.admin);
    // Checked before anything in the port changes, so a refused write leaves settings and sequence
    // numbers as they were.
    if (!is_consistent(config))
        return illegal_field;

    // Each accepted write takes a new number, even one that changes nothing. A feature takes it
    // over only if it differs: at 4, a write that alters just flow control makes the port's number
    // and that of PFC 5. The comparisons need the old settings, so they come before the
    // assignment.
    const uint32_t sequence = ++port.counters.port_vars.sequence_number;
    DCBX_FEATURE_VARS& features = port.counters.feature_vars;
    if (differs(priority_groups, config, port.admin))
        features.pg_feature_sequence_number = sequence;
    if (differs(flow_control, config, port.admin))
        features.pfc_feature_sequence_number = sequence;
    if (differs(applications, config, port.admin))
        features.app_feature_sequence_number = sequence;

    port.admin = config;
    // Asked after the new settings are stored, because heard_peer reads dcbx_state from them: a
    // write that turns DCBX on can count an exchange at once.
    if (heard_peer(command.function.port))
        count_exchange(command.function.port);
    return success;
}

Status Dcbx::set_mode(Command& command)
{
    const uint8_t mode = command.read<DCBX_SET_DCBX_MODE_PARAMS>().request.dcbx_mode;
    if (mode > dcbx_mode_auto_ieee)
        return illegal_field;
    at(command.function.port).saved_mode = mode;
    return success;
}

Status Dcbx::get_counters(Command& command)
{
    // A copy, so the port number and enable state are filled in for the reply alone.
    auto counters = at(command.function.port).counters;
    counters.port_vars.port_number = command.function.port;
    counters.port_vars.port_enable = at(command.function.port).admin.dcbx_state;
    if (firmware_.chip() != ChipKind::korrin)
        return command.reply(counters);

    // Korrin gets the three records back to back, each cut off before its reserved tail. The other
    // chips send the structure whole.
    Bytes packed;
    append_head(packed, counters.port_vars, offsetof(DCBX_PORT_VARS, rsvd0));
    append_head(packed, counters.feature_vars, offsetof(DCBX_FEATURE_VARS, rsvd0));
    append_head(packed, counters.dcbx_stats, offsetof(DCBX_STATISTICS, rsvd0));
    return command.reply_bytes(packed);
}

Status Dcbx::get_operating_parameters(Command& command)
{
    const auto request = command.read<GET_OPERATING_PARAMS>().request;
    // The link comes from the request and need not be the caller's own port, so it is checked here
    // before at() uses it.
    if (request.op_query_type != op_query_port_qos || request.link_num >= ports_.size())
        return illegal_field;
    const OP_PARM_ELEMENT_DESC descriptor{
        .type = op_query_port_qos,
        .len = sizeof descriptor,
        .op_param_descriptor = {{.link_num = request.link_num, .qos_mode = at(request.link_num).qos_mode}}};
    return command.reply(decltype(GET_OPERATING_PARAMS::response){.op_desc_cnt = 1, .op_descriptors = {descriptor}});
}

} // namespace sim

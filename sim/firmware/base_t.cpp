/*
 * Answers the diagnostic commands for 10GBASE-T PHYs from a state record kept for each port. The
 * requests pass through one wrapper, which finds the port and checks its PHY before the command's
 * own function sees the record. A port takes part once fit has given it such a PHY. The NVP set by
 * one command also scales the cable lengths that the cable test reports.
 */
#include "sim/firmware/base_t.h"

#include "sim/firmware/ports.h"

namespace sim {
namespace {

const TopicRegistration<BaseT> registration;

constexpr uint32_t max_nvp_percent = 100;

Status get_counters(Command& command, BaseTPhy& phy)
{
    // The older reply is the leading part of the wider record, so one set of counters serves both
    // versions.
    return command.reply_bytes(bytes_of(phy.counters).first(sizeof(GET_10GBASET_STATS_PARAMS)));
}

Status get_wide_counters(Command& command, BaseTPhy& phy)
{
    auto& counters = phy.counters;
    if (command.read<GET_10GBASET_STATS_PARAMS_V1>().request.CTR) {
        // The events and errors that it counts start with this one; before it lie measurements.
        constexpr size_t first_count = offsetof(decltype(BaseTPhy::counters), LDPCFrameErrsHi);
        // Only the leading measurements are carried over, so the temperature survives a reset. The
        // reply is made afterwards and shows the counters as the reset left them.
        counters = record_at<decltype(BaseTPhy::counters)>(bytes_of(counters).first(first_count));
    }
    return command.reply(counters);
}

Status get_nvp(Command& command, BaseTPhy& phy)
{
    return command.reply(GET_10GBASET_NVPVALUE_PARAMS{.response = {phy.nvp}});
}

Status set_nvp(Command& command, BaseTPhy& phy)
{
    const uint32_t nvp = command.read<SET_10GBASET_NVPVALUE_PARAMS>().request.nvpvalue;
    if (nvp == 0 || nvp > max_nvp_percent)
        return illegal_field;
    phy.nvp = nvp;
    return success;
}

Status run_cable_test(Command& command, BaseTPhy& phy)
{
    uint32_t results = 0;
    // Pair 0 takes the lowest bits and each further pair the next group. A result wider than its
    // group would run into its neighbour's.
    for (size_t pair = 0; pair < phy.pairs.size(); pair++)
        results |= phy.pairs[pair].result << pair * pair_result_bits;
    // Multiplying before dividing keeps the precision of whole numbers: a length of 3 reads 3 at
    // NVP 72, 300 / 72 = 4 at 100, and 150 / 72 = 2 at 50.
    const auto length = [&](size_t pair) { return phy.pairs[pair].length * phy.nvp / BaseTPhy::cable_nvp; };
    return command.reply(RUN_TDR_PARAMS{.response = {results, length(0), length(1), length(2), length(3), phy.nvp}});
}

Status run_self_test(Command& command, BaseTPhy& phy)
{
    const auto request = command.read<RUN_10GBASET_SELFTEST_PARAMS>().request;
    const bool two_pairs = request.testtype == self_test_cross_talk;
    const bool known = two_pairs || request.testtype == self_test_noise || request.testtype == self_test_non_linear;
    // Both pairs must be in range, even for the tests that use only the source.
    if (!known || request.srccable >= phy.pairs.size() || request.tgtcable >= phy.pairs.size())
        return illegal_field;

    const auto is_faulty = [&](size_t pair) { return phy.pairs[pair].result > pair_ok_without_length; };
    // The target pair counts in the cross-talk test alone; a fault there leaves a noise test of a
    // good source pair passing.
    const bool faulty = is_faulty(request.srccable) || (two_pairs && is_faulty(request.tgtcable));
    return command.reply(RUN_10GBASET_SELFTEST_PARAMS{.response = {.result = faulty ? BaseT::self_test_failed : 0}});
}

} // namespace

BaseT::BaseT(Firmware& firmware) : firmware_(firmware), phys_(firmware.board().ports)
{
    handle(op::phy_diagnostics::get_statistics, get_counters, 0);
    // Orvale answers both versions, each with its own layout; the other chips get a handler for
    // version 0 only.
    if (firmware.chip() == ChipKind::orvale)
        handle(op::phy_diagnostics::get_statistics, get_wide_counters, 1);
    handle(op::phy_diagnostics::get_nvp, get_nvp);
    handle(op::phy_diagnostics::set_nvp, set_nvp);
    handle(op::phy_diagnostics::run_tdr, run_cable_test);
    handle(op::phy_diagnostics::run_self_test, run_self_test);
}

BaseTPhy& BaseT::fit(uint8_t number)
{
    const auto held = firmware_.lock();
    Port& port = firmware_.topic<Ports>().at(number);
    // This interface value is what opens the port to the diagnostic commands, as handle compares
    // it on every request.
    port.phy = {.type = Phy::type_base_t,
                .interface = phy_interface_base_t_10g,
                .auto_speeds = phy_speed_100m | phy_speed_1g | phy_speed_10g,
                .fixed_speeds = 0};
    port.speed_code = port_speed_auto;
    port.transceiver_pages.clear();
    return of(number);
}

// Every request starts with the PHY's address, which is its port's number.
void BaseT::handle(Opcode opcode, Status (*handler)(Command&, BaseTPhy&), int version)
{
    const auto for_port = [=, this](Command& command) {
        const auto address = command.read<uint32_t>();
        const Port* port = firmware_.topic<Ports>().find(address);
        if (!port)
            return illegal_field;
        // The port lookup has already vouched for the number, so the index needs no check of its
        // own. A missing port is an illegal field, while a port with another PHY is not supported.
        return port->phy.interface == phy_interface_base_t_10g ? handler(command, phys_[address]) : not_supported;
    };
    firmware_.handle(opcode, for_port, version);
}

} // namespace sim

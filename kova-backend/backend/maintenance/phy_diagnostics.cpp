#include "kova-backend/backend/maintenance/phy_diagnostics.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/diagnostics.h"

namespace {

constexpr Reason cannot_run_cable_test{KOVA_STATUS_RUN_TDR_TEST_FAILED,
                                       "Failed to run RunTDR test. Please check kova2d.log file for more information."};
constexpr Reason cannot_run_self_test{
    KOVA_STATUS_SELF_TEST_FAILED, "Failed to run 10BaseT SelfTest. Please check kova2d.log file for more information."};
constexpr Reason target_cable_missing{KOVA_STATUS_TGTCABLE_NEED,
                                      "TargetCable should be given when TestType is CrossTalk."};
constexpr Reason cannot_clear_counters{KOVA_STATUS_CLR_COUNTERS_NOT_SUPPORTED,
                                       "ClearCounters test is not supported on specific adapter"};

constexpr CodeName pairs[] = {{0, "PairA"}, {1, "PairB"}, {2, "PairC"}, {3, "PairD"}};
constexpr CodeName self_tests[] = {
    {self_test_noise, "Noise"}, {self_test_non_linear, "NonLinear"}, {self_test_cross_talk, "CrossTalk"}};

constexpr int64_t length_estimation_scale = 10;

enum class Clear : bool { no, yes };

KOVA_status_t query_counters(node* n, Clear clear)
{
    const Address port = port_address(n);
    GET_10GBASET_STATS_PARAMS_V1 statistics{.request = {.phy_addr = port.phba_port, .CTR = clear == Clear::yes}};
    return ioctl_get_baseT_stats_v1(port, statistics);
}

} // namespace

KOVA_status_t KOVA_update_is_clear_counter(node* port)
{
    const char* supported = not_applicable;
    if (get_tw_type(port) == chip_orvale)
        supported = true_text(query_counters(port, Clear::no) == KOVA_STATUS_SUCCESS);
    return set_cached(port, "BaseT10G/IsClearCountersSupported", supported);
}

KOVA_status_t do_ClearCounters(node* group, node*, Params)
{
    if (get_tw_type(group) != chip_orvale || !property_reads(group, "IsClearCountersSupported", true_text(true)))
        return fail(cannot_clear_counters);
    const KOVA_status_t status = query_counters(group, Clear::yes);
    LOG_DEBUG("status of ioctl_get_baseT_stats_v1 = %d", status);
    return status;
}

KOVA_status_t do_RunTDR(node* group, node*, Params)
{
    const Address port = port_address(group);
    LOG_INFO("port_number = %d", port.phba_port);
    RUN_TDR_PARAMS test{.request = {.phy_addr = port.phba_port}};
    if (ioctl_run_tdr_test(port, test) != KOVA_STATUS_SUCCESS)
        return fail(cannot_run_cable_test);

    const auto& answer = test.response;
    const uint32_t lengths[] = {answer.PairALen, answer.PairBLen, answer.PairCLen, answer.PairDLen};
    for (const CodeName& pair : pairs) {
        const uint32_t result = answer.PairStatus >> pair.code * pair_result_bits & pair_result_mask;
        set_cached_number(group, formatted("%sResult", pair.name), result);
        if (result != pair_ok_without_length)
            set_cached_number(group, formatted("%sLengthEstimation", pair.name),
                              lengths[pair.code] * length_estimation_scale);
    }
    return set_prop_val(group, "NVPUsed", "%d", answer.NVPUsed);
}

KOVA_status_t do_SelfTest(node* group, node* command, Params params)
{
    enum { slot_type, slot_source, slot_target };
    const Arguments arguments(command, params);
    const auto pair_in = [&](size_t slot) { return code_for(pairs, arguments.text(slot)).value_or(0); };
    const uint32_t type = code_for(self_tests, arguments.text(slot_type)).value_or(0);
    if (type == self_test_cross_talk && !arguments.given(slot_target))
        return fail(target_cable_missing);

    const Address port = port_address(group);
    RUN_10GBASET_SELFTEST_PARAMS test{.request = {.phy_addr = port.phba_port,
                                                  .testtype = type,
                                                  .srccable = pair_in(slot_source),
                                                  .tgtcable = type == self_test_cross_talk ? pair_in(slot_target) : 0}};
    if (ioctl_run_selftest(port, test) != KOVA_STATUS_SUCCESS)
        return fail(cannot_run_self_test);
    return set_prop_val(group, "SelfTestResult", "%d", test.response.result);
}

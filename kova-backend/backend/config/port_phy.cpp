// A port's PHY: its type, and the counters and settings of a 10GBASE-T one.
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/diagnostics.h"
#include "kova-backend/ioctlinterface/ports.h"
#include "kova-backend/linux/clocks.h"

namespace {

// Answers reads of a port's PHY type, its 10GBASE-T counters, its over-temperature state and its
// NVP value, and sets the last of these. One query fills the cached values of all the counters,
// and a stopwatch kept for each port lets the reads that follow within ten seconds use that cache.
// The second version of the query is tried first where the firmware has it, and the first version
// is the fallback. What a chip or its firmware does not support reads "N/A" instead of keeping an
// old value.
constexpr Reason cannot_get_counters{KOVA_STATUS_GET_BASET_STATS,
                                     "Failed to get 10BaseT Stats. Please check kova2d.log file for more information."};
constexpr Reason cannot_get_nvp{KOVA_STATUS_GET_10BASET_NVPVALUE,
                                "Failed to get 10BaseT NVPValue. Please check kova2d.log file for more information."};
constexpr Reason cannot_set_nvp{KOVA_STATUS_SET_BASET_NVPVALUE,
                                "Failed to Set 10BaseT NVPValue. Please check kova2d.log file for more information."};

// A client reads the counters one by one, and each answer of the PHY holds them all.
constexpr int64_t counters_lifetime_ms = 10000;

using Counters = decltype(GET_10GBASET_STATS_PARAMS::response);

// How a counter's 32-bit word is written out; the word itself is read the same way for all three.
enum class Form { hexadecimal, signed_decimal, unsigned_decimal };

// Ties a property to its place in the answer. The offset is counted from the start of the
// response, and the field there has to be 32 bits wide, because counter_text reads that much.
struct Counter {
    const char* name;
    size_t offset;
    Form form;
};

// A new counter needs only a row here, as long as both versions of the answer hold it at the same
// offset. The PHYFrameCounter row gives 32 bits; read_wide_counters replaces its text with the
// 64-bit count.
constexpr Counter counters[] = {
    {"10GBaseTDiagStatus", offsetof(Counters, status), Form::hexadecimal},
    {"Temperature", offsetof(Counters, temperature), Form::signed_decimal},
    {"PairASNR", offsetof(Counters, PairASNR), Form::hexadecimal},
    {"PairBSNR", offsetof(Counters, PairBSNR), Form::hexadecimal},
    {"PairCSNR", offsetof(Counters, PairCSNR), Form::hexadecimal},
    {"PairDSNR", offsetof(Counters, PairDSNR), Form::hexadecimal},
    {"TimeSinceLinkHigh", offsetof(Counters, LinkTimeHi), Form::signed_decimal},
    {"TimeSinceLinkLow", offsetof(Counters, LinkTimeLo), Form::signed_decimal},
    {"AverageMSEPairA", offsetof(Counters, PairAAvgMSE), Form::signed_decimal},
    {"AverageMSEPairB", offsetof(Counters, PairBAvgMSE), Form::signed_decimal},
    {"AverageMSEPairC", offsetof(Counters, PairCAvgMSE), Form::signed_decimal},
    {"AverageMSEPairD", offsetof(Counters, PairDAvgMSE), Form::signed_decimal},
    {"LDPCFrameHigh", offsetof(Counters, LDPCFrameErrsHi), Form::unsigned_decimal},
    {"LDPCFrameLow", offsetof(Counters, LDPCFrameErrsLo), Form::unsigned_decimal},
    {"PHYCRC8High", offsetof(Counters, PHYCRC8ErrsHi), Form::unsigned_decimal},
    {"PHYCRC8Low", offsetof(Counters, PHYCRC8ErrsLo), Form::unsigned_decimal},
    {"MDIPLLEventCounter", offsetof(Counters, MDIPLLEventCtr), Form::signed_decimal},
    {"10GEMIEventCounter", offsetof(Counters, EMI10GEventCtr), Form::signed_decimal},
    {"PHYFrameCounter", offsetof(Counters, PHYFrameCtr), Form::unsigned_decimal},
};

Value counter_text(const Counter& counter, ByteView answer)
{
    const std::optional<uint32_t> word = read_at<uint32_t>(answer, counter.offset);
    // An answer too short for the offset gives no word. The empty default answer of
    // KOVA_update_10GbaseT_properties relies on this to set every counter to "N/A".
    if (!word)
        return not_applicable;
    if (counter.form == Form::hexadecimal)
        return formatted("0x%x", *word);
    // The cast decides the sign: the word 0xFFFFFFFB reads "-5" as signed and "4294967291" as
    // unsigned.
    return counter.form == Form::signed_decimal ? decimal(static_cast<int32_t>(*word)) : decimal(*word);
}

// The answers of both versions hold the counters at the same offsets. Without an answer they all read "N/A".
void KOVA_update_10GbaseT_properties(node* group, ByteView answer = {})
{
    for (const Counter& counter : counters)
        set_cached(group, counter.name, counter_text(counter, answer));
}

// Hands back the plain status, so that the handler can tell KOVA_STATUS_NOT_SUPPORTED from a real
// failure and turn to read_counters.
KOVA_status_t read_wide_counters(const char* caller, node* group)
{
    const Address port = port_address(group);
    GET_10GBASET_STATS_PARAMS_V1 statistics{};
    statistics.request.phy_addr = port.phba_port;
    const KOVA_status_t status = ioctl_get_baseT_stats_v1(port, statistics);
    LOG_AS(caller, log_debug, "status of ioctl_get_baseT_stats_v1 = %d", status);
    if (status != KOVA_STATUS_SUCCESS)
        return status;

    // Has to come before the frame counter is set below, since it writes PHYFrameCounter too and
    // would put the 32-bit text back.
    KOVA_update_10GbaseT_properties(group, raw_bytes(statistics));
    const uint32_t high = statistics.response.PHYFrameCtrHi;
    const uint32_t low = statistics.response.PHYFrameCtrLo;
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. A high word of 1 and a low word of 5 make 4294967301.
    const unsigned long long frames = uint64_t{high} << 32 | low;
    LOG_AS(caller, log_debug, "PHYFrameCtrHi = %u", high);
    LOG_AS(caller, log_debug, "PHYFrameCtrLo = %u", low);
    LOG_AS(caller, log_debug, "pfcntr = %llu", frames);
    return set_prop_val(group, "PHYFrameCounter", "%llu", frames);
}

KOVA_status_t read_counters(const char* caller, node* group)
{
    const Address port = port_address(group);
    GET_10GBASET_STATS_PARAMS statistics{.request = {.phy_addr = port.phba_port}};
    const KOVA_status_t status = ioctl_get_baseT_stats(port, statistics);
    LOG_AS(caller, log_info, "status of ioctl_get_baseT_stats = %d", status);
    // Success fills the counters and a lack of support turns them all to "N/A". After any other
    // failure the cached values stay untouched.
    if (status == KOVA_STATUS_SUCCESS)
        KOVA_update_10GbaseT_properties(group, raw_bytes(statistics));
    else if (status == KOVA_STATUS_NOT_SUPPORTED)
        KOVA_update_10GbaseT_properties(group);
    return status;
}

// A clock that has been set back cannot tell the age of the counters.
bool is_recent(const Stopwatch& last_reading)
{
    const int64_t age_ms = last_reading.elapsed_ms();
    // The age is logged as an int, so a very long one is capped first.
    LOG_PLAIN(log_info, "total time = %d milliseconds\n", static_cast<int>(std::min<int64_t>(age_ms, INT32_MAX)));
    // A stopwatch that was never started has no age to go by. An age of 9999 ms is recent, while
    // 10000 ms or a negative age leads to a new query.
    return last_reading.started() && age_ms >= 0 && age_ms < counters_lifetime_ms;
}

KOVA_status_t set_nvp(const char* caller, node* property, const char* value)
{
    // Spares the firmware a write that would change nothing.
    if (already_holds(property, value))
        return KOVA_STATUS_SUCCESS;

    // The firmware checks the range, so a huge number must not wrap into it.
    const int64_t percent = std::clamp<int64_t>(leading_number(value), INT32_MIN, INT32_MAX);
    const Address port = port_address(property);
    // A negative value goes out in two's complement, so -3 is sent as 4294967293.
    SET_10GBASET_NVPVALUE_PARAMS nvp{{.phy_addr = port.phba_port, .nvpvalue = static_cast<uint32_t>(percent)}};
    const KOVA_status_t status = ioctl_set_nvp_value(port, nvp);
    LOG_AS(caller, log_info, "status of ioctl_set_baseT_nvpvalue = %d", status);
    return or_fail(status, cannot_set_nvp);
}

} // namespace

KOVA_status_t handle_PHYType(node* property, char* value, int)
{
    GET_PHY_DETAILS_PARAMS phy{};
    const KOVA_status_t status = ioctl_get_phy_details(port_address(property), phy);
    if (status != KOVA_STATUS_SUCCESS) {
        // The property reads "N/A" after a failed query, but the caller still gets the failing
        // status.
        publish(property, value, not_applicable);
        return status;
    }
    LOG_INFO("phy type = 0x%x", phy.response.phy_type);
    return publish_format(property, value, "0x%x", phy.response.phy_type);
}

// Serves every property in the counters table: it refreshes them all if they are too old, then
// publishes the one that was asked for from the cache.
KOVA_status_t handle_10GbaseT_properties(node* property, char* value, int)
{
    node* const group = property->parent;
    const ChipType chip = get_tw_type(group);
    // Kept by adapter and port, so all counters of a port share one age and those of another port
    // do not affect it.
    Stopwatch* const last_reading = port_counter_timer(get_tw_instance(group), get_phba_port_number(group));
    if (chip == chip_undetermined || !last_reading)
        return KOVA_STATUS_FAILURE;
    // Such a chip is never queried, and its stopwatch is left alone.
    if (!features_of(chip).phy_counters) {
        KOVA_update_10GbaseT_properties(group);
        return publish_cached(property, value);
    }

    // Firmware that can clear the counters is the one that has their second version.
    const char* const can_clear = cached_value(group, "IsClearCountersSupported");
    LOG_DEBUG(" clr_counter = %s", can_clear);
    if (is_recent(*last_reading))
        return publish_cached(property, value);

    // KOVA_STATUS_NOT_SUPPORTED is also the starting value for firmware without the second
    // version, so both cases lead to the same fallback.
    KOVA_status_t status = is_true(can_clear) ? read_wide_counters(__func__, group) : KOVA_STATUS_NOT_SUPPORTED;
    if (status == KOVA_STATUS_NOT_SUPPORTED)
        status = read_counters(__func__, group);
    // A lack of support is let through, because read_counters has already cached "N/A" for it. The
    // status still goes back to the caller at the end.
    if (status != KOVA_STATUS_SUCCESS && status != KOVA_STATUS_NOT_SUPPORTED)
        return fail(cannot_get_counters);
    // Started only once an answer is in, so after a failure the next read queries again. An
    // unsupported answer also holds for the full lifetime.
    last_reading->start();
    publish_cached(property, value);
    return status;
}

KOVA_status_t handle_over_temperature(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_tidewell2)
        return publish(property, value, not_applicable);

    // It is the NIC driver that hears why a link went down.
    const int nic_port = port_address(property, Driver::nic).tw_port_number;
    // Without a valid port number there is nothing to refresh from, and the cached value is
    // published as it stands.
    if (is_port_number(nic_port))
        KOVA_get_over_temperature(property->parent, nic_port);
    return publish_cached(property, value);
}

KOVA_status_t handle_10baseT_nvpvalue(node* property, char* value, int operation)
{
    if (operation == op_set)
        return set_nvp(__func__, property, value);
    if (vm_flag)
        return refuse_in_virtual_function();
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_tidewell2)
        return publish(property, value, not_applicable);

    const Address port = port_address(property);
    GET_10GBASET_NVPVALUE_PARAMS nvp{.request = {.phy_addr = port.phba_port}};
    const KOVA_status_t status = ioctl_get_nvp_value(port, nvp);
    LOG_INFO("status of ioctl_get_baseT_nvpvalue = %d", status);
    // Firmware without this command is no error: the property reads "N/A". Other failures carry
    // the reason cannot_get_nvp.
    if (status == KOVA_STATUS_NOT_SUPPORTED)
        return publish(property, value, not_applicable);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_nvp);
    LOG_INFO("nvpvalue = %d", nvp.response.nvpvalue);
    return publish_format(property, value, "%d", nvp.response.nvpvalue);
}

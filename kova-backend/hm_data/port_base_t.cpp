// A port's BaseT10G group: the counters and tests of a 10GBASE-T PHY. Its registers are written device.register.
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/hm_data/port_groups.h"

// Help texts are joined at compile time, so what they share has to be a macro.
#define NOT_ON_VX2100 " For VX2100 this property will be enumerated as N/A."
#define SNR_HELP(pair, source)                                                                                         \
    "The signal-to-noise ratio of pair " pair ", from bits 31:0 of PMA/PMD register " source                           \
    " (IEEE 802.3 clause 45). It is in offset two's complement, where bit 16 is the inverted sign bit, so 0x8000 "     \
    "means 0." NOT_ON_VX2100
#define WORD_HELP(what, word) what ", from word " word " of register 30.16390." NOT_ON_VX2100
#define EVENT_HELP(what, counter) what ", from registers 30.16399-16403: " counter "." NOT_ON_VX2100
#define PAIR_RESULT_HELP(pair)                                                                                         \
    "The result of the last RunTDR for pair " pair ". "                                                                \
    "0: Pair OK, length estimated. "                                                                                   \
    "1: Pair OK, No length estimation. "                                                                               \
    "2: the pair is open, length or distance to fault estimated. "                                                     \
    "3: the pair is shorted, distance to fault estimated. "                                                            \
    "4: high mismatch (115 Ohm limit), distance to fault estimated. "                                                  \
    "5: low mismatch (85 Ohm limit), distance to fault estimated. "                                                    \
    "6, 7, 8 and 9: the pair is connected to pair A, B, C and D, length to fault not applicable."

namespace schema {
namespace {

constexpr char pairs[] = "PairA,PairB,PairC,PairD";

constexpr Parameter self_test_params[] = {
    list_param("TestType", required, {0, 10}, "Noise,NonLinear,CrossTalk", "The test to run."),
    list_param("SourceCable", required, {0, 6}, pairs, "The source pair: PairA - 0, PairB - 1, PairC - 2, PairD - 3."),
    list_param("TargetCable", optional, {0, 6}, pairs, "The target pair, which only the CrossTalk test needs."),
};

constexpr Child counter(const char* name, const char* help, int32_t max_length = 32)
{
    return string(name, read_only, {0, max_length}, "0", handle_10GbaseT_properties, help);
}

constexpr Child pair_result(const char* name, const char* help)
{
    return integer(name, read_only, {0, 3}, "0", handle_internal_property, help);
}

constexpr Child pair_length(const char* name, const char* help)
{
    return integer(name, read_only, {0, 100}, "0", handle_internal_property, help);
}

constexpr Child base_t_children[] = {
    counter("10GBaseTDiagStatus",
            "The diagnostic status word of the PHY. "
            "Bits 31:24 (30.1 bits 15:9): the estimated link length in meters, calculated at power up. "
            "Bit 21 (30.29 bit 1): link speed, 0 = 1000BASE-T/10GBASE-T; 1 = 100BASE-TX. "
            "Bit 20 (30.29 bit 0): link speed, 0 = 100BASE-TX/10GBASE-T; 1 = 1000BASE-TX. "
            "Bit 19 (30.1 bit 4): link speed, 0 = 10GBASE-T; 1 = 1000BASE-T/100BASE-TX. "
            "Bit 18 (7.32 bit 12): 10GBASE-T advertisement enabled. "
            "Bit 17 (7.23 bit 14): 1000BASE-T advertisement enabled. "
            "Bit 16 (7.16 bit 8): 100BASE-T advertisement enabled. "
            "Bits 11, 10, 9 (7.32 bits 15, 14, 13): master/slave configuration bits. "
            "Bit 6 (4.1 bit 2): the PHY's XAUI interface link is up. "
            "Bit 5 (7.1 bit 5): auto-negotiation completed. "
            "Bit 4 (7.1 bit 4): remote fault detected. "
            "Bit 3 (7.1 bit 3): the PHY can auto-negotiate. "
            "Bit 2 (7.1 bit 2): link is up. "
            "Bit 0 (7.1 bit 0): the link partner can auto-negotiate." NOT_ON_VX2100),
    counter("Temperature", "The PHY's temperature in degrees Celsius, from register 30.44 bits 15:0." NOT_ON_VX2100,
            120),
    integer("PHYLinkDownReason", read_only, {0, 5}, "0", handle_over_temperature,
            "Why the link of the 10GBASE-T PHY is down: 0 None, 1 DCC, 2 FIP, 3 VNIC, 4 PAUSE FLOOD, 5 PHY "
            "THERMAL." NOT_ON_VX2100),
    counter("PairASNR", SNR_HELP("A", "133")),
    counter("PairBSNR", SNR_HELP("B", "134")),
    counter("PairCSNR", SNR_HELP("C", "135")),
    counter("PairDSNR", SNR_HELP("D", "136")),
    counter("TimeSinceLinkHigh", WORD_HELP("The high part of the time since the link came up", "9")),
    counter("TimeSinceLinkLow", WORD_HELP("The low part of the time since the link came up", "8")),
    counter("AverageMSEPairA", WORD_HELP("The average mean square error of pair A", "7")),
    counter("AverageMSEPairB", WORD_HELP("The average mean square error of pair B", "6")),
    counter("AverageMSEPairC", WORD_HELP("The average mean square error of pair C", "5")),
    counter("AverageMSEPairD", WORD_HELP("The average mean square error of pair D", "4")),
    counter("LDPCFrameHigh", WORD_HELP("The high part of the count of LDPC frame errors", "3")),
    counter("LDPCFrameLow", WORD_HELP("The low part of the count of LDPC frame errors", "2")),
    counter("PHYCRC8High", WORD_HELP("The high part of the count of CRC8 errors", "1")),
    counter("PHYCRC8Low", WORD_HELP("The low part of the count of CRC8 errors", "0")),
    counter("MDIPLLEventCounter", EVENT_HELP("The number of MDI PLL events", "counter 4 (counter 0x80000000)")),
    counter("10GEMIEventCounter", EVENT_HELP("The number of 10G EMI events", "counter 2 (counter 0x80000007)")),
    counter("PHYFrameCounter", EVENT_HELP("The number of PHY frames", "counter 1 (counter 0x80000200)"), 64),
    integer("SelfTestResult", read_only, {0, 4}, "", handle_internal_property,
            "The result of the last SelfTest: 0 Test Successful, 1 Test Initialization Failed, 4 Test Failed."),
    pair_result("PairAResult", PAIR_RESULT_HELP("A")),
    pair_result("PairBResult", PAIR_RESULT_HELP("B")),
    pair_result("PairCResult", PAIR_RESULT_HELP("C")),
    pair_result("PairDResult", PAIR_RESULT_HELP("D")),
    pair_length("PairALengthEstimation", "The length of pair A as the last RunTDR estimated it."),
    pair_length("PairBLengthEstimation", "The length of pair B as the last RunTDR estimated it."),
    pair_length("PairCLengthEstimation", "The length of pair C as the last RunTDR estimated it."),
    pair_length("PairDLengthEstimation", "The length of pair D as the last RunTDR estimated it."),
    string("NVPValue", settable, {0, 100}, "72", handle_10baseT_nvpvalue, "The NVP value in percent." NOT_ON_VX2100),
    integer("NVPUsed", read_only, {0, 100}, "72", handle_internal_property,
            "The NVP value that was used when RunTDR last ran."),
    list("IsClearCountersSupported", read_only, {4, 5}, "False", "True,False", handle_internal_property,
         "Whether ClearCounters is supported."),
    command("SelfTest", do_SelfTest, self_test_params,
            "Has the firmware run a diagnostic self test on the PHY; MDIO register 30.41 holds the bit map. "
            "TargetCable applies only to the CrossTalk test, and is ignored for Noise and NonLinear. The results are "
            "0 Test Successful, 1 Test Initialization Failed, 2 Test Failed."),
    command("RunTDR", do_RunTDR,
            "Runs the cable test. Word 5 of the result holds the result of each pair, from registers 30.17 and 30.18: "
            "bits 15:12 pair D, 11:8 pair C, 7:4 pair B and 3:0 pair A. Words 4 to 1 hold the length estimation or the "
            "distance to fault of pairs A to D, from registers 30.18 to 30.21. Word 0 holds the NVP value, from "
            "register 30.22."),
    command("ClearCounters", do_ClearCounters, "This command resets the counter to 0"),
};

} // namespace

constexpr Child base_t_group[] = {
    fixed_group("BaseT10G", base_t_children, "This group describes when BaseT10G enabled on the adapter."),
};

} // namespace schema

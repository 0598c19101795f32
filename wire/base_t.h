// The 10GBASE-T PHY: statistics, the cable test and the self test.
#pragma once

#include <cstdint>

union GET_10GBASET_STATS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t phy_addr;
    } request;
    struct [[gnu::packed]] {
        uint32_t status;
        uint32_t temperature;
        uint32_t PairASNR;
        uint32_t PairBSNR;
        uint32_t PairCSNR;
        uint32_t PairDSNR;
        uint32_t LinkTimeHi;
        uint32_t LinkTimeLo;
        uint32_t PairAAvgMSE;
        uint32_t PairBAvgMSE;
        uint32_t PairCAvgMSE;
        uint32_t PairDAvgMSE;
        uint32_t LDPCFrameErrsHi;
        uint32_t LDPCFrameErrsLo;
        uint32_t PHYCRC8ErrsHi;
        uint32_t PHYCRC8ErrsLo;
        uint32_t MDIPLLEventCtr;
        uint32_t MDI10GUptimeCtr;
        uint32_t EMI10GEventCtr;
        uint32_t PHYFrameCtr;
        uint32_t MDICRC8Ctr;
    } response;
};
static_assert(sizeof(GET_10GBASET_STATS_PARAMS) == 84);

// Version 1 widens the frame counter to 64 bits.
union GET_10GBASET_STATS_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t phy_addr;
        uint32_t CTR : 1;
        uint32_t rsvd0 : 31;
        uint32_t rsvd1[2];
    } request;
    struct [[gnu::packed]] {
        uint32_t status;
        uint32_t temperature;
        uint32_t PairASNR;
        uint32_t PairBSNR;
        uint32_t PairCSNR;
        uint32_t PairDSNR;
        uint32_t LinkTimeHi;
        uint32_t LinkTimeLo;
        uint32_t PairAAvgMSE;
        uint32_t PairBAvgMSE;
        uint32_t PairCAvgMSE;
        uint32_t PairDAvgMSE;
        uint32_t LDPCFrameErrsHi;
        uint32_t LDPCFrameErrsLo;
        uint32_t PHYCRC8ErrsHi;
        uint32_t PHYCRC8ErrsLo;
        uint32_t MDIPLLEventCtr;
        uint32_t MDI10GUptimeCtr;
        uint32_t EMI10GEventCtr;
        uint32_t PHYFrameCtrLo;
        uint32_t MDICRC8Ctr;
        uint32_t PHYFrameCtrHi;
        uint32_t rsvd0[6];
    } response;
};
static_assert(sizeof(GET_10GBASET_STATS_PARAMS_V1) == 112);

// The nominal velocity of propagation, by which the cable test turns time into length.
union GET_10GBASET_NVPVALUE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t phy_addr;
    } request;
    struct [[gnu::packed]] {
        uint32_t nvpvalue;
    } response;
};
static_assert(sizeof(GET_10GBASET_NVPVALUE_PARAMS) == 4);

struct [[gnu::packed]] SET_10GBASET_NVPVALUE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t phy_addr;
        uint32_t nvpvalue;
    } request;
};
static_assert(sizeof(SET_10GBASET_NVPVALUE_PARAMS) == 8);

// `PairStatus` holds a result for each pair, that of pair A in the lowest bits. Higher results are faults.
inline constexpr uint32_t pair_result_bits = 4;
inline constexpr uint32_t pair_result_mask = 0xF;
inline constexpr uint32_t pair_ok_without_length = 1;

// The cable test, by time-domain reflectometry.
union RUN_TDR_PARAMS {
    struct [[gnu::packed]] {
        uint32_t phy_addr;
    } request;
    struct [[gnu::packed]] {
        uint32_t PairStatus;
        uint32_t PairALen;
        uint32_t PairBLen;
        uint32_t PairCLen;
        uint32_t PairDLen;
        uint32_t NVPUsed;
    } response;
};
static_assert(sizeof(RUN_TDR_PARAMS) == 24);

enum SelfTestType : uint32_t { self_test_noise = 1, self_test_non_linear = 2, self_test_cross_talk = 5 };

union RUN_10GBASET_SELFTEST_PARAMS {
    struct [[gnu::packed]] {
        uint32_t phy_addr;
        uint32_t testtype;
        uint32_t srccable;
        uint32_t tgtcable;
    } request;
    struct [[gnu::packed]] {
        uint32_t result;
        uint16_t elements_vs1[259];
        uint8_t tone_vs1[33];
    } response;
};
static_assert(sizeof(RUN_10GBASET_SELFTEST_PARAMS) == 555);

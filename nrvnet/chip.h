// What differs between the chip families.
#pragma once

#include "wire/nic_statistics.h"
#include "wire/registers.h"

#include <cstdint>

enum nrvnet_chipFamily : uint8_t {
    NRVNET_CHIP_UNKNOWN = 0,
    NRVNET_CHIP_TIDEWELL2 = 1,
    NRVNET_CHIP_TIDEWELL3 = 2,
    NRVNET_CHIP_KORRIN = 4,
    NRVNET_CHIP_ORVALE = 8,
};

inline constexpr uint8_t NRVNET_NO_BAR = 0xFF;

// Which version of a command the chip's firmware speaks, for the commands that have several.
struct nrvnet_commandVersions {
    uint8_t cqCreate, mccqCreate, txqCreate, rss, linkStatus, profile, funcConfig;
};

inline constexpr nrvnet_commandVersions nrvnet_tidewell2Versions{.profile = 1};
inline constexpr nrvnet_commandVersions nrvnet_tidewell3Versions{.linkStatus = 1, .profile = 1};
inline constexpr nrvnet_commandVersions nrvnet_korrinVersions{
    .cqCreate = 2, .mccqCreate = 1, .txqCreate = 1, .rss = 1, .linkStatus = 1};
inline constexpr nrvnet_commandVersions nrvnet_orvaleVersions{
    .cqCreate = 2, .txqCreate = 2, .rss = 1, .linkStatus = 1, .profile = 1, .funcConfig = 1};

struct nrvnet_chipTraits {
    nrvnet_chipFamily chipFamily;
    uint8_t csrBar; // control and status registers
    uint8_t dbBar;  // doorbells
    uint8_t cfgBar; // window on the configuration space
    StatisticsLayout statsLayout;
    nrvnet_commandVersions versions;

    constexpr bool isTidewell2() const { return chipFamily == NRVNET_CHIP_TIDEWELL2; }
    constexpr bool isTidewell3() const { return chipFamily == NRVNET_CHIP_TIDEWELL3; }
    constexpr bool isTidewell() const { return isTidewell2() || isTidewell3(); }
    constexpr bool isKorrin() const { return chipFamily == NRVNET_CHIP_KORRIN; }
    constexpr bool isOrvale() const { return chipFamily == NRVNET_CHIP_ORVALE; }
};

inline constexpr nrvnet_chipTraits nrvnet_chips[] = {
    {NRVNET_CHIP_TIDEWELL2, bar_csr, bar_doorbell, bar_config_tidewell2, StatisticsLayout::tidewell2,
     nrvnet_tidewell2Versions},
    {NRVNET_CHIP_TIDEWELL3, bar_csr, bar_doorbell, bar_config, StatisticsLayout::tidewell3, nrvnet_tidewell3Versions},
    {NRVNET_CHIP_KORRIN, NRVNET_NO_BAR, bar_doorbell_korrin, NRVNET_NO_BAR, StatisticsLayout::korrin,
     nrvnet_korrinVersions},
    {NRVNET_CHIP_ORVALE, bar_csr, bar_doorbell, bar_config, StatisticsLayout::orvale, nrvnet_orvaleVersions},
    {NRVNET_CHIP_UNKNOWN, bar_csr, bar_doorbell, bar_config, StatisticsLayout::orvale, nrvnet_orvaleVersions},
};

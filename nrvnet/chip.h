// What differs between the chip families.
#pragma once

#include <cstdint>

enum nrvnet_chipFamily : uint8_t {
    NRVNET_CHIP_UNKNOWN = 0,
    NRVNET_CHIP_TIDEWELL2 = 1,
    NRVNET_CHIP_TIDEWELL3 = 2,
    NRVNET_CHIP_KORRIN = 4,
    NRVNET_CHIP_ORVALE = 8,
};

inline constexpr uint8_t NRVNET_NO_BAR = 0xFF;

struct nrvnet_chipTraits {
    nrvnet_chipFamily chipFamily;
    uint8_t csrBar; // control and status registers
    uint8_t dbBar;  // doorbells
    uint8_t cfgBar; // window on the configuration space
    uint16_t statsSize;

    constexpr bool isTidewell2() const { return chipFamily == NRVNET_CHIP_TIDEWELL2; }
    constexpr bool isTidewell3() const { return chipFamily == NRVNET_CHIP_TIDEWELL3; }
    constexpr bool isTidewell() const { return isTidewell2() || isTidewell3(); }
    constexpr bool isKorrin() const { return chipFamily == NRVNET_CHIP_KORRIN; }
    constexpr bool isOrvale() const { return chipFamily == NRVNET_CHIP_ORVALE; }
};

inline constexpr nrvnet_chipTraits nrvnet_chips[] = {
    {.chipFamily = NRVNET_CHIP_TIDEWELL2, .csrBar = 2, .dbBar = 4, .cfgBar = 1, .statsSize = 1076},
    {.chipFamily = NRVNET_CHIP_TIDEWELL3, .csrBar = 2, .dbBar = 4, .cfgBar = 0, .statsSize = 1804},
    {.chipFamily = NRVNET_CHIP_KORRIN, .csrBar = NRVNET_NO_BAR, .dbBar = 0, .cfgBar = NRVNET_NO_BAR, .statsSize = 672},
    {.chipFamily = NRVNET_CHIP_ORVALE, .csrBar = 2, .dbBar = 4, .cfgBar = 0, .statsSize = 2696},
    {.chipFamily = NRVNET_CHIP_UNKNOWN, .csrBar = 2, .dbBar = 4, .cfgBar = 0, .statsSize = 2696},
};

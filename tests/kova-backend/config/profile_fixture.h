// What the tests of the profiles, the erases and the personalities share.
#pragma once

#include "sim/firmware/profiles.h"
#include "tests/support/host.h"
#include "tests/support/library.h"
#include "wire/flash.h"

inline const std::string management = "Tidewell0/ProfileManagement/";
inline const std::string active_profile = management + "ActiveProfile/";
inline const std::string configured_profile = management + "ConfiguredProfile/";

inline sim::Profiles& profiles_of(Host& host)
{
    return host.firmware().topic<sim::Profiles>();
}

inline void reboot(Host& host, Library& library)
{
    ASSERT_EQ(host.reboot(), VMK_OK);
    library.restart();
}

// The op types of the flash areas that the firmware was asked to erase, in order.
inline std::vector<uint32_t> erased_areas(Host& host)
{
    std::vector<uint32_t> areas;
    for (const sim::Received& command : host.firmware().received(op::common::write_flash))
        if (const auto request = command.read<FLASHROM_PARAMS>(); request.op_code == flash_op_erase)
            areas.push_back(uint32_t{request.op_type});
    return areas;
}

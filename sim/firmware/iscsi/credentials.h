// A CHAP name with its secret.
#pragma once

#include "wire/iscsi_login.h"

#include <algorithm>
#include <string>

namespace sim {

struct Credentials {
    std::string name;
    std::string secret; // raw bytes

    // What an initiator with these options presents to the target.
    static Credentials presented_in(const MGMT_CHAP_FORMAT& chap)
    {
        return {measured(chap.target_chap_name, chap.target_chap_name_length),
                measured(chap.target_secret, chap.target_secret_length)};
    }

    // What it expects of the target in return, when the authentication is mutual.
    static Credentials expected_in(const MGMT_CHAP_FORMAT& chap)
    {
        return {measured(chap.intr_chap_name, chap.intr_chap_name_length),
                measured(chap.intr_secret, chap.intr_secret_length)};
    }

    bool operator==(const Credentials&) const = default;

private:
    template <size_t Width>
    static std::string measured(const char (&field)[Width], size_t length)
    {
        return {field, std::min(length, Width)};
    }
};

} // namespace sim

// The credentials that stand in when CHAP is switched on for an object that has none.
//
// They come from /scratch/config/NVQ/kova/chap_defaults.conf, which counts only if it belongs to this user and no one
// else can read or write it. Each line is a key, a blank and a value; other lines are passed over:
//
//     CHAPName        the name of both directions; without it, "initiator"
//     TargetSecret    the secret that the initiator presents
//     InitiatorSecret the secret that a target must answer with in mutual CHAP
//
// A secret that the file does not set is drawn at random for each use. It can be read back like any other.
#pragma once

#include "ima/model.h"

namespace ima {

struct Credentials {
    Text name;
    Text secret;
};

// One direction of CHAP: the properties of an Authentication group that hold its credentials.
struct Direction {
    const char* name;
    const char* secret; // also its key in the file
};

inline constexpr Direction one_way_direction{"TargetCHAPName", "TargetSecret"};
inline constexpr Direction mutual_direction{"InitiatorCHAPName", "InitiatorSecret"};

// Fails the walk when the file is there but cannot be read, or no random bytes are to be had.
Credentials default_credentials(Walk& walk, const Direction& direction);

} // namespace ima

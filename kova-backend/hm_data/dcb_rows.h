// The rows that the LLDP and DCBX groups share.
//
// Every DCBX feature has three setting groups: what the administrator offers, what the peer sent, and what the two
// have settled on. They are one table over Side, and each row below knows the sides on which it exists.
#pragma once

#include "kova-backend/hm_data/schema.h"

namespace schema {

constexpr Child counter_row(const char* name, property_function* handler, const char* help)
{
    return integer(name, read_only, {0, INT32_MAX}, "0", handler, help);
}

enum class Side { administrator, peer, operational };

constexpr Access access_on(Side side)
{
    return side == Side::administrator ? settable : read_only;
}

inline constexpr char administrator_setting_help[] =
    "This group contains the parameters set by the administrator. The setting that is applied may depend on the values "
    "negotiated with the peer through the willing, advertise and enabled flags.";

inline constexpr char peer_setting_help[] =
    "This group contains the parameters sent by the peer. The setting that is applied may depend on the values "
    "negotiated with the adapter's administrator settings through the willing, advertise and enabled flags.";

// What the flags of one feature differ in.
struct Feature {
    property_function* handler;
    bool starts_enabled; // on the administrator's side
    const char* initial_mode;
    const char* advertise_help;
    const char* enabled_help;
    const char* peer_enabled_help;
    const char* willing_help;
    const char* peer_willing_help;
    const char* mode_help;
    const char* synced_help;

    constexpr Child advertise(Side side) const
    {
        return only_if(side != Side::operational, flag(side, "Advertise", advertise_help));
    }

    constexpr Child enabled(Side side) const
    {
        if (side == Side::administrator)
            return flag(side, "Enabled", enabled_help, starts_enabled);
        return only_if(side == Side::peer, flag(side, "Enabled", peer_enabled_help));
    }

    constexpr Child willing(Side side) const
    {
        return only_if(side != Side::operational,
                       flag(side, "Willing", side == Side::peer ? peer_willing_help : willing_help));
    }

    constexpr Child error(Side side) const
    {
        return only_if(side != Side::administrator,
                       flag(side, "Error", "Whether an error occurred during the sync process."));
    }

    constexpr Child operational_mode(Side side) const
    {
        return only_if(side == Side::operational,
                       list("OperationalMode", read_only, {4, 5}, initial_mode, "True,False", handler, mode_help));
    }

    constexpr Child synced(Side side) const
    {
        return only_if(side == Side::operational, flag(side, "Synced", synced_help));
    }

    constexpr Child flag(Side side, const char* name, const char* help, bool initial = true) const
    {
        return list(name, access_on(side), {2, 3}, initial ? "Yes" : "No", "Yes,No", handler, help);
    }
};

// Each is a table of one row, the group, for `including`.
extern const Child priority_groups_group[1];
extern const Child application_tlvs_group[1];

} // namespace schema

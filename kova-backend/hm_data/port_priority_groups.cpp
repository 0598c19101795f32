// The DCBX priority groups of a port, and the class of one of them.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/dcb_rows.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/hm_data/port_classes.h"

namespace schema {
namespace {

constexpr Feature pg{
    .handler = handle_pg_feature_vars,
    .starts_enabled = true,
    .initial_mode = "True",
    .advertise_help = "With \"yes\" the adapter advertises its PG settings and processes PG TLVs from a DCBX-enabled "
                      "switch. With \"no\" the TLV is not advertised, and such TLVs are ignored when they are "
                      "received.",
    .enabled_help = "Whether the PG feature is enabled on the adapter.",
    .peer_enabled_help = "Whether the PG feature is enabled on the peer.",
    .willing_help = "Whether the adapter accepts PG settings sent by a DCBX-enabled switch. Otherwise the "
                    "administrator's settings apply locally.",
    .peer_willing_help = "Whether the peer accepts the adapter's PG settings.",
    .mode_help = "Whether the PG feature is in operation.",
    .synced_help = "Whether the PG settings are synced between the peers.",
};

template <Side side>
constexpr Child setting_rows[] = {
    string("PG15PriorityMemberShip", access_on(side), {0, 7}, "0", handle_pg15_membership,
           "The RoCE priority, as a bit map of the priorities in group 15. Priorities 0-7 are supported."),
    pg.advertise(side),
    pg.enabled(side),
    pg.error(side),
    pg.willing(side),
    pg.operational_mode(side),
    pg.synced(side),
    integer("NumPGSupported", read_only, {2, 5}, "2", pg.handler, "The number of priority groups supported."),
};

constexpr Child priority_groups_rows[] = {
    fixed_group("AdministratorPGSetting", setting_rows<Side::administrator>, administrator_setting_help),
    fixed_group("PeerPGSetting", setting_rows<Side::peer>, peer_setting_help),
    fixed_group("OperationalPGSettings", setting_rows<Side::operational>,
                "Operational state of the Priority Group Settings."),
};

constexpr char membership_help[] =
    "The bit map of the priorities that belong to this group. Bit 0 stands for priority 0 and so on, and 0xFF for all "
    "8. A priority may belong to one group only. A priority group that is not in use has membership 0.";

constexpr char bandwidth_help[] = "The percentage of bandwidth given to the traffic of the priorities in "
                                  "PriorityMembership. The shares of all priority groups must total 100%.";

constexpr char administrator_bandwidth_help[] =
    "The percentage of bandwidth given to the traffic of the priorities in PriorityMembership. The shares of all "
    "priority groups must total 100%. Normal values lie between 0 and 100; 255 marks a group with no bandwidth limit.";

constexpr Parameter configure_params[] = {
    string_param("PriorityMembership", required, {0, 7}, membership_help),
    integer_param("Bandwidth", required, {0, 255}, administrator_bandwidth_help),
};

template <Side side>
constexpr Child pg_rows[] = {
    side == Side::administrator
        ? integer("Bandwidth", read_only, {0, 255}, "0", handle_bwg_props, administrator_bandwidth_help)
        : integer("Bandwidth", read_only, {0, 100}, "0", handle_bwg_props, bandwidth_help),
    string("PriorityMembership", read_only, {0, 7}, "0", handle_bwg_props, membership_help),
    only_if(side == Side::administrator, command("ConfigurePGSettings", do_ConfigurePGSettings, configure_params,
                                                 "This command configures the priority group settings.")),
};

template <Side side>
constexpr Class pg_class{
    "PG", 8, pg_rows<side>,
    " The Priority Group provides a configuration table and a scheduling algorithm that manages bandwidth for the "
    "traffic classes of a converged link. Bandwidth is given in percent and totals 100 percent. The DCBX protocol "
    "supports up to 8 priority groups; the actual number depends on the traffic classes supported."};

} // namespace

constexpr Child priority_groups_group[] = {
    fixed_group("PriorityGroups", priority_groups_rows,
                "Priority groups provide configuration tables and a scheduling algorithm that manages bandwidth for "
                "the traffic classes of a converged link. Bandwidth is given in percent and totals 100 percent. The "
                "DCBX protocol supports up to 8 priority groups; the actual number depends on the traffic classes "
                "supported."),
};

} // namespace schema

node* initialize_AdministratorPGSetting_PG(node* parent, const Origin& origin)
{
    return build_instance(schema::pg_class<schema::Side::administrator>, parent, origin);
}

node* initialize_PeerPGSetting_PG(node* parent, const Origin& origin)
{
    return build_instance(schema::pg_class<schema::Side::peer>, parent, origin);
}

node* initialize_OperationalPGSettings_PG(node* parent, const Origin& origin)
{
    return build_instance(schema::pg_class<schema::Side::operational>, parent, origin);
}

// The shape of the iSCSI classes, as clients and handlers rely on it.
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_options.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

// Groups, properties, commands and parameters.
using Census = std::array<size_t, 4>;

void count_nodes(node* top, Census& census)
{
    if (top->node_type == KOVA_NODE_PROPERTY) {
        ++census[1];
    } else if (top->node_type == KOVA_NODE_ACTION) {
        ++census[2];
        census[3] += top->u.act->params.size();
    } else {
        ++census[0];
        for (node* child : children(top))
            if (!is_instance(child))
                count_nodes(child, census);
    }
}

Census census_of(node* instance)
{
    Census census{};
    count_nodes(instance, census);
    return census;
}

std::vector<std::string> names_in(node* parent)
{
    std::vector<std::string> names;
    for (node* child : children(parent))
        names.emplace_back(child->node_name);
    return names;
}

// One instance of each class that has fixed groups, in a model without adapters.
class IscsiClasses : public testing::Test {
protected:
    Host host{std::vector<sim::Board>{}};
    Library library{host};
    node* function = initialize_iSCSIPhysicalHBA(&ROOT);
    node* initiator = initialize_LogicalHBA(function);
    node* portal = initialize_SendTargetPortal(find_group(initiator, "Discovery"));
    node* target = initialize_Target(initiator);
    node* session = initialize_Session(target);
    node* connection = initialize_Connection(session);
};

TEST_F(IscsiClasses, HaveAllTheirNodes)
{
    EXPECT_EQ(census_of(function), (Census{12, 53, 24, 21}));
    EXPECT_EQ(census_of(initiator), (Census{8, 62, 7, 15}));
    EXPECT_EQ(census_of(portal), (Census{3, 15, 3, 7}));
    EXPECT_EQ(census_of(target), (Census{3, 16, 7, 16}));
    EXPECT_EQ(census_of(session), (Census{5, 36, 1, 2}));
    EXPECT_EQ(census_of(connection), (Census{2, 13, 0, 0}));
    EXPECT_EQ(census_of(initialize_LUN(target)), (Census{1, 9, 2, 2}));
}

TEST_F(IscsiClasses, EndAtTheirInstanceLimits)
{
    const struct {
        node* (*build)(node*, const Origin&);
        node* parent;
        const char* name;
        int limit;
    } classes[] = {
        {initialize_iSCSIPhysicalHBA, &ROOT, "iSCSIPhysicalHBA", 8},
        {initialize_RouteTableEntry, find_group(function, "Network/TCPIPConfiguration/RouteTable"), "RouteTableEntry",
         1024},
        {initialize_ARPTableEntry, find_group(function, "Network/TCPIPConfiguration/ARPTable"), "ARPTableEntry", 64},
        {initialize_iSNSServer, find_group(function, "iSNS"), "iSNSServer", 4},
        {initialize_LogicalHBA, function, "LogicalHBA", 1},
        {initialize_SendTargetPortal, portal->parent, "SendTargetPortal", 128},
        {initialize_Target, initiator, "Target", 256},
        {initialize_TargetPortal, target, "TargetPortal", 64},
        {initialize_Session, target, "Session", 64},
        {initialize_LUN, target, "LUN", 256},
        {initialize_Connection, session, "Connection", 1},
    };
    for (const auto& [build, parent, name, limit] : classes) {
        for (int attempt = 0; attempt <= limit; ++attempt)
            build(parent, {});
        EXPECT_EQ(instance_count(parent, name), limit) << name;
    }
}

TEST_F(IscsiClasses, LoginOptionsDifferByVariant)
{
    EXPECT_THAT(names_in(find_group(target, "TargetLoginOptions")),
                ElementsAre("InitialR2T", "ImmediateData", "HeaderDigest", "DataDigest", "HeaderParam", "DataParam",
                            "Authentication"));
    EXPECT_THAT(
        names_in(find_group(session, "SessionLoginOptions/Authentication")),
        ElementsAre("AuthenticationMethod", "InitiatorCHAPName", "InitiatorSecret", "TargetCHAPName", "TargetSecret"));

    const struct {
        node* owner;
        const char* path;
        int flag;
        property_function* handler;
    } bindings[] = {
        {initiator, "InitiatorLoginOptions/InitialR2T", KOVA_FLAG_READ_ONLY, handle_initiator_loginoptions},
        {initiator, "InitiatorLoginOptions/Authentication/InitiatorSecret", KOVA_FLAG_READ_ONLY,
         handle_authentication_initiator_loginoptions},
        {portal, "SendTargetPortalLoginOptions/DataParam", KOVA_FLAG_SETTABLE, handle_stploginoptions},
        {target, "TargetLoginOptions/HeaderDigest", KOVA_FLAG_SETTABLE, handle_target_loginoptions},
        {target, "TargetLoginOptions/Authentication/TargetSecret", KOVA_FLAG_READ_ONLY,
         handle_authentication_target_loginopts},
        {target, "TargetLoginOptions/Authentication/TargetCHAPName", KOVA_FLAG_READ_ONLY, handle_internal_property},
        {session, "SessionLoginOptions/HeaderDigest", KOVA_FLAG_READ_ONLY, handle_internal_property},
    };
    for (const auto& [owner, path, flag, handler] : bindings) {
        const property& bound = *find_property(owner, path)->u.prop;
        EXPECT_EQ(bound.flag, flag) << path;
        EXPECT_EQ(bound.func, handler) << path;
    }
}

} // namespace

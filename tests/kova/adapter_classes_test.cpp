// The adapter-level classes as a client sees them before any value has been filled in.
#include "kova-backend/hm_data/adapter_classes.h"
#include "tests/kova/workshop.h"

namespace {

using AdapterClasses = Workshop;

// Walks the nodes themselves, so properties, actions and groups come out in one list, in their
// stored order. The client's listing without a selector, used beside it below, gives the groups
// alone.
Names all_children(node* group)
{
    Names names;
    for (const node* child : children(group))
        names.emplace_back(display_name(child));
    return names;
}

TEST_F(AdapterClasses, ChildrenComeInTheOrderThatClientsList)
{
    node* controller = initialize_Tidewell(&ROOT);
    EXPECT_EQ(library.children("Tidewell0", KOVA_SELECT_PROPERTIES).size(), 30);
    EXPECT_EQ(library.children("Tidewell0", KOVA_SELECT_ACTIONS).size(), 6);
    EXPECT_EQ(library.children("Tidewell0"),
              (Names{"LinkReconfiguration", "FRUVPD", "ChannelManagement", "ProfileManagement", "NICCIM", "Personality",
                     "OEM", "NCSI", "ExtFATData", "EventLog", "FATData", "Diagnostics"}));

    node* profiles = find_group(controller, "ProfileManagement");
    // An instance has to exist before the listing, which then shows Profile0 behind the properties
    // and actions of its group.
    initialize_Profile(profiles);
    EXPECT_EQ(all_children(profiles),
              (Names{"RebootRequired", "MaxFunctionsPerPort", "ActiveProfile", "ConfiguredProfile", "SetProfileId",
                     "SaveProfile", "SetFactoryDefaults", "Profile0"}));

    node* function = initialize_NICPhysicalHBA(controller);
    // The logical function is built into the physical one, so it appears in the listing below
    // after the groups that come with the class.
    initialize_NICLogicalHBA(function);
    EXPECT_EQ(library.children("Tidewell0/NICPhysicalHBA0"),
              (Names{"VPD", "vNIC", "NetworkBootConfiguration", "CIM", "PCI", "Driver", "NICLogicalHBA0"}));
    EXPECT_EQ(all_children(find_group(function, "PCI")),
              (Names{"VendorID", "DeviceID", "SubsysDeviceID", "SubsysVendorID", "DomainNumber", "BusNumber",
                     "DeviceNumber", "FunctionNumber", "DumpNICPCIConfigRegion"}));
    EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA0/PCI/DomainNumber"), "0000");
    // The address has 16 characters, one short of the 17 that six pairs with their colons need,
    // and is refused for its size.
    EXPECT_EQ(library.set("Tidewell0/NICPhysicalHBA0/MACAddress", "02:00:00:00:00:1"),
              failure(KOVA_STATUS_INVALID_SIZE));
}

TEST_F(AdapterClasses, EachClassFillsUpAtItsLimit)
{
    // One row for each class: how to build an instance, where, how many fit, and how many
    // properties of the last one can be set. The order of the rows matters, because a row may need
    // the last instance of an earlier one as its parent: Profile99 exists only once the Profile
    // row has built all 100.
    const struct {
        node* (*initialize)(node*, const Origin&);
        const char* parent;
        const char* name;
        size_t limit;
        size_t settable_properties;
    } classes[] = {
        {initialize_Tidewell, "", "Tidewell", 16, 2},
        {initialize_LinkConfig, "Tidewell0/LinkReconfiguration", "LinkConfig", 32, 0},
        {initialize_Profile, "Tidewell0/ProfileManagement", "Profile", 100, 0},
        {initialize_Profile_Protocol, "Tidewell0/ProfileManagement/Profile99", "Protocol", 8, 0},
        {initialize_ActiveProfile_Port, "Tidewell0/ProfileManagement/ActiveProfile", "Port", 4, 0},
        {initialize_ActiveProfile_Port_Function, "Tidewell0/ProfileManagement/ActiveProfile/Port3", "Function", 64, 0},
        {initialize_ConfiguredProfile_Port, "Tidewell0/ProfileManagement/ConfiguredProfile", "Port", 4, 1},
        {initialize_ConfiguredProfile_Port_Function, "Tidewell0/ProfileManagement/ConfiguredProfile/Port3", "Function",
         64, 2},
        {initialize_NICPhysicalHBA, "Tidewell15", "NICPhysicalHBA", 32, 4},
        {initialize_NICLogicalHBA, "Tidewell15/NICPhysicalHBA31", "NICLogicalHBA", 64, 3},
        {initialize_NCSIStaticConfiguration, "Tidewell0/NCSI", "NCSIStaticConfiguration", 1, 0},
        {initialize_NCSIDynamicConfiguration, "Tidewell0/NCSI", "NCSIDynamicConfiguration", 1, 5},
        {initialize_ExtFATModule, "Tidewell0/ExtFATData", "ExtFATModule", 64, 0},
        {initialize_ExtFATMode, "Tidewell0/ExtFATData/ExtFATModule63", "ExtFATMode", 2, 3},
        {initialize_EventLogEntry, "Tidewell0/EventLog", "EventLogEntry", 1024, 0},
    };
    for (const auto& of : classes) {
        SCOPED_TRACE(of.name);
        // The parent is looked up once, when the row's turn comes. The body is empty because the
        // condition does the building, and a null result at the limit ends the loop.
        for (node* parent = at(of.parent); of.initialize(parent, {});) {
        }
        const Names built = library.instances(of.parent, of.name);
        // The assertion leaves the test on a wrong count, so an empty list never reaches back()
        // and later rows don't run without their parents.
        ASSERT_EQ(built.size(), of.limit);
        // Instances are returned as whole paths, so the last one can be passed on as it is. The
        // selector also counts settable properties that are marked as unlisted.
        EXPECT_EQ(library.children(built.back(), KOVA_SELECT_WRITABLE).size(), of.settable_properties);
    }
}

} // namespace

// Tags, instances, links and ownership, and the builder's all-or-nothing rule.
#include "kova/memory.h"
#include "tests/kova/workshop.h"

namespace {

using Model = Workshop;

// An instance is a single node without children, so filling a group with them uses up one tag at a
// time.
constexpr schema::Class marker_class{"Marker", KOVA_MAX_INSTANCES, {}, "An empty group."};

TEST_F(Model, InstancesTakeTheLowestFreeNumberAndStandTogether)
{
    for (int i = 0; i < max_tools; ++i)
        ASSERT_TRUE(add_tool());
    // The marker comes after the tools, so tools that are built again later have to be put in
    // front of it, not at the end.
    ASSERT_TRUE(build_instance(marker_class, at("Workshop0"), {}));
    // The counter is compared around a build that the full class refuses, which must leave no
    // allocation behind.
    const int allocations = kova_counter;
    EXPECT_FALSE(add_tool());
    EXPECT_EQ(kova_counter, allocations);

    // The order of deletion is neither rising nor falling, so the numbers 0, 2, 3 below can only
    // come from a search for the lowest free one.
    for (const char* name : {"Tool3", "Tool0", "Tool2"})
        ASSERT_EQ(delete_node(at("Workshop0/" + std::string(name))), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(library.instances("Workshop0", "Tool"), Names{"Workshop0/Tool1"});
    for (int number : {0, 2, 3})
        EXPECT_EQ(instance_number(add_tool()), number);
    EXPECT_EQ(library.children("Workshop0"), (Names{"Site", "Tool0", "Tool1", "Tool2", "Tool3", "Marker0"}));
    EXPECT_EQ(get_instance(at("Workshop0"), "Tool", 2), at("workshop0/tool2"));
    // Paths are matched without regard to case, as the line above shows, but the class name given
    // here has to match exactly.
    EXPECT_EQ(library.instances("Workshop0", "tool"), Names{});

    // Numbers are counted for each parent, and a class that has died out starts again at the end.
    EXPECT_EQ(instance_number(build_instance(tool_class, build_instance(workshop_class, &ROOT, {}), {})), 0);
    for (node* tool : instances(at("Workshop0"), "Tool"))
        delete_node(tool);
    add_tool();
    EXPECT_EQ(library.children("Workshop0"), (Names{"Site", "Marker0", "Tool0"}));
}

TEST_F(Model, TagsAreReusedLowestFirstAndSurviveGrowth)
{
    node* workshop = at("Workshop0");
    const node_tag_t workshop_tag = workshop->node_tag;
    std::vector<node_tag_t> tags;
    // Building until null fills the class to its limit and makes the dictionary grow on the way.
    // The node found before must keep its address and its tag through that.
    while (const node* marker = build_instance(marker_class, workshop, {}))
        tags.push_back(marker->node_tag);
    ASSERT_EQ(tags.size(), KOVA_MAX_INSTANCES);
    EXPECT_EQ(tags.back(), tags.front() + KOVA_MAX_INSTANCES - 1);
    EXPECT_EQ(hierarchy_name_.max_nodes, 2048);
    EXPECT_EQ(get_node(workshop_tag), workshop);
    // One below the first slot and one past the last: both ends must be refused, not read.
    EXPECT_FALSE(get_node(-1));
    EXPECT_FALSE(get_node(hierarchy_name_.max_nodes));

    // Two free tags meet a tool of three nodes: the group takes the lower one, Name the higher
    // one, and Note the first tag never used.
    delete_node(get_node(tags.back()));
    delete_node(get_node(tags[5]));
    EXPECT_FALSE(get_node(tags[5]));
    EXPECT_EQ(add_tool()->node_tag, tags[5]);
    EXPECT_EQ(library.tag("Workshop0/Tool0/Name"), tags.back());
    EXPECT_EQ(library.tag("Workshop0/Tool0/Note"), tags.back() + 1);
}

TEST_F(Model, LinksProtectTheirDestinationAndGoWithItsSubtree)
{
    node* site = at("Workshop0/Site");
    node* link = create_link(&ROOT, "Short", site);
    ASSERT_TRUE(link);
    // Names in a group are compared without regard to case, so "short" is a duplicate of "Short".
    EXPECT_FALSE(create_link(&ROOT, "short", site));
    EXPECT_EQ(delete_node(site), KOVA_STATUS_IN_USE);
    EXPECT_EQ(library.children("Short", KOVA_SELECT_PROPERTIES), Names{"Address"});

    // A link to a link, one that follows its destination in the same group, and one to its own parent.
    ASSERT_TRUE(create_link(&ROOT, "Shorter", link));
    ASSERT_TRUE(create_link(at("Workshop0"), "Beside", site));
    ASSERT_TRUE(create_link(site, "Self", site));
    ASSERT_TRUE(create_link(&ROOT, "Size", at("Workshop0/Benches")));
    // A link can point to a property as well, and a set through it changes the destination itself.
    EXPECT_EQ(library.set("Size", "9"), ok());
    EXPECT_EQ(library.get("Workshop0/Benches"), "9");
    // Size is missing because this listing shows groups, and its destination is a property.
    EXPECT_EQ(library.children(""), (Names{"Workshop0", "Short", "Shorter"}));

    // Site alone was refused as being in use. The workshop is not itself the destination of a
    // link, so it can go, and it takes the links on the root with it, the link to a link included.
    EXPECT_EQ(delete_node(at("Workshop0")), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(library.children(""), Names{});
    EXPECT_FALSE(library.has("Size"));
}

TEST_F(Model, HandleIsFreedWithItsOwnerAndNotWithABorrower)
{
    const int before = kova_counter;
    node* owner = add_tool();
    node* borrower = add_tool();
    // The handle comes from the counted allocator, so a leak would leave the counter above its
    // first value and a double release below it.
    auto* handle = static_cast<node_handle*>(kova_dmalloc(1));
    give_handle(owner, handle);
    lend_handle(borrower, handle);

    // The borrower goes first, while the owner still holds the handle.
    delete_node(borrower);
    delete_node(owner);
    EXPECT_EQ(kova_counter, before);
}

TEST_F(Model, FailedAllocationLeavesNoTraceOfAnInstance)
{
    // The dictionary has to grow in the middle of the build.
    while (build_instance(marker_class, at("Workshop0"), {})->node_tag < hierarchy_name_.max_nodes - 4) {
    }
    // Frees one early slot besides the few left at the end, so the build starts on a reused tag
    // and runs out of slots before it is done.
    delete_node(at("Workshop0/Marker0"));
    node* site = at("Workshop0/Site");
    const char params[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {"kept"};
    const Origin origin{site, at("Workshop0/Run"), params};

    node* built = nullptr;
    // Each round lets n allocations pass and fails the next one. The loop ends when a build needs
    // no more than n, which leaves the fault unstruck.
    for (int n = 0; !built; ++n) {
        const int slots = hierarchy_name_.max_nodes;
        const int allocations = kova_counter;
        host.user().inject({.calls = user::allocation, .skip = n});
        built = build_instance(workshop_class, site, origin);
        EXPECT_EQ(host.user().faults_struck(), built ? 0 : 1);
        host.user().clear_faults();
        if (!built) {
            EXPECT_EQ(library.children("Workshop0/Site"), Names{});
            // A dictionary that grew during a failed build stays grown, and that one block is the
            // only allocation allowed to remain.
            EXPECT_EQ(kova_counter, allocations + (hierarchy_name_.max_nodes > slots ? 1 : 0));
        }
    }
    EXPECT_EQ(hierarchy_name_.max_nodes, 2048);
    EXPECT_EQ(instance_number(built), 0);
    // The failed rounds must not have used up a priority, so the first record that stays gets 1.
    EXPECT_EQ(creation_record(built)->priority, 1);
}

TEST_F(Model, InstanceThatDoesNotFitTheNewTagsArrayIsNotBuilt)
{
    // Fills one workshop with markers after another until a build is refused. Workshop0 exists
    // already, so the new ones are numbered from 1.
    on_run = [](node*) {
        for (node* workshop = nullptr;;) {
            if (!workshop || instance_count(workshop, "Marker") == KOVA_MAX_INSTANCES)
                workshop = build_instance(workshop_class, &ROOT, {});
            if (!build_instance(marker_class, workshop, {}))
                return KOVA_STATUS_SUCCESS;
        }
    };
    // The capture has to start before the run, because the notice goes to standard output and not
    // into the result.
    testing::internal::CaptureStdout();
    const Result result = library.run("Workshop0/Run");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many groups added in this action\n");
    ASSERT_EQ(result.new_tags.size(), KOVA_MAX_NEW_TAGS);
    // The last tag reported belongs to the last marker that exists, so the refused one left no
    // instance outside the array.
    EXPECT_EQ(library.path_of(result.new_tags.back()), library.instances("Workshop4", "Marker").back());
}

} // namespace

// The public calls: what they report, what they refuse, and what reaches a handler.
#include "kova/last_status.h"
#include "kova/public_call.h"
#include "tests/kova/workshop.h"

namespace {

using Interface = Workshop;

TEST_F(Interface, SelectorsListTheirChildrenInOrder)
{
    static constexpr action everywhere{.scope = Scope::global};
    // The command hangs on the root, but its global scope makes it show up among the actions of
    // Workshop0 too, behind that group's own.
    const node* global = add_command(&ROOT, {"Everywhere", ""}, everywhere);
    // Settable and unlisted at once, this property separates the last two selectors below: the
    // plain writable one includes it, the listed one leaves it out.
    ASSERT_TRUE(add_property(at("Workshop0"), {"Hidden", ""}, {.flag = KOVA_FLAG_SETTABLE | KOVA_FLAG_UNLISTED}));

    const std::pair<KOVA_child_selector, Names> cases[] = {
        {KOVA_SELECT_GROUPS, {"Site"}},
        {KOVA_SELECT_PROPERTIES, {"Owner", "Benches", "Motto", "Hidden"}},
        {KOVA_SELECT_ACTIONS, {"AddTool", "Run", "Idle", "Everywhere"}},
        {KOVA_SELECT_READ_ONLY, {"Owner"}},
        {KOVA_SELECT_WRITABLE, {"Benches", "Motto", "Hidden"}},
        {KOVA_SELECT_WRITABLE_LISTED, {"Benches", "Motto"}},
    };
    for (const auto& [selector, names] : cases)
        EXPECT_EQ(library.children("Workshop0", selector), names) << selector;
    EXPECT_EQ(library.children("", KOVA_SELECT_ACTIONS), Names{"Everywhere"});
    // The path names Site, which has no such command of its own, and the case differs, yet the
    // search ends at the very node on the root.
    EXPECT_EQ(find_command(at("Workshop0"), "Site/everywhere"), global);

    // Three slots are one too few for the four actions and just enough for the three writable
    // properties. The count is not set again between the calls, so the refused one must not lower
    // it.
    node_tag_t tags[3];
    int count = std::size(tags);
    EXPECT_EQ(KOVA_get_child_tags(library.tag("Workshop0"), tags, &count, KOVA_SELECT_ACTIONS),
              KOVA_STATUS_SMALL_ARRAY);
    EXPECT_EQ(KOVA_get_child_tags(library.tag("Workshop0"), tags, &count, KOVA_SELECT_WRITABLE), KOVA_STATUS_SUCCESS);
}

TEST_F(Interface, NodesAndParametersDescribeThemselves)
{
    KOVA_node_info node_info;
    ASSERT_EQ(KOVA_get_node_description(library.tag("Workshop0/Benches"), &node_info), KOVA_STATUS_SUCCESS);
    // FieldsAre compares every member in order, so a new member of the structure needs a matcher
    // here. The last two values are the range that a set of Benches is checked against.
    EXPECT_THAT(node_info, testing::FieldsAre(testing::StrEq("The number of benches."), KOVA_NODE_PROPERTY,
                                              KOVA_TYPE_INTEGER, 0, 255));

    KOVA_param_info info;
    // Filling the structure with ones shows whether the call clears what it doesn't use. The check
    // of params[3], one past the three parameters, would otherwise find leftovers.
    memset(&info, 1, sizeof info);
    ASSERT_EQ(KOVA_get_param_info(library.tag("Workshop0/AddTool"), &info), KOVA_STATUS_SUCCESS);
    using testing::StrEq;
    EXPECT_EQ(info.param_count, 3);
    EXPECT_TRUE(info.params[0].mandatory);
    // The last two numbers agree with the lengths of the shortest and the longest choice: Left has
    // 4 characters and Right has 5.
    EXPECT_THAT(info.params[2],
                testing::FieldsAre(0, StrEq("Grip"), StrEq("Its grip."), KOVA_TYPE_LIST, StrEq("Left,Right"), 4, 5));
    EXPECT_THAT(info.params[3], testing::FieldsAre(0, StrEq(""), StrEq(""), 0, StrEq(""), 0, 0));
}

TEST_F(Interface, WrongArgumentsFailWithoutAMessage)
{
    const node_tag_t group = library.tag("Workshop0");
    const node_tag_t site = library.tag("Workshop0/Site");
    const node_tag_t benches = library.tag("Workshop0/Benches");
    const node_tag_t run = library.tag("Workshop0/Run");
    constexpr node_tag_t unknown = 999;
    constexpr int no_type = 8;
    // The text is a valid number of benches, so the refused sets below can't be put down to the
    // value.
    char value[KOVA_VALUE_SIZE] = "1";
    char params[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {};
    node_tag_t tag;
    int count = 1;
    KOVA_param_info info;

    // The calls go straight to the public functions, because the test needs arguments such as null
    // pointers, a tag of the wrong kind or a size one past the buffer.
    const std::function<KOVA_status_t()> calls[] = {
        [&] { return KOVA_get_node_tag(group, "Site", nullptr, KOVA_NODE_ANY); },
        [&] { return KOVA_get_node_tag(group, "Site", &tag, no_type); },
        [&] { return KOVA_get_node_tag(group, "Site", &tag, KOVA_NODE_PROPERTY); },
        [&] { return KOVA_get_node_name(group, value, KOVA_NODE_ANY); },
        [&] { return KOVA_get_parent_tag(unknown, &tag); },
        [&] { return KOVA_get_child_tags(benches, &tag, &count, KOVA_SELECT_GROUPS); },
        [&] { return KOVA_get_property_val(site, benches, value, sizeof value); },
        [&] { return KOVA_get_property_val(group, benches, value, sizeof value + 1); },
        [&] { return KOVA_set_property_val(group, site, value, sizeof value); },
        [&] { return KOVA_set_property_val(group, run, value, sizeof value); },
        [&] { return KOVA_do_action(group, benches, params, nullptr); },
        [&] { return KOVA_do_action(benches, run, params, nullptr); },
        [&] { return KOVA_do_action(group, run, nullptr, nullptr); },
        [&] { return KOVA_do_action(group, library.tag("Workshop0/Idle"), params, nullptr); },
        [&] { return KOVA_get_param_info(benches, &info); },
    };
    for (const auto& call : calls) {
        // The loop variable refers to the array's own element, so the difference is the index of
        // the failing call.
        SCOPED_TRACE(&call - calls);
        // A status left from before makes the checks mean something: only a call that resets both
        // the code and the text can pass them.
        kova_set_last_status(KOVA_STATUS_IN_USE, "stale");
        EXPECT_EQ(call(), KOVA_STATUS_FAILURE);
        // The caller sees a plain failure while the detailed status stays at success with an empty
        // text. This sets a wrong argument apart from a refused value, which leaves a code and a
        // message.
        EXPECT_EQ(kova_last_status_code, KOVA_STATUS_SUCCESS);
        EXPECT_STREQ(kova_last_status_string, "");
    }
}

TEST_F(Interface, RefusalsNameTheirReasonAndReachNoHandler)
{
    const auto add = [&](const Parameters& parameters) { return library.run("Workshop0/AddTool", parameters); };
    // The calls run while the array is being filled, in the order written, and each result keeps
    // its own message for the loop below. Two rows also fix which reason wins: a Weight of 0 is
    // out of range, but the missing Name is reported, and a Name that is given but empty counts as
    // a wrong size, not as missing.
    const std::tuple<Result, KOVA_status_t, std::string> cases[] = {
        {library.set("Workshop0/Owner", "me"), KOVA_STATUS_READONLY, "Read only property"},
        {library.set("Workshop0/Benches", "x"), KOVA_STATUS_INVALID_VALUE, "Invalid value."},
        {library.set("Workshop0/Benches", "256"), KOVA_STATUS_VALUE_OUT_OF_RANGE,
         "Value out of range. Valid range is from 0 to 255."},
        {library.set("Workshop0/Motto", "x"), KOVA_STATUS_INVALID_SIZE, "Number of characters should be from 2 to 4."},
        {add({{"Weight", "0"}}), KOVA_STATUS_MISSING_MANDATORY_PARAM, "Name: Parameter missing."},
        {add({{"Name", ""}}), KOVA_STATUS_INVALID_SIZE, "Name: Number of characters should be from 1 to 8."},
        {add({{"Name", "saw"}, {"Weight", "0"}}), KOVA_STATUS_VALUE_OUT_OF_RANGE,
         "Weight: Value out of range. Valid range is from 1 to 99."},
        {add({{"Name", "saw"}, {"Grip", "Both"}}), KOVA_STATUS_INVALID_VALUE, "Grip: Invalid value."},
    };
    for (const auto& [result, code, message] : cases) {
        EXPECT_EQ(result, failure(code));
        EXPECT_EQ(result.message, message);
    }
    // The real buffer stays at 256 bytes, so both lengths promise more than there is. The call has
    // to refuse them from the number alone, before it reads that far.
    for (const int length : {KOVA_VALUE_SIZE + 1, 1 << 30}) {
        SCOPED_TRACE(length);
        // A 2 would be accepted with a proper length, so the 1 read back below shows that nothing
        // was stored.
        char value[KOVA_VALUE_SIZE] = "2";
        EXPECT_EQ(KOVA_set_property_val(library.tag("Workshop0"), library.tag("Workshop0/Benches"), value, length),
                  KOVA_STATUS_FAILURE);
        EXPECT_EQ(kova_last_status_code, KOVA_STATUS_INVALID_SIZE);
        EXPECT_EQ(std::string(kova_last_status_string),
                  "A value buffer of " + std::to_string(length) + " bytes is longer than 256.");
    }
    EXPECT_EQ(library.get("Workshop0/Benches"), "1");
    // The handler of AddTool records its parameters here, and an empty list means that no refused
    // command got as far as that.
    EXPECT_EQ(received, Names{});

    // All 256 characters are zeros with no terminator among them. The length is allowed, so the
    // call must notice by itself that the text has no end inside the buffer.
    std::vector<char> endless(KOVA_VALUE_SIZE, '0');
    EXPECT_EQ(KOVA_set_property_val(library.tag("Workshop0"), library.tag("Workshop0/Benches"), endless.data(),
                                    KOVA_VALUE_SIZE),
              KOVA_STATUS_FAILURE);
}

TEST_F(Interface, AcceptedValuesReachTheHandler)
{
    EXPECT_EQ(library.set("Workshop0/Site/Address", "2001:db8::1"), ok());
    // The address comes back in full, with eight groups of four uppercase digits, whatever short
    // form was set.
    EXPECT_EQ(library.get("Workshop0/Site/Address"), "2001:0DB8:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(library.get("Workshop0/Owner"), "nobody");
    // Two characters are the least that Motto takes, so the value passes the size check, and the
    // status comes from the step after it.
    EXPECT_EQ(library.set("Workshop0/Motto", "go").status, KOVA_STATUS_NOT_IMPLIMENTED);

    const Result added = library.run("Workshop0/AddTool", {{"Name", "saw"}, {"Grip", "left"}});
    // The omitted Weight arrives as an empty text in its own place, so Grip keeps its position.
    // The choice is matched without regard to case and handed over as the client wrote it, not as
    // "Left".
    EXPECT_EQ(received, (Names{"saw", "", "left"}));
    EXPECT_EQ(added.new_tags, std::vector{library.tag("Workshop0/Tool0")});

    int refreshes = 0;
    // Both refreshes succeed or fail unseen here, and only the count tells that one of the two
    // reached this hook.
    on_run = [&](node*) { return ++refreshes; };
    library.refresh("Workshop0/Benches");
    library.refresh("Workshop0");
    EXPECT_EQ(refreshes, 1);
}

TEST_F(Interface, NewTagsArrayOfARefusedCommandIsNeverWrittenAgain)
{
    // The first parameter, the mandatory Name, is marked as absent, so the command is refused.
    char params[KOVA_MAX_PARAMS][KOVA_VALUE_SIZE] = {{KOVA_PARAM_ABSENT}};
    // Only the first element is -1. It must be 0 at the end, so the refused call has to clear it.
    node_tag_t new_tags[KOVA_MAX_NEW_TAGS] = {-1};
    EXPECT_EQ(KOVA_do_action(library.tag("Workshop0"), library.tag("Workshop0/AddTool"), params, new_tags),
              KOVA_STATUS_FAILURE);
    // This tool is built outside any public action. If the library still held the array of the
    // refused call, the new tag would land in it.
    ASSERT_TRUE(add_tool());
    EXPECT_EQ(new_tags[0], 0);
}

TEST_F(Interface, CreationRecordsAreListedOldestFirstAndForgetADeletedCommand)
{
    node* second = build_instance(workshop_class, &ROOT, {});
    ASSERT_TRUE(library.run("Workshop1/AddTool", {{"Name", "saw"}}));
    // The tool stands in Workshop0, but its record names Workshop1 as context and that workshop's
    // command as action, so it outlives both when Workshop1 is deleted.
    const node* orphan = build_instance(tool_class, at("Workshop0"), {second, at("Workshop1/AddTool")});
    // Built without an origin, this tool has no creation record and must not appear in the list.
    const node* plain = add_tool();

    node_tag_t tags[2];
    // One slot for two records makes the first call fail. The count is set again before the
    // second.
    int count = 1;
    EXPECT_EQ(KOVA_get_persistent_nodes(tags, &count), KOVA_STATUS_SMALL_ARRAY);
    count = 2;
    EXPECT_EQ(KOVA_get_persistent_nodes(tags, &count), KOVA_STATUS_SUCCESS);
    EXPECT_THAT(tags, testing::ElementsAre(library.tag("Workshop1/Tool0"), orphan->node_tag));

    KOVA_persistency_info info;
    ASSERT_EQ(KOVA_get_persistence_info(tags[0], &info), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(library.path_of(info.context), "Workshop1");
    EXPECT_EQ(library.path_of(info.action), "Workshop1/AddTool");
    EXPECT_STREQ(info.params[0], "saw");
    EXPECT_EQ(KOVA_get_persistence_info(plain->node_tag, &info), KOVA_STATUS_FAILURE);
    // No parameters were given with this origin, and the record can be read all the same.
    EXPECT_EQ(KOVA_get_persistence_info(orphan->node_tag, &info), KOVA_STATUS_SUCCESS);

    // The same tags come back, but they are other nodes.
    delete_node(second);
    build_instance(workshop_class, &ROOT, {});
    // The context and the action would resolve again by number, so comparing tags alone would
    // wrongly keep this record alive.
    EXPECT_EQ(KOVA_get_persistence_info(orphan->node_tag, &info), KOVA_STATUS_FAILURE);
}

TEST_F(Interface, RebuildWaitsForTheOutermostCallAndKeepsItsResult)
{
    // The hook runs inside an action, so the get below is a nested call. It still finds the
    // workshop, and the request is still pending afterwards.
    on_run = [&](node* workshop) {
        request_rebuild();
        EXPECT_EQ(library.get("Workshop0/Benches"), "1");
        EXPECT_TRUE(rebuild_pending());
        // The message takes the node's name while the node exists. Both code and text must then
        // survive the rebuild that removes it.
        return fail(KOVA_STATUS_LINK_DOWN, "%s is gone.", workshop->node_name);
    };
    const Result result = library.run("Workshop0/Run");
    EXPECT_EQ(result, failure(KOVA_STATUS_LINK_DOWN));
    EXPECT_EQ(result.message, "Workshop is gone.");
    EXPECT_FALSE(library.has("Workshop0"));
    EXPECT_FALSE(rebuild_pending());

    // The same request is now made with no call open, and it has taken effect by the time the next
    // lookup is answered.
    ASSERT_TRUE(build_instance(workshop_class, &ROOT, {}));
    request_rebuild();
    EXPECT_FALSE(library.has("Workshop0"));
}

// Uses no fixture, so nothing has opened the library. Even the root's tag is unknown then, while
// refreshing it still counts as success.
TEST(ClosedLibrary, KnowsNoTag)
{
    node_tag_t tag;
    int count = 1;
    EXPECT_EQ(KOVA_get_parent_tag(KOVA_ROOT_TAG, &tag), KOVA_STATUS_FAILURE);
    EXPECT_EQ(KOVA_get_persistent_nodes(&tag, &count), KOVA_STATUS_FAILURE);
    EXPECT_EQ(KOVA_refresh_group(KOVA_ROOT_TAG), KOVA_STATUS_SUCCESS);
}

} // namespace

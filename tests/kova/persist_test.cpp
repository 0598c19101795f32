// The save text and the lock files.
#include "kova_persist.h"
#include "tests/kova/workshop.h"

namespace {

using SaveText = Workshop;

std::string save(const char* start)
{
    // open_memstream brings data and size up to date only on a flush or close, so the stream is
    // closed before they are read. The buffer it allocates belongs to the caller, and is freed
    // once the text has been copied.
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    EXPECT_EQ(save_node(internal_get_node_path(start, KOVA_NODE_GROUP), stream, KOVA_FLAG_SETTABLE),
              KOVA_STATUS_SUCCESS);
    fclose(stream);
    const std::string text(data, size);
    free(data);
    return text;
}

// The text is taken by value because fmemopen wants a writable buffer; it must also outlive the
// stream, which reads straight from it.
void replay(std::string text)
{
    FILE* stream = fmemopen(text.data(), text.size(), "r");
    EXPECT_EQ(restore_hm(stream), KOVA_STATUS_SUCCESS);
    fclose(stream);
}

TEST_F(SaveText, ReplayBringsBackCommandsLinksAndSettings)
{
    ASSERT_TRUE(library.run("Workshop0/AddTool", {{"Name", "saw"}, {"Weight", "3"}, {"Grip", "Left"}}));
    ASSERT_TRUE(create_link(&ROOT, "Best", at("Workshop0/Tool0"), {&ROOT, at("Workshop0/Run")}));
    ASSERT_TRUE(library.set("Workshop0/Tool0/Note", "blunt"));
    ASSERT_TRUE(library.set("Workshop0/Site/Address", "192.0.2.1"));

    // A GROUP line holds the group, its parent, the command that built it and that command's
    // arguments. Name is read-only and has no PROPERTY line of its own: it comes back as the
    // argument "saw". The link is saved too, although it hangs below ROOT and not below the
    // workshop.
    const std::string text = save("ROOT/Workshop0");
    EXPECT_EQ(text, "GROUP|ROOT/Workshop0/Tool0|ROOT/Workshop0|ROOT/Workshop0/AddTool|saw|3|Left\n"
                    "PROPERTY|ROOT/Workshop0/Tool0/Note|blunt\n"
                    "SYMLINK|Best|ROOT|ROOT/Workshop0/Tool0\n"
                    "PROPERTY|ROOT/Workshop0/Benches|1\n"
                    "PROPERTY|ROOT/Workshop0/Motto|\n"
                    "PROPERTY|ROOT/Workshop0/Site/Address|192.0.2.1\n");

    // The new workshop has no tool, link or changed setting, so whatever is found below must have
    // come from the text.
    start_afresh();
    replay(text);
    EXPECT_EQ(library.get("Workshop0/Tool0/Name"), "saw");
    EXPECT_EQ(library.get("Workshop0/Tool0/Note"), "blunt");
    EXPECT_EQ(library.get("Workshop0/Site/Address"), "192.0.2.1");
    EXPECT_EQ(library.children("Best", KOVA_SELECT_PROPERTIES), (Names{"Name", "Note"}));
}

TEST_F(SaveText, LinesThatWouldNotReplayAsWrittenAreLeftOut)
{
    // The bar separates fields and the newline ends a line, so neither this name nor the note
    // below could be read back as one field.
    ASSERT_TRUE(library.run("Workshop0/AddTool", {{"Name", "a|b"}}));
    ASSERT_TRUE(library.set("Workshop0/Tool0/Note", "x\nPROPERTY"));
    // This becomes Workshop1. Tool1 records its AddTool as the creating command, and once the
    // workshop is deleted there is no command left to name in a GROUP line.
    node* doomed = build_instance(workshop_class, &ROOT, {});
    ASSERT_TRUE(build_instance(tool_class, at("Workshop0"), {doomed, at("Workshop1/AddTool")}));
    delete_node(doomed);

    // The save starts at Tool0 yet goes on to its sibling Tool1, whose plain note is all that can
    // be written.
    EXPECT_EQ(save("ROOT/Workshop0/Tool0"), "PROPERTY|ROOT/Workshop0/Tool1/Note|new\n");
}

TEST_F(SaveText, ReplaySkipsWhatItCannotCarryOutAndDoesNotValidate)
{
    // Only the axe line and the long name take effect. Paths match in any case, but the lower-case
    // "group" is no keyword. The last line has no newline and leaves Benches at 1.
    replay("GROUP|ROOT/x|ROOT/Workshop0\n"
           "GROUP|ROOT/x|ROOT/Workshop0|ROOT/Workshop0/Missing|saw\n"
           "GROUP|ROOT/x|ROOT/Workshop0|ROOT/Workshop0/Idle\n"
           "group|ROOT/x|ROOT/Workshop0|ROOT/Workshop0/AddTool|saw\n"
           "PROPERTY|ROOT/Workshop0/Benches\n"
           "SYMLINK|Half|ROOT\n"
           "SYMLINK|Nowhere|ROOT|ROOT/Missing\n"
           "\n"
           "GROUP||root/workshop0|ROOT/Workshop0/AddTool|axe|0|3|4|5|6|7|8\n"
           "PROPERTY|ROOT/Workshop0/Tool0/Name|" +
           std::string(600, 'n') + "\nPROPERTY|ROOT/Workshop0/Benches|7");

    EXPECT_EQ(library.children(""), Names{"Workshop0"});
    EXPECT_EQ(library.children("Workshop0"), (Names{"Site", "Tool0"}));
    // Weight 0 lies outside 1 to 99 and Grip 3 is not in its list, yet both arrive; the fields
    // after the third have no declared slot.
    EXPECT_EQ(received, (Names{"axe", "0", "3"}));
    // Name is read-only and declared with at most 8 characters; the replay sets it all the same,
    // cut from 600 characters to 255.
    EXPECT_EQ(library.get("Workshop0/Tool0/Name"), std::string(255, 'n'));
    EXPECT_EQ(library.get("Workshop0/Benches"), "1");
}

TEST(LockFiles, AreHeldWhileTheyExistAndWaitedForOnce)
{
    Host host{std::vector<sim::Board>{}};
    const std::string path = "/tmp/KOVA_ASIC_S1.txt";
    uint64_t waited_us = 0;
    // Adding up the requested time replaces real sleeping, and shows below which calls waited at
    // all.
    host.user().sleep_us = [&](uint64_t duration) { waited_us += duration; };

    EXPECT_EQ(kova_init_acquire_lock(), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(kova_acquire_lock("S1"), KOVA_STATUS_SUCCESS);
    EXPECT_THAT(host.files.list("/tmp"), testing::IsSupersetOf({"KOVA_ASIC_S1.txt", "kova_lock_init.txt"}));
    // An empty serial and one with a path separator are refused at once, before any waiting.
    for (const char* serial : {"", "../S1"})
        EXPECT_EQ(kova_acquire_lock(serial), KOVA_STATUS_FAILURE);
    EXPECT_EQ(waited_us, 0);
    // The file already exists, so the call sleeps for three seconds in total and then gives up.
    EXPECT_EQ(kova_init_acquire_lock(), KOVA_STATUS_FAILURE);
    EXPECT_EQ(waited_us, 3'000'000);
    EXPECT_EQ(kova_init_release_lock(), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(kova_init_release_lock(), KOVA_STATUS_FAILURE);

    // Whoever gets a lock that was released during the wait holds it.
    host.user().sleep_us = [&](uint64_t) { host.files.remove(path); };
    // The lock from above is still held; the first sleep removes its file, and the call must
    // create it again rather than merely see it gone.
    EXPECT_EQ(kova_acquire_lock("S1"), KOVA_STATUS_SUCCESS);
    EXPECT_TRUE(host.files.exists(path));
    EXPECT_EQ(kova_release_lock("S1"), KOVA_STATUS_SUCCESS);
    EXPECT_FALSE(host.files.exists(path));
}

} // namespace

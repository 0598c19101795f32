// The walk to a kept path: the host's folders are resolved as the host would resolve them, within its root, and the
// program's own places follow no link.
#include "host.h"
#include "platform/user/environment.h"
#include "tests/support/files.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

namespace fs = std::filesystem;

// The refusal texts in the table spell this number out, so they must change with it.
constexpr uid_t nobody = 65534;

// Gives each test an empty folder that plays the host's root. Paths handed to the host_ calls are
// the host's; real() turns one into the path on this machine, for laying out files and checking
// results.
class KeptPaths : public testing::Test {
protected:
    KeptPaths()
    {
        user::environment().reset();
        user::environment().root = files.root();
    }
    ~KeptPaths() override
    {
        // Every descriptor that a test opened must be closed again by now, also after a walk that
        // failed halfway.
        EXPECT_THAT(user::environment().open_files(), testing::IsEmpty());
        user::environment().reset();
    }

    std::string real(const std::string& path) const { return files.root() + path; }

    // The folder on this machine that a walk reached, or the error.
    std::string reached(const char* path, unsigned own, int flags = 0) const
    {
        // `own` counts the names at the end of the path that are the program's own. With 1,
        // "/scratch/config" has "scratch" as the host's and "config" as the program's; the two
        // parts are held to different rules.
        const int fd = host_open_kept_folder(path, own, flags, 0755);
        if (fd < 0)
            return strerror(errno);
        // The link in /proc names the folder that is really open, with all links resolved, so a
        // case can tell where the walk ended and not just that it succeeded.
        const std::string where = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        host_close(fd);
        return where;
    }

    FileTree files;
};

// Each case lays out the host's "/scratch/config" in its own way and opens it, with "config" the program's own.
struct Layout {
    const char* name;
    std::function<void(const FileTree&)> lay_out;
    const char* reached;      // a path of the host, or the error's text
    bool gives_away = false;  // makes a file another user's, which only root can
    const char* refusal = ""; // what host_kept_refusal says of a walk that stopped short, when the case names it
};

void make_real_folder(const FileTree& files)
{
    // New folders get mode 0777 less the umask. The cases count on an umask that takes away the
    // write bits of group and others, or the walk would refuse these folders too.
    fs::create_directories(files.root() + "/ds/config");
}

// "/scratch/config" is a real folder, and `folder` on the way to it then gets `mode`.
std::function<void(const FileTree&)> opened(std::string folder, fs::perms mode)
{
    // The table is built before any test has a file tree, so this returns a function to be run
    // later, which keeps its own copy of the folder's name. An empty name means the host's root
    // itself.
    return [folder = std::move(folder), mode](const FileTree& files) {
        fs::create_directories(files.root() + "/scratch/config");
        fs::permissions(files.root() + folder, mode);
    };
}

// "/scratch" leads through a link in `folder`, which then gets `mode`.
void link_through(const FileTree& files, const std::string& folder, fs::perms mode)
{
    make_real_folder(files);
    // Making the link also makes `folder`, so the mode can be set only afterwards. The chain is
    // then "/scratch" to "/own/scratch" to "/ds", and the mode of the folder in the middle is what
    // decides.
    files.link(folder + "/scratch", "/ds");
    fs::permissions(files.root() + folder, mode);
    files.link("/scratch", folder + "/scratch");
}

// "/scratch" leads to the real folder through `count` links in a row.
void link_in_a_row(const FileTree& files, int count)
{
    // With a count of 40, hop39 leads to "/ds", hop1 to hop38 each lead to the next, and
    // "/scratch" leads to hop1: 1 + 38 + 1 = 40 links. The count must be at least 2.
    make_real_folder(files);
    const auto hop = [](int number) { return "/hop" + std::to_string(number); };
    files.link(hop(count - 1), "/ds");
    for (int number = 1; number < count - 1; ++number)
        files.link(hop(number), hop(number + 1));
    files.link("/scratch", hop(1));
}

// The error tells which part of the path was at fault. A folder or link refused on the host's part
// reads as if it did not exist. On the program's own part, a folder with a wrong owner or mode
// gives "Operation not permitted", and a link gives "Too many levels of symbolic links".
const Layout layouts[] = {
    {"an absolute link, within the root",
     [](const FileTree& files) {
         make_real_folder(files);
         files.link("/scratch", "/ds");
     },
     "/ds/config"},
    {"a relative link",
     [](const FileTree& files) {
         make_real_folder(files);
         files.link("/scratch", "ds");
     },
     "/ds/config"},
    {"a link that climbs above the root, which it cannot",
     [](const FileTree& files) {
         make_real_folder(files);
         // The link lies two folders deep but climbs five. The climb stops at the host's root, so
         // the surplus ".." change nothing and "ds" is looked up there.
         files.link("/var/run/scratch", "../../../../../ds");
         files.link("/scratch", "var/run/scratch");
     },
     "/ds/config"},
    {"links of links, each with its \"..\" where its folder really lies",
     [](const FileTree& files) {
         make_real_folder(files);
         // The two ".." count from "/vmfs/volumes", where this link lies, and not from "/", where
         // the walk met the first link. They lead to "/", then "ds" follows, and the "." at the
         // end stays in it.
         files.link("/vmfs/volumes/ds1", "../../ds/.");
         files.link("/scratch", "/vmfs/volumes/ds1");
     },
     "/ds/config"},
    {"a link in a folder that only its owner may write",
     [](const FileTree& files) { link_through(files, "/own", fs::perms(0755)); }, "/ds/config"},
    {"a link in a folder that anyone may write",
     [](const FileTree& files) { link_through(files, "/open", fs::perms(0777)); }, "No such file or directory"},
    {"a link in a sticky folder that anyone may write",
     [](const FileTree& files) { link_through(files, "/tmp", fs::perms(01777)); }, "No such file or directory"},
    {"a link in a folder that its group may write",
     [](const FileTree& files) { link_through(files, "/shared", fs::perms(0775)); }, "No such file or directory"},
    {"a link of another user",
     [](const FileTree& files) {
         make_real_folder(files);
         files.link("/scratch", "/ds");
         // lchown changes the link itself and leaves "/ds" with this user, so the link's owner is
         // the one thing to refuse.
         ASSERT_EQ(lchown((files.root() + "/scratch").c_str(), nobody, nobody), 0);
     },
     "No such file or directory", true},
    {"a link in a folder of another user",
     [](const FileTree& files) {
         make_real_folder(files);
         files.link("/theirs/scratch", "/ds");
         // Here the link inside still belongs to root. The folder's owner could replace that link,
         // so the owner of the folder alone has to stop the walk.
         ASSERT_EQ(chown((files.root() + "/theirs").c_str(), nobody, nobody), 0);
         files.link("/scratch", "/theirs/scratch");
     },
     "No such file or directory", true},
    {"a link of the program's own place",
     [](const FileTree& files) {
         make_real_folder(files);
         fs::create_directories(files.root() + "/scratch");
         // The target is a good folder and the link belongs to this user, yet it is refused: the
         // last name is the program's own, and no link is followed there.
         files.link("/scratch/config", "/ds/config");
     },
     "Too many levels of symbolic links"},
    {"a link that leads to a file",
     [](const FileTree& files) {
         // "config" is then looked up below a file, which fails as it would on the host.
         files.write("/ds", "");
         files.link("/scratch", "/ds");
     },
     "Not a directory"},
    {"a dangling link", [](const FileTree& files) { files.link("/scratch", "/nowhere"); }, "No such file or directory"},
    {"two links that lead to each other",
     [](const FileTree& files) {
         // Nothing looks for the circle itself; the limit on followed links, tested at the end of
         // this table, gives the same error.
         files.link("/scratch", "/loop");
         files.link("/loop", "/scratch");
     },
     "Too many levels of symbolic links"},
    {"a link to a folder that anyone may write",
     [](const FileTree& files) {
         make_real_folder(files);
         // The link may be followed; its target is what fails the rule. So the refusal has to name
         // "/ds", the folder to put right, and not "/scratch".
         fs::permissions(files.root() + "/ds", fs::perms(0777));
         files.link("/scratch", "/ds");
     },
     "No such file or directory", false, "/ds may be written by its group or others (mode 0777)"},
    {"a link to a folder that its group may write, deeper down",
     [](const FileTree& files) {
         make_real_folder(files);
         fs::create_directories(files.root() + "/store/scratch/config");
         // "/store" passes and "/store/scratch" does not, so the refusal names the folder at fault
         // with its full path and its own mode.
         fs::permissions(files.root() + "/store/scratch", fs::perms(0775));
         files.link("/scratch", "/store/scratch");
     },
     "No such file or directory", false, "/store/scratch may be written by its group or others (mode 0775)"},
    {"a folder of the host that anyone may write, with no link", opened("/scratch", fs::perms(01777)),
     "No such file or directory", false, "/scratch may be written by its group or others (mode 1777)"},
    {"a host's root that anyone may write", opened("", fs::perms(0777)), "No such file or directory", false,
     "/ may be written by its group or others (mode 0777)"},
    {"the program's own folder that its group may write", opened("/scratch/config", fs::perms(0770)),
     "Operation not permitted", false, "/scratch/config may be written by its group or others (mode 0770)"},
    {"a link to a folder of another user",
     [](const FileTree& files) {
         make_real_folder(files);
         fs::create_directories(files.root() + "/store/scratch/config");
         // The folder's mode is fine here, so the refusal gives the owner as its reason.
         ASSERT_EQ(chown((files.root() + "/store/scratch").c_str(), nobody, nobody), 0);
         files.link("/scratch", "/store/scratch");
     },
     "No such file or directory", true, "/store/scratch belongs to uid 65534"},
    {"the program's own folder of another user",
     [](const FileTree& files) {
         fs::create_directories(files.root() + "/scratch/config");
         ASSERT_EQ(chown((files.root() + "/scratch/config").c_str(), nobody, nobody), 0);
     },
     "Operation not permitted", true, "/scratch/config belongs to uid 65534"},
    {"a dangling link, told as its missing target",
     [](const FileTree& files) {
         fs::create_directories(files.root() + "/store");
         // The refusal names the place the link leads to. To say that "/scratch" is missing would
         // mislead, because the link is there.
         files.link("/scratch", "/store/gone");
     },
     "No such file or directory", false, "/store/gone is missing"},
    {"40 links in a row, as many as the host follows", [](const FileTree& files) { link_in_a_row(files, 40); },
     "/ds/config"},
    {"41 links in a row", [](const FileTree& files) { link_in_a_row(files, 41); }, "Too many levels of symbolic links"},
};

class KeptPathsLaidOut : public KeptPaths {
protected:
    // Runs the layouts that need root or those that do not, so that a run without root still
    // covers the second kind. One file tree serves them all and is emptied in between.
    void walk_each(bool gives_away)
    {
        for (const Layout& layout : layouts) {
            if (layout.gives_away != gives_away)
                continue;
            SCOPED_TRACE(layout.name);
            // The layout that opens the host's root leaves it at 0777, and every later walk would
            // be refused at "/" if the mode stayed. The root folder itself is kept, because the
            // environment points to it.
            fs::permissions(files.root(), fs::perms(0700));
            for (const fs::directory_entry& entry : fs::directory_iterator(files.root()))
                fs::remove_all(entry.path());
            layout.lay_out(files);
            // A result that starts with "/" is a path of the host and is compared as the path on
            // this machine; any other is the error's text.
            const std::string expected = layout.reached[0] == '/' ? real(layout.reached) : layout.reached;
            EXPECT_EQ(reached("/scratch/config", 1), expected);
            // This looks at the refusal before the next walk, which may replace it. An empty text
            // means that the case makes no claim about it.
            if (*layout.refusal) {
                EXPECT_EQ(host_kept_refusal(), std::string(layout.refusal));
            }
            // Repeated slashes and one at the end must not change the result, nor shift which name
            // counts as the program's own.
            EXPECT_EQ(reached("//scratch///config/", 1), expected);
            if (layout.reached[0] == '/') {
                // A walk that succeeds must not leave the refusal of an earlier layout behind.
                EXPECT_STREQ(host_kept_refusal(), "");
            }
        }
    }
};

TEST_F(KeptPathsLaidOut, EveryFolderOnTheWayIsOneThatNoOneElseCouldHavePutThereOrChanged)
{
    walk_each(false);
}

TEST_F(KeptPathsLaidOut, AFolderOrLinkOfAnotherUserLeadsNowhere)
{
    // Only root may give a file away with chown, so without root these layouts could not be set
    // up.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file or folder to another user";
    walk_each(true);
}

// The plug-in's trace lies in /tmp, a sticky folder of root's that anyone may write. Only there, as the last folder,
// is such a folder taken, and only a file of this user's in it.
TEST_F(KeptPaths, ASharedFileIsTakenFromAStickyFolderOfRootsAndOnlyWhenItIsThisUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of root's";
    const auto opened = [](int fd) -> std::string {
        if (fd < 0)
            return strerror(errno);
        host_close(fd);
        return "opened";
    };
    fs::create_directories(real("/tmp/deeper"));
    fs::permissions(real("/tmp"), fs::perms(01777));
    EXPECT_EQ(opened(host_open_kept_shared("/tmp/ima.log", O_WRONLY | O_CREAT, 0644)), "opened");
    // The same file, now present, is refused through the ordinary call, which makes no exception
    // for a sticky folder.
    EXPECT_EQ(opened(host_open_kept("/tmp/ima.log", 1, O_WRONLY, 0644)), "No such file or directory");
    // "/tmp" is now a folder on the way and not the last one, so its sticky bit does not help,
    // although "deeper" itself is in order.
    EXPECT_EQ(opened(host_open_kept_shared("/tmp/deeper/ima.log", O_WRONLY | O_CREAT, 0644)),
              "No such file or directory");
    // The refusal must come before O_CREAT takes effect.
    EXPECT_FALSE(fs::exists(real("/tmp/deeper/ima.log")));

    // A link that lies in the sticky folder is another user's to make.
    files.write("/var/tmp/ima.log", "");
    // This removes an empty folder only, which the check above has made sure of. Its name is then
    // free for the link.
    fs::remove(real("/tmp/deeper"));
    files.link("/tmp/deeper", "/var/tmp");
    // Root owns this link and its target holds the file, yet the link is refused for where it
    // lies.
    EXPECT_EQ(opened(host_open_kept_shared("/tmp/deeper/ima.log", O_WRONLY, 0644)), "No such file or directory");

    files.write("/tmp/theirs.log", "");
    ASSERT_EQ(chown(real("/tmp/theirs.log").c_str(), nobody, nobody), 0);
    // The folder is accepted, so the error is now about the file: "Operation not permitted", and
    // not the missing-file error that a refused folder gives. O_CREAT makes no difference, since
    // the file exists.
    EXPECT_EQ(opened(host_open_kept_shared("/tmp/theirs.log", O_WRONLY | O_APPEND | O_CREAT, 0644)),
              "Operation not permitted");
    EXPECT_EQ(files.read("/tmp/theirs.log"), "");

    // Without the sticky bit, anyone could take the file's name away.
    fs::permissions(real("/tmp"), fs::perms(0777));
    EXPECT_EQ(opened(host_open_kept_shared("/tmp/ima.log", O_WRONLY, 0644)), "No such file or directory");
    fs::permissions(real("/tmp"), fs::perms(0755));
    // The file is still the one made by the first open. It opens again once the folder is closed
    // to others, so the folder's mode alone caused the refusal.
    EXPECT_EQ(opened(host_open_kept_shared("/tmp/ima.log", O_WRONLY, 0644)), "opened");
}

// A walk that stops short tells whether nothing was there, or the rule refused what was, or a call failed.
TEST_F(KeptPaths, AWalkThatStopsShortTellsAMissingFolderFromARefusedOne)
{
    // The two answers are separate: both are false when a call failed and also when the folder was
    // reached.
    struct Case {
        const char* name;
        std::function<void()> lay_out;
        bool missing;
        bool refused;
    };
    const Case cases[] = {
        {"a missing folder of the host's", [] {}, true, false},
        {"a missing folder of the program's own", [&] { fs::create_directories(real("/scratch")); }, true, false},
        {"a folder of the host's that anyone may write",
         [&] {
             fs::create_directories(real("/scratch/config"));
             fs::permissions(real("/scratch"), fs::perms(0777));
         },
         false, true},
        {"a link in the program's own place",
         [&] {
             fs::create_directories(real("/ds"));
             files.link("/scratch/config", "/ds");
         },
         false, true},
        {"a folder that cannot be opened",
         [&] {
             fs::create_directories(real("/scratch/config"));
             // The folder is there and allowed, but opening it fails. That must count neither as
             // missing nor as refused, or a passing failure would look like a lasting state of the
             // host.
             user::environment().inject({.calls = user::file_open, .subject = "/scratch"});
         },
         false, false},
        {"a folder that is reached", [&] { fs::create_directories(real("/scratch/config")); }, false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // All the cases share one tree, so what the last one laid out has to go first.
        fs::remove_all(real("/scratch"));
        fs::remove_all(real("/ds"));
        each.lay_out();
        // The result itself is not checked here; the walk is done for what the two calls below say
        // of it.
        reached("/scratch/config", 1);
        EXPECT_EQ(host_kept_missing() != 0, each.missing);
        EXPECT_EQ(host_kept_refused() != 0, each.refused);
        // An injected fault that stayed would also hit the next case.
        user::environment().clear_faults();
        std::error_code missing;
        // The error code keeps this from throwing in the first case, where "/scratch" does not
        // exist.
        fs::permissions(real("/scratch"), fs::perms(0755), missing);
    }
}

// An absolute link names a path of the host, never one of this machine, and a folder is made only where a name of the
// path is missing, never where a link points.
TEST_F(KeptPaths, FoldersAreMadeOnTheWayButNeverWhereALinkPoints)
{
    // The process id keeps runs side by side apart. The name must be free on this machine, or the
    // later checks that it is missing would prove nothing.
    const std::string outside = "/nrv-kept-paths-" + std::to_string(getpid());
    ASSERT_FALSE(fs::exists(outside));
    files.link("/scratch", outside + "/scratch");
    // O_CREAT may add missing names of the path, but the link's target is missing, so the walk
    // ends there. Nothing may appear on this machine or within the host's root.
    EXPECT_EQ(reached("/scratch/config/NVQ/kova", 1, O_CREAT), "No such file or directory");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(real(outside)));

    fs::create_directories(real(outside + "/scratch"));
    // The same link now leads to a folder within the host's root, and "config", "NVQ" and "kova"
    // are all made below it, although just the last is the program's own.
    EXPECT_EQ(reached("/scratch/config/NVQ/kova", 1, O_CREAT), real(outside + "/scratch/config/NVQ/kova"));
    EXPECT_EQ(fs::status(real(outside + "/scratch/config/NVQ")).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(KeptPaths, AKeptFileIsAlwaysTheProgramsOwnAndAPathThatNamesNoFileFails)
{
    files.write("/ds/kova/kept", "content");
    files.link("/scratch", "/ds");
    const auto opened = [](const char* path, unsigned own, int flags = O_RDONLY) -> std::string {
        const int fd = host_open_kept(path, own, flags, 0644);
        if (fd < 0)
            return strerror(errno);
        host_close(fd);
        return "opened";
    };
    // The last two names are the program's own, and "/scratch" is the host's, so its link is
    // followed. With 3, "/scratch" counts as the program's own and the same link is refused.
    EXPECT_EQ(opened("/scratch/kova/kept", 2), "opened");
    EXPECT_EQ(opened("/scratch/kova/kept", 0), "opened");
    EXPECT_EQ(opened("/scratch/kova/kept", 3), "Too many levels of symbolic links");

    files.link("/ds/kova/link", "/ds/kova/kept");
    // Even with no name declared the program's own, the file at the end may not be a link.
    EXPECT_EQ(opened("/scratch/kova/link", 0), "Too many levels of symbolic links");
    ASSERT_EQ(link(real("/ds/kova/kept").c_str(), real("/ds/kova/second").c_str()), 0);
    // A second hard link means the file can also be reached by another name. The refusal has to
    // come before O_TRUNC empties it, which the content check below shows.
    EXPECT_EQ(opened("/scratch/kova/second", 2, O_WRONLY | O_TRUNC), "Too many links");
    EXPECT_EQ(files.read("/ds/kova/kept"), "content");
    ASSERT_EQ(mkfifo(real("/ds/kova/fifo").c_str(), 0600), 0);
    // A plain open for reading would wait here until someone opens the fifo for writing. The call
    // has to return an error instead of hanging.
    EXPECT_EQ(opened("/scratch/kova/fifo", 2), "Invalid argument");
    EXPECT_EQ(opened("/scratch/kova", 1), "Invalid argument");

    // These are refused for their form: a slash at the end, no name at all, an empty or relative
    // path, and "." or ".." inside. The path with ".." would lead to an existing file if it were
    // walked.
    for (const char* path : {"/tmp/", "/", "", "tmp/ima.log", "/scratch/kova/../kova/kept", "/scratch/./kova/kept"})
        EXPECT_EQ(opened(path, 1), "Invalid argument") << '"' << path << '"';
    EXPECT_EQ(opened(nullptr, 1), "Invalid argument");
}

} // namespace

namespace {

// A path that the product opens as it stands is resolved within the host's root too: an absolute link leads from the
// host's root, and ".." stops there, so that no open reaches a file of this machine outside it.
TEST_F(KeptPaths, AnOpenByPathResolvesLinksWithinTheHostsRoot)
{
    const std::string outside = "/nrv-open-" + std::to_string(getpid());
    ASSERT_FALSE(fs::exists(outside));
    files.write("/ds/dump.out", "inside");
    files.link("/scratch", "/ds");
    // The link names a path that is missing both on this machine and within the host's root.
    files.link("/far", outside + "/dump.out");

    const auto opened = [](const char* path, int flags) {
        const int fd = host_open(path, flags, 0644);
        if (fd < 0)
            return std::string(strerror(errno));
        const std::string where = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        host_close(fd);
        return where;
    };
    EXPECT_EQ(opened("/scratch/dump.out", O_RDONLY), real("/ds/dump.out"));
    // "/scratch" leads to "/ds", the first ".." from there to "/", and the other two stay at "/".
    // Here "." and ".." are allowed, unlike in a kept path.
    EXPECT_EQ(opened("/scratch/../../../ds/./dump.out", O_RDONLY), real("/ds/dump.out"));
    // A relative path starts from the host's root and not from the test's working directory.
    EXPECT_EQ(opened("scratch/dump.out", O_RDONLY), real("/ds/dump.out"));
    EXPECT_EQ(opened("/far", O_RDONLY), "No such file or directory");
    // O_CREAT through the link must not make the file on this machine, and within the host's root
    // the folder for it is missing.
    EXPECT_EQ(opened("/far", O_WRONLY | O_CREAT), "No such file or directory");
    EXPECT_FALSE(fs::exists(outside));
}

} // namespace

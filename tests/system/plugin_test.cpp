// The release plug-in, loaded with dlopen by a 32-bit C program, against nrvsim in another process.
#include "tests/support/host.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string disk = "iqn.2020-01.com.example:disk";
const std::string logical_hba = "Tidewell0/iSCSIPhysicalHBA0/LogicalHBA0";

// The initiator name in a line of nrvsim's list of sessions.
std::string initiator_of(const std::string& session)
{
    const size_t from = session.find(", from ") + 7;
    return session.substr(from, session.find(',', from) - from);
}

std::string plugin_path()
{
    return release_path("lib/libnrvima.so");
}

std::vector<std::string> declared_entry_points()
{
    std::vector<std::string> names;
    for (const auto& header : std::filesystem::directory_iterator(source_path("platform/include/ima_api"))) {
        std::ifstream file(header.path());
        for (std::string line; std::getline(file, line);)
            if (line.starts_with("IMA_API ")) {
                line.resize(line.find('('));
                names.push_back(line.substr(line.rfind(' ') + 1));
            }
    }
    return names;
}

TEST(ReleasePlugin, ExportsEveryEntryPointByItsCName)
{
    std::vector<std::string> arguments = declared_entry_points();
    ASSERT_THAT(arguments, testing::IsSupersetOf({"IMA_VMW_PluginCleanup", "IMA_SetMaxConnections"}));
    arguments.insert(arguments.begin(), {plugin_path(), "IMA_check_session_status"});

    const FileTree files;
    Process client(files, as_32_bit("test-clients/find_entry_points", arguments));
    EXPECT_THAT(client.read_lines(), ElementsAre("IMA_check_session_status"));
    EXPECT_EQ(client.wait(), 0);
}

// Also on a host laid out as the hypervisor's, where /scratch is a link to a datastore and /var/log a link into it,
// both naming paths of the host.
TEST(ReleasePlugin, DiscoversLogsInAndFindsItsTargetAgain)
{
    using LayOut = void (*)(const FileTree&);
    for (const LayOut lay_out : {LayOut{}, LayOut{lay_out_as_hypervisor}}) {
        SCOPED_TRACE(lay_out ? "on the hypervisor's layout" : "on a plain host");
        ASSERT_FALSE(std::filesystem::exists("/vmfs"));
        const RemoteHost host({"--target", disk + "@192.0.2.10,192.0.2.11"}, lay_out);
        EXPECT_THAT(host.run_client("use_targets", {plugin_path(), "192.0.2.10"}),
                    ElementsAre("rediscovered:", disk, "  session to 192.0.2.10, group 1, no CHAP, logged in",
                                "  session to 192.0.2.11, group 2, no CHAP, logged in", "  LU 0000000000000000",
                                "  LU 0000000000000100", "  LU 0000000000000000", "  LU 0000000000000100",
                                "started again without the second session:", disk,
                                "  session to 192.0.2.10, group 1, no CHAP, logged in", "  LU 0000000000000000",
                                "  LU 0000000000000100"));
        if (!lay_out)
            continue;

        const std::string datastore = datastore_scratch;
        EXPECT_THAT(host.files.read(datastore + "/config/NVQ/kova/savetgt.txt"), HasSubstr(disk));
        EXPECT_TRUE(std::filesystem::is_regular_file(host.files.root() + datastore + "/log/NVQ/kova/kova2d.log"));
        EXPECT_TRUE(std::filesystem::is_symlink(host.files.root() + "/scratch"));
        EXPECT_TRUE(std::filesystem::is_symlink(host.files.root() + "/var/log"));
        EXPECT_FALSE(std::filesystem::exists("/vmfs"));
    }
}

TEST(ReleasePlugin, GetsSessionsOnlyWithTheSecretThatNrvsimWasGiven)
{
    const FileTree secrets;
    secrets.write("/right", "rightsecret12\n");
    secrets.write("/other", "othersecret12\n");
    const std::string name_and_folder = "iqn.2020-01.org.example:host:" + secrets.root();
    const RemoteHost host({"--target", disk + "@192.0.2.10,192.0.2.11", "--chap", name_and_folder + "/right",
                           "--target", disk + "2@192.0.2.10", "--chap", name_and_folder + "/other"});
    EXPECT_THAT(
        host.run_client("use_targets", {plugin_path(), "192.0.2.10", "iqn.2020-01.org.example:host", "rightsecret12"}),
        testing::AllOf(testing::Contains("  session to 192.0.2.10, group 1, CHAP, logged in").Times(2),
                       testing::Contains(disk + "2").Times(2),
                       testing::Contains(testing::HasSubstr("session to")).Times(3)));
}

// A user who gave the initiator an address on another subnet sees the login refused, mends the address and logs in.
TEST(ReleasePlugin, LogsInOnceTheInitiatorsAddressIsMended)
{
    const RemoteHost host({"--target", disk + "@192.0.2.10"});
    EXPECT_THAT(host.run_client("mend_address", {plugin_path(), disk, "192.0.2.10", "198.51.100.5", "192.0.2.5"}),
                ElementsAre("login 0x81a00002, last status 237, 0 sessions", "login 0, last status 0, 1 sessions"));

    const RemoteHost at_once({"--target", disk + "@192.0.2.10"});
    EXPECT_THAT(at_once.run_client("mend_address", {plugin_path(), disk, "192.0.2.10", "192.0.2.5", "192.0.2.6"}),
                ElementsAre("login 0, last status 0, 1 sessions", "login 0, last status 0, 1 sessions"));
}

// A user who gave a target a portal at a wrong port beside its own logs in at its own, whichever comes first. On a
// logical HBA, a target that demands CHAP that the user has not set keeps no later target from its login, and the call
// fails with that refusal's reason.
TEST(ReleasePlugin, LogsInWhereverItCan)
{
    for (const bool wrong_first : {true, false}) {
        SCOPED_TRACE(wrong_first ? "the wrong port first" : "the wrong port second");
        const RemoteHost host({"--target", disk + "@192.0.2.10,192.0.2.11"});
        const std::string wrong = disk + "@192.0.2.10:3261";
        const std::string right = disk + "@192.0.2.11";
        const std::vector<std::string> lines = host.run_client(
            "log_in_everywhere", {plugin_path(), "target", wrong_first ? wrong : right, wrong_first ? right : wrong});
        EXPECT_THAT(lines, ElementsAre(testing::StartsWith("login 0, "), testing::StartsWith("login 0, "),
                                       disk + ": 192.0.2.11"));
    }

    const FileTree secrets;
    secrets.write("/secret", "rightsecret12\n");
    const std::string vault = "iqn.2020-01.com.example:vault";
    const RemoteHost host({"--target", vault + "@192.0.2.10", "--chap",
                           "iqn.2020-01.org.example:host:" + secrets.root() + "/secret", "--target",
                           disk + "@192.0.2.10"});
    EXPECT_THAT(
        host.run_client("log_in_everywhere", {plugin_path(), "lhba", vault + "@192.0.2.10", disk + "@192.0.2.10"}),
        ElementsAre("login 0x81a00002, last status 25", "login 0x81a00002, last status 25", vault + ":",
                    disk + ": 192.0.2.10"));
}

// One process adds targets while another changes CHAP on a target with a persistent login, as two users' scripts might.
// Each change registers the login again and reads the firmware's list of sessions. nrvsim has another initiator log in
// between each probe of that list's length and the read of the list, so that every read finds the list longer than
// its buffer; the two processes also rewrite the same records. A change that failed would leave the later ones no
// session to register, so the end is read too.
TEST(ReleasePlugin, ChangesChapWithoutFailureWhileAnotherProcessAddsTargets)
{
    constexpr size_t added = 20;
    constexpr int changes = 20;
    const RemoteHost host({"--racing-login", "--target", disk + "@192.0.2.10"});
    // The second target is there from the start, since a list of one session fits in the room of its probe.
    for (const auto& [name, address] : {std::pair{disk, "192.0.2.10"}, {disk + "-first", "192.0.2.20"}})
        ASSERT_THAT(host.run_client("repeat_command", {"1", logical_hba, "AddTarget", "TargetName=" + name,
                                                       std::string("IPAddress=") + address}),
                    ElementsAre("0 of 1 failed"));
    constexpr size_t targets = 2 + added;

    Process adding(host.files, as_32_bit("test-clients/repeat_command",
                                         {std::to_string(added), logical_hba, "AddTarget",
                                          "TargetName=" + disk + "-added-{n}", "IPAddress=192.0.2.20"}));
    Process changing(
        host.files,
        as_32_bit("test-clients/repeat_command",
                  {std::to_string(changes), logical_hba + "/Target0/TargetLoginOptions/Authentication", "ConfigureCHAP",
                   "AuthenticationMethod=One-Way CHAP", "TargetCHAPName=host", "TargetSecret=chapsecret{n}"}));
    EXPECT_THAT(changing.read_lines(), ElementsAre("0 of " + std::to_string(changes) + " failed"));
    EXPECT_THAT(adding.read_lines(), ElementsAre("0 of " + std::to_string(added) + " failed"));
    EXPECT_EQ(changing.wait(), 0);
    EXPECT_EQ(adding.wait(), 0);

    // Every target keeps its persistent login, and the records hold the last secret. A new model lists the targets
    // in the order of their records, which the changes rewrite.
    std::vector<std::string> paths;
    for (size_t target = 0; target < targets; ++target)
        for (const char* property : {"TargetISCSIName", "Session0/SessionStatus"})
            paths.push_back(logical_hba + "/Target" + std::to_string(target) + "/" + property);
    const std::vector<std::string> values = host.run_client("read_model", paths);
    std::map<std::string, std::string> session_of_target;
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        session_of_target[values[i]] = values[i + 1];
    EXPECT_EQ(session_of_target.size(), targets);
    EXPECT_THAT(session_of_target, testing::Each(testing::Pair(HasSubstr(disk), "Closed")));
    EXPECT_THAT(session_of_target, testing::Contains(testing::Key(disk)));
    std::set<std::string> recorded;
    for (const std::string& line : host.files.lines("/scratch/config/NVQ/kova/savetgt.txt")) {
        const std::string before_address = line.substr(0, line.find(",192.0.2."));
        recorded.insert(before_address.substr(before_address.rfind(',') + 1));
        if (line.find("," + disk + ",") != std::string::npos) {
            EXPECT_THAT(line, HasSubstr(",host,chapsecret000019,"));
        }
    }
    EXPECT_EQ(recorded.size(), targets);
}

// The library's closed login to a target, and the plug-in's adding of a session in a process of its own, with each
// command of the target's function refused in turn once the plug-in has started. An adding that succeeds has the
// library's own session logged in; whatever it answers, nrvsim holds no further persistent login, which a reboot would
// log in beside it.
TEST(ReleasePlugin, AddsASessionWithEachCommandRefusedInTurnOnlyAsItsOwnLogin)
{
    RemoteHost host({"--requests", "--target", disk + "@192.0.2.10"});
    ASSERT_THAT(host.run_client("repeat_command",
                                {"1", logical_hba, "AddTarget", "TargetName=" + disk, "IPAddress=192.0.2.10"}),
                ElementsAre("0 of 1 failed"));
    const std::vector<std::string> before = host.request("sessions");
    ASSERT_THAT(before, ElementsAre(testing::EndsWith(", qualifier 0, from " + initiator_of(before.at(0)) +
                                                      ", persistent, closed")));
    const auto persistent = [](const std::vector<std::string>& sessions) {
        std::vector<std::string> logins;
        for (const std::string& session : sessions)
            if (const size_t end = session.find(", persistent,"); end != std::string::npos)
                logins.push_back(session.substr(0, end));
        return logins;
    };

    int points = 0, failures = 0;
    for (bool struck = true; struck; ++points) {
        SCOPED_TRACE(testing::Message() << "command " << points << " refused");
        Process client(host.files, as_32_bit("test-clients/add_session", {plugin_path()}));
        ASSERT_EQ(client.read_line(), "started");
        host.request("refuse 2 " + std::to_string(points));
        client.write_line("go");
        const std::vector<std::string> answer = client.read_lines();
        EXPECT_EQ(client.wait(), 0);
        struck = host.request("refused") == std::vector<std::string>{"refused"};
        ASSERT_THAT(answer, ElementsAre(testing::StartsWith("added: ")));

        const std::vector<std::string> now = host.request("sessions");
        if (answer[0] == "added: 0") {
            EXPECT_THAT(now, testing::Contains(before[0].substr(0, before[0].rfind(", closed")) + ", logged in"));
        } else {
            ++failures;
        }
        EXPECT_EQ(persistent(now), persistent(before)) << testing::PrintToString(now);
        host.request("close sessions");
    }
    EXPECT_GT(points, 10);
    EXPECT_GT(failures, 3);
}

// The steps of another user of the host in the configuration folder. One that fails ends the child that takes it
// with 1.
constexpr uid_t nobody = 65534;

void must(bool done)
{
    if (!done)
        _exit(1);
}

void put(int folder, const std::string& name, const std::string& content)
{
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    must(fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
    close(fd);
}

// In the place of a file that may be another user's: a new file under another name, moved over it.
void replace(int folder, const std::string& name, const std::string& content)
{
    put(folder, name + ".next", content);
    must(renameat(folder, (name + ".next").c_str(), folder, name.c_str()) == 0);
}

void move(int folder, const std::string& from, const std::string& to)
{
    must(renameat(folder, from.c_str(), folder, to.c_str()) == 0);
}

// Names that leave no room for the suffix of a file set aside.
void plant_names_too_long_to_move(int folder)
{
    for (int number = 0; number < 20; ++number) {
        char name[NAME_MAX + 1];
        snprintf(name, sizeof name, "%0*d", NAME_MAX, number);
        put(folder, name, "");
    }
}

// Runs `steps` in a child that is uid and gid 65534 with no other group, and that keeps of this process's rights only a
// descriptor of `folder`: what another user who may write the folder can do there, and no more.
pid_t start_as_another_user(const std::string& folder, const std::function<void(int)>& steps)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << folder;
    const pid_t child = fork();
    if (child == 0) {
        must(fd >= 0 && setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0);
        must(setuid(0) != 0); // no way back
        umask(022);
        steps(fd);
        _exit(0);
    }
    close(fd);
    return child;
}

int finished(pid_t child)
{
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int as_another_user(const std::string& folder, const std::function<void(int)>& steps)
{
    return finished(start_as_another_user(folder, steps));
}

std::string octal(mode_t mode)
{
    char text[8];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Each name of a folder with its owner, its mode and what it holds.
std::map<std::string, std::string> contents_of(const FileTree& files, const std::string& folder)
{
    std::map<std::string, std::string> contents{{".", "mode " + octal(files.mode(folder))}};
    for (const std::string& name : files.list(folder)) {
        struct stat facts {};
        lstat((files.root() + folder + "/" + name).c_str(), &facts);
        contents[name] = "uid " + std::to_string(facts.st_uid) + ", mode " + octal(facts.st_mode) + ": " +
                         files.read(folder + "/" + name);
    }
    return contents;
}

constexpr char kova[] = "/scratch/config/NVQ/kova";
constexpr char trace_path[] = "/tmp/ima.log";
const std::string authentication = logical_hba + "/Target0/TargetLoginOptions/Authentication";

// A host with nrvsim, where the library's user has added a target and given it CHAP twice, keeping a copy of the
// older record as savetgt.old.
class OpenConfigurationFolder : public testing::Test {
protected:
    OpenConfigurationFolder() : host({"--target", disk + "@192.0.2.10"}) {}

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can act as another user";
        std::filesystem::create_directories(host.files.root() + "/tmp");
        add_target();
        give_chap("older");
        host.files.write(std::string(kova) + "/savetgt.old", host.files.read(records), 0600);
        give_chap("current");
        for (const std::string& line : host.files.lines(records)) {
            const size_t name = line.find(",current,");
            planted +=
                (name == std::string::npos ? line : line.substr(0, name) + ",intruder," + line.substr(name + 9)) + "\n";
        }
    }

    void add_target() const
    {
        EXPECT_THAT(host.run_client("repeat_command",
                                    {"1", logical_hba, "AddTarget", "TargetName=" + disk, "IPAddress=192.0.2.10"}),
                    ElementsAre("0 of 1 failed"));
    }

    void give_chap(const std::string& name) const
    {
        EXPECT_THAT(host.run_client("repeat_command",
                                    {"1", authentication, "ConfigureCHAP", "AuthenticationMethod=One-Way CHAP",
                                     "TargetCHAPName=" + name, "TargetSecret=" + name + "secret12"}),
                    ElementsAre("0 of 1 failed"));
    }

    void open_folder(mode_t mode, gid_t group = 0) const
    {
        ASSERT_EQ(chown(folder().c_str(), 0, group), 0);
        ASSERT_EQ(chmod(folder().c_str(), mode), 0);
    }

    std::string folder() const { return host.files.root() + kova; }

    // A start that must stop, with the status and the trace that name the folder and its mode.
    void start_refused(const std::string& mode) const
    {
        const std::string why = std::string("The configuration folder is not ready: ") + kova +
                                " may be written by its group or others (mode " + mode + ").";
        host.files.remove(trace_path);
        EXPECT_THAT(host.run_client("start_plugin", {logical_hba + "/Target0/TargetISCSIName"}),
                    ElementsAre("not started: " + why));
        EXPECT_THAT(host.files.lines(trace_path), ElementsAre("KOVA_init status is 1", why));
    }

    // Once the folder's mode is mended by hand, a start takes the records as they are. The mend keeps other users
    // out, so that none can open a lock file and hold a lock on it.
    void start_after_mending(const std::string& chap_name) const
    {
        ASSERT_EQ(chmod(folder().c_str(), 0700), 0);
        EXPECT_EQ(as_another_user(folder(),
                                  [](int fd) {
                                      must(openat(fd, "config_prof.txt.lock", O_RDONLY | O_CLOEXEC) < 0 &&
                                           errno == EACCES);
                                  }),
                  0);
        EXPECT_THAT(host.run_client("start_plugin",
                                    {logical_hba + "/Target0/TargetISCSIName", authentication + "/TargetCHAPName"}),
                    ElementsAre("started: ", disk, chap_name));
    }

    const std::string records = std::string(kova) + "/savetgt.txt";
    const RemoteHost host;
    std::string planted;
};

struct OpenFolder {
    const char* name;
    mode_t mode;
    gid_t group;
    const char* mode_text;
    void (*steps)(int folder, const std::string& planted);
    const char* chap_name; // of the record that a start finds after the mend
};

void PrintTo(const OpenFolder& each, std::ostream* out)
{
    *out << each.name;
}

class OpenConfigurationFolders : public OpenConfigurationFolder, public testing::WithParamInterface<OpenFolder> {};

// Another user who may write the folder could have put anything in it, or moved the user's own files about: nothing in
// it can be trusted. Each start stops, says why in its last status and the trace, and leaves the folder as it found it,
// with its mode; no file is moved, changed or read.
TEST_P(OpenConfigurationFolders, StopEveryStartAndStayAsTheyAre)
{
    const OpenFolder& each = GetParam();
    open_folder(each.mode, each.group);
    ASSERT_EQ(as_another_user(folder(), [&](int fd) { each.steps(fd, planted); }), 0);
    const std::map<std::string, std::string> before = contents_of(host.files, kova);
    const std::vector<std::string> above = host.files.list("/scratch/config/NVQ");

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        start_refused(each.mode_text);
        EXPECT_EQ(contents_of(host.files, kova), before);
        EXPECT_EQ(host.files.list("/scratch/config/NVQ"), above);
    }
    start_after_mending(each.chap_name);
}

const OpenFolder open_folders[] = {
    {"recordsThatTheUserOwnsNoLongerAndNamesThatCannotBeMoved", 0777, 0, "0777",
     [](int folder, const std::string& planted) {
         plant_names_too_long_to_move(folder);
         move(folder, "savetgt.txt", "user.old");
         put(folder, "savetgt.txt", planted);
     },
     "intruder"},
    {"aRecordReplacedByAnotherUserOfItsGroup", 0775, nobody, "0775",
     [](int folder, const std::string& planted) { replace(folder, "savetgt.txt", planted); }, "intruder"},
    {"aStickyFolderWithANoteOfAnotherUsers", 01777, 0, "1777",
     [](int folder, const std::string&) {
         plant_names_too_long_to_move(folder);
         put(folder, "bootrel.txt", "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0," + disk + ",192.0.2.10,3260,0,0\n");
     },
     "current"},
    {"theUsersOlderRecordMovedIntoThePlaceOfItsRecord", 0777, 0, "0777",
     [](int folder, const std::string&) { move(folder, "savetgt.old", "savetgt.txt"); }, "older"},
};

std::string name_of(const testing::TestParamInfo<OpenFolder>& row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(, OpenConfigurationFolders, testing::ValuesIn(open_folders), name_of);

// Another user who keeps writing in the folder while the library starts changes nothing of what a start does: each
// stops at the folder's mode before it reads or moves anything, whatever is there at that moment.
TEST_F(OpenConfigurationFolder, StopsAStartThatOverlapsAnotherUsersWrites)
{
    open_folder(0777);
    std::map<std::string, std::string> users_own = contents_of(host.files, kova);
    users_own.erase("savetgt.txt");
    int under_way[2];
    int stop[2];
    ASSERT_EQ(pipe2(under_way, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    const pid_t writing = start_as_another_user(folder(), [&](int fd) {
        // Ends also when this process does, as the last writer of `stop`.
        close(stop[1]);
        pollfd stopped = {.fd = stop[0], .events = POLLIN};
        for (int round = 0; round < 50 || poll(&stopped, 1, 0) == 0; ++round) {
            put(fd, "planted-" + std::to_string(round % 50), planted);
            replace(fd, "savetgt.txt", planted);
            if (round == 49)
                must(write(under_way[1], "", 1) == 1);
        }
    });
    char byte = 0;
    EXPECT_EQ(read(under_way[0], &byte, 1), 1);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        start_refused("0777");
    }
    EXPECT_EQ(write(stop[1], "", 1), 1);
    EXPECT_EQ(finished(writing), 0);
    for (const int fd : {under_way[0], under_way[1], stop[0], stop[1]})
        close(fd);

    std::map<std::string, std::string> after = contents_of(host.files, kova);
    std::map<std::string, std::string> of_the_other = {{"savetgt.txt", "uid 65534, mode 0644: " + planted}};
    for (int name = 0; name < 50; ++name)
        of_the_other["planted-" + std::to_string(name)] = of_the_other["savetgt.txt"];
    for (const auto& [name, content] : of_the_other) {
        EXPECT_EQ(after[name], content) << name;
        after.erase(name);
    }
    EXPECT_EQ(after, users_own);
    start_after_mending("intruder");
}

} // namespace

// Where a dump may be saved: never over the library's own files, and over a caller's file only once it is whole.
#include "sim/firmware/trace_log.h"
#include "tests/kova-backend/maintenance/saved_files.h"
#include "tests/support/iscsi.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::IsEmpty;

struct DumpCommand {
    const char* command;
    const char* file_parameter;
    Parameters more;
};

const DumpCommand dumps[] = {
    {"Tidewell0/RetrieveVeltrixPCIDump", "PCIDumpFileName", {}},
    {"Tidewell0/RetrieveVeltrixCoreDump", "CoreDumpFileName", {}},
    {"Tidewell0/RetrieveFwCliData", "CliOutputFileName", {{"FWCliString", "version"}}},
    {"Tidewell0/FATData/RetrieveFATData", "FATFileName", {}},
    {"Tidewell0/ExtFATData/RetrieveARMLog", "ARMLogFileName", {{"SnapshotMode", "RAM"}}},
};

const std::string caller_file = "/scratch/saved/dump.out";
constexpr char refusal[] =
    "The given file lies where the library keeps its own files. Please provide another file name or path name.";
constexpr char others_refusal[] =
    "The given file belongs to another user. Please provide another file name or path name.";
constexpr char replaced_refusal[] = "The file that the dump was written to was replaced meanwhile by another user of "
                                    "its folder. Please provide a folder that others may not write.";

bool is_fat(const DumpCommand& dump)
{
    return std::string(dump.file_parameter) == "FATFileName";
}

// What stands at a path of the host, without following a link there.
struct Node {
    mode_t type = 0;
    uid_t owner = 0;
    mode_t mode = 0;

    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Node& node)
{
    return stream << "type " << std::oct << node.type << ", uid " << std::dec << node.owner << ", mode " << std::oct
                  << node.mode << std::dec;
}

Node node_at(const Host& host, const std::string& path)
{
    struct stat facts {};
    if (lstat((host.files.root() + path).c_str(), &facts) != 0)
        return {};
    return {facts.st_mode & S_IFMT, facts.st_uid, facts.st_mode & 07777};
}

// Puts a link to `target` in place of each temporary file that a dump of `path` makes, as soon as the folder shows it.
// The library's use of that file waits until the link stands, so that the swap always comes first.
class TemporaryFileSwapper {
public:
    TemporaryFileSwapper(const Host& host, const std::string& path, std::string target)
        : folder_(host.files.root() + path.substr(0, path.rfind('/'))),
          prefix_(path.substr(path.rfind('/') + 1) + "."),
          target_(std::move(target)),
          watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        EXPECT_GE(inotify_add_watch(watch_, folder_.c_str(), IN_CREATE), 0);
        watcher_ = std::thread([this] { watch(); });
        const auto wait = [this] { wait_for_swap(); };
        Host::user().inject({.calls = user::file_open,
                             .subject = path + ".",
                             .skip = 1,
                             .times = user::Fault::always,
                             .error = 0,
                             .first = wait});
        Host::user().inject({.calls = user::file_write | user::file_sync | user::file_rename,
                             .subject = path + ".",
                             .times = user::Fault::always,
                             .error = 0,
                             .first = wait});
    }
    TemporaryFileSwapper(const TemporaryFileSwapper&) = delete;
    ~TemporaryFileSwapper()
    {
        Host::user().clear_faults();
        stop_ = true;
        watcher_.join();
        close(watch_);
    }

    int swapped() const { return swapped_; }

private:
    void watch()
    {
        alignas(inotify_event) char events[4096];
        while (!stop_) {
            pollfd ready{.fd = watch_, .events = POLLIN};
            if (poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t length = read(watch_, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                const std::string name = event->len ? event->name : "";
                struct stat facts {};
                const std::string part = folder_ + "/" + name;
                if (name.starts_with(prefix_) && name.ends_with(".part") && lstat(part.c_str(), &facts) == 0 &&
                    S_ISREG(facts.st_mode))
                    swap(part);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void swap(const std::string& part)
    {
        const std::lock_guard held(mutex_);
        EXPECT_EQ(unlink(part.c_str()), 0) << part;
        EXPECT_EQ(symlink(target_.c_str(), part.c_str()), 0) << part;
        ++swapped_;
        swap_made_.notify_all();
    }

    // A dump that makes no temporary file would wait for nothing.
    void wait_for_swap()
    {
        std::unique_lock held(mutex_);
        swap_made_.wait_for(held, std::chrono::seconds(10), [this] { return swapped_ > 0; });
    }

    std::string folder_, prefix_, target_;
    int watch_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable swap_made_;
    int swapped_ = 0;
    std::thread watcher_;
};

// A host whose first initiator port is logged in to a target, which its records hold.
class DumpPlace : public testing::TestWithParam<ChipKind> {
protected:
    DumpPlace() : host(board(GetParam())), library(served(host))
    {
        EXPECT_EQ(add_target(library), ok());
        EXPECT_EQ(library.run(target0 + "/Login"), ok());
        host.firmware().topic<sim::TraceLog>().ram_records = sim::TraceLog::make_records(1, 3);
        records = host.files.read(target_file_path);
    }

    Result dump(const DumpCommand& dump, const std::string& path) const
    {
        Parameters parameters = dump.more;
        parameters.emplace_back(dump.file_parameter, path);
        return library.run(dump.command, parameters);
    }

    void expect_logins_kept()
    {
        EXPECT_EQ(host.files.read(target_file_path), records);
        library.restart();
        EXPECT_EQ(host.files.read(target_file_path), records);
        EXPECT_EQ(library.get(target0 + "/TargetISCSIName"), disk_name);
        EXPECT_EQ(library.get(target0 + "/Session0/SessionStatus"), "Open");
    }

    // Whether the adapter offers the dump at all.
    bool offers(const DumpCommand& command) const
    {
        host.files.write("/scratch/saved/probe.out", "");
        const bool offered = static_cast<bool>(dump(command, "/scratch/saved/probe.out"));
        host.files.remove("/scratch/saved/probe.out");
        return offered;
    }

    Host host;
    Library library;
    std::string records;

private:
    static Host& served(Host& host)
    {
        serve_target(host);
        host.files.write("/tmp/another.txt", "");
        host.files.write("/tmp/ima.log", "the plug-in's trace\n");
        host.files.link("/scratch/records", "config/NVQ/kova");
        return host;
    }
};

INSTANTIATE_TEST_SUITE_P(, DumpPlace,
                         testing::Values(ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale),
                         [](const auto& chip) { return std::string(sim::name_of(chip.param)); });

TEST_P(DumpPlace, NeverTakesTheLibrarysFiles)
{
    const std::string log = host.files.read("/var/log/NVQ/kova/kova2d.log");
    const std::vector<std::string> kept = host.files.list("/scratch/config/NVQ/kova");
    const std::string places[] = {
        target_file_path,
        "/scratch/config/NVQ/kova/../kova/savetgt.txt",
        "/scratch//config/NVQ/kova/savetgt.txt",
        "/scratch/records/savetgt.txt",
        "/scratch/config/NVQ/kova",
        "/scratch/Norvane/savetgt.txt",
        "/var/log/NVQ/kova/kova2d.log",
        "/tmp/kova_lock_init.txt",
        "/tmp/KOVA_ASIC_0001.txt",
        "/tmp/ima.log",
        "/scratch/../tmp/ima.log",
    };
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        const bool offered = static_cast<bool>(dump(command, caller_file));
        for (const std::string& place : places) {
            const Result refused = dump(command, place);
            EXPECT_EQ(refused.status, KOVA_STATUS_FAILURE) << place;
            if (offered) {
                EXPECT_EQ(refused.message, refusal) << place;
            }
        }
    }
    EXPECT_TRUE(host.files.read("/var/log/NVQ/kova/kova2d.log").starts_with(log));
    EXPECT_FALSE(host.files.exists("/tmp/kova_lock_init.txt"));
    EXPECT_THAT(host.files.list("/tmp"), testing::ElementsAre("another.txt", "ima.log"));
    EXPECT_EQ(host.files.read("/tmp/ima.log"), "the plug-in's trace\n");
    EXPECT_EQ(host.files.list("/scratch/config/NVQ/kova"), kept);
    expect_logins_kept();
}

TEST_P(DumpPlace, ReplacesACallersFileOnlyWhenWhole)
{
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        for (const std::string& path : {caller_file, std::string("/tmp/kova_dump.bin")}) {
            host.files.write(path, "earlier");
            fill_disk(user::file_write, path);
            EXPECT_EQ(dump(command, path).status, KOVA_STATUS_FAILURE);
            Host::user().clear_faults();
            EXPECT_EQ(host.files.read(path), "earlier");
            EXPECT_THAT(left_beside(host, path), IsEmpty());

            if (dump(command, path)) {
                const std::string saved = host.files.read(path);
                EXPECT_NE(saved, "earlier");
                EXPECT_EQ(saved.starts_with("earlier"),
                          GetParam() == ChipKind::korrin && std::string(command.file_parameter) == "FATFileName");
            }
            EXPECT_THAT(left_beside(host, path), IsEmpty());
        }
    }
    expect_logins_kept();
}

// Whoever may write the dump's folder may put a link in place of the temporary file as soon as it is made. The dump
// then fails, and nothing is written where the link leads.
TEST_P(DumpPlace, WritesNothingThroughALinkPutInPlaceOfItsTemporaryFile)
{
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        if (!offers(command))
            continue;
        host.files.write(caller_file, "earlier");
        const std::string victim = host.files.read(target_file_path);
        const TemporaryFileSwapper swapper(host, caller_file, "../config/NVQ/kova/savetgt.txt");
        const Result refused = dump(command, caller_file);
        EXPECT_EQ(swapper.swapped(), 1);
        EXPECT_EQ(refused.status, KOVA_STATUS_FAILURE);
        EXPECT_EQ(refused.message, replaced_refusal);
        EXPECT_EQ(host.files.read(target_file_path), victim);
        EXPECT_EQ(host.files.read(caller_file), "earlier");
        EXPECT_EQ(node_at(host, caller_file).type, S_IFREG);
        for (const std::string& left : left_beside(host, caller_file))
            host.files.remove("/scratch/saved/" + left);
    }
    expect_logins_kept();
}

// What takes a caller's name is no more open than the file that stood there, and carries no set-id or sticky bit; a
// file of another user is refused and stays as it was.
TEST_P(DumpPlace, IsNoMoreOpenThanTheFileItReplacesAndLeavesAnotherUsersFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    struct Case {
        mode_t before; // of the library's user's file; none for a new file
        mode_t after;  // of a dump that is written anew
        mode_t added;  // of a Korrin's failure log, which adds to the file
    };
    const Case cases[] = {
        {0, 0644, 0644},    {0600, 0600, 0600},  {0640, 0640, 0640},
        {0666, 0644, 0666}, {06755, 0644, 0755}, {01777, 0644, 0777},
    };
    const mode_t umask_before = umask(022);
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        if (!offers(command))
            continue;
        const bool adds = GetParam() == ChipKind::korrin && is_fat(command);
        for (const Case& each : cases) {
            SCOPED_TRACE(each.before);
            host.files.remove(caller_file);
            if (each.before != 0) {
                host.files.write(caller_file, "earlier");
                std::filesystem::permissions(host.files.root() + caller_file,
                                             static_cast<std::filesystem::perms>(each.before));
            }
            ASSERT_TRUE(dump(command, caller_file));
            EXPECT_EQ(node_at(host, caller_file), (Node{S_IFREG, geteuid(), adds ? each.added : each.after}));
        }

        host.files.remove(caller_file);
        ASSERT_TRUE(host.files.write_as_another_user(caller_file, "theirs", 0755));
        ASSERT_EQ(chmod((host.files.root() + caller_file).c_str(), 06755), 0); // a write would take the bits off
        const Result refused = dump(command, caller_file);
        EXPECT_EQ(refused.status, KOVA_STATUS_FAILURE);
        EXPECT_EQ(refused.message, others_refusal);
        EXPECT_EQ(node_at(host, caller_file), (Node{S_IFREG, 65534, 06755}));
        EXPECT_EQ(host.files.read(caller_file), "theirs");
        EXPECT_THAT(left_beside(host, caller_file), IsEmpty());
    }
    umask(umask_before);
    expect_logins_kept();
}

// A FIFO, a device or a folder at the name stays what it was; the dump is refused as one of a name that cannot be
// written.
TEST_P(DumpPlace, ANameThatHoldsNoPlainFileStaysAsItWas)
{
    const std::string real = host.files.root() + caller_file;
    struct Kind {
        const char* name;
        std::function<int()> make;
        mode_t type;
    };
    const Kind kinds[] = {
        {"a FIFO", [&] { return mkfifo(real.c_str(), 0644); }, S_IFIFO},
        {"a character device", [&] { return mknod(real.c_str(), S_IFCHR | 0666, makedev(1, 3)); }, S_IFCHR},
        {"a folder", [&] { return mkdir(real.c_str(), 0755); }, S_IFDIR},
    };
    host.files.write(caller_file, "");
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        if (!offers(command))
            continue;
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            host.files.remove(caller_file);
            ASSERT_EQ(kind.make(), 0) << strerror(errno);
            const Result refused = dump(command, caller_file);
            EXPECT_EQ(refused.status, KOVA_STATUS_FAILURE);
            EXPECT_EQ(refused.last_status,
                      is_fat(command) ? KOVA_STATUS_INVALID_FAT_FILE : KOVA_STATUS_INVALID_FILE_PATH_NAME);
            EXPECT_EQ(node_at(host, caller_file).type, kind.type);
            EXPECT_THAT(left_beside(host, caller_file), IsEmpty());
        }
    }
    expect_logins_kept();
}

// On the hypervisor /scratch is an absolute link to a datastore. The library's files there are refused by the
// datastore's path and through the link alike, and a dump elsewhere through the link reaches the datastore.
TEST(DumpPlacesOnTheHypervisorsLayout, NeverTakeTheLibrarysFilesAndReachTheDatastore)
{
    Host host{board(ChipKind::orvale)};
    serve_target(host);
    lay_out_as_hypervisor(host.files);
    host.files.write("/tmp/ima.log", "the plug-in's trace\n");
    host.firmware().topic<sim::TraceLog>().ram_records = sim::TraceLog::make_records(1, 3);
    Library library{host};
    ASSERT_TRUE(library.set("KOVADebugLevel", "3"));
    ASSERT_EQ(add_target(library), ok());
    ASSERT_EQ(library.run(target0 + "/Login"), ok());

    const std::string kova = std::string(datastore_scratch) + "/config/NVQ/kova";
    const std::string log = std::string(datastore_scratch) + "/log/NVQ/kova/kova2d.log";
    const std::string records = host.files.read(kova + "/savetgt.txt");
    const std::string level = host.files.read(kova + "/libkova.conf");
    ASSERT_THAT(records, testing::HasSubstr(disk_name));
    ASSERT_THAT(level, testing::HasSubstr("KOVALogLevel 3"));
    const std::string places[] = {
        kova + "/savetgt.txt",
        kova + "/libkova.conf",
        log,
        "/scratch/./config/NVQ/kova/savetgt.txt",
        "/scratch/log/NVQ/kova/kova2d.log",
        "/vmfs/volumes/ds1/../ds1/.locker/config/NVQ/kova/savetgt.txt",
        "/tmp/ima.log",
    };
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        for (const std::string& place : places) {
            Parameters parameters = command.more;
            parameters.emplace_back(command.file_parameter, place);
            const Result refused = library.run(command.command, parameters);
            EXPECT_EQ(refused.status, KOVA_STATUS_FAILURE) << place;
            EXPECT_EQ(refused.message, refusal) << place;
        }
        Parameters parameters = command.more;
        parameters.emplace_back(command.file_parameter, "/scratch/dump.out");
        EXPECT_TRUE(library.run(command.command, parameters));
        EXPECT_TRUE(host.files.exists(std::string(datastore_scratch) + "/dump.out"));
        host.files.remove(std::string(datastore_scratch) + "/dump.out");
    }
    EXPECT_EQ(host.files.read(kova + "/savetgt.txt"), records);
    EXPECT_EQ(host.files.read(kova + "/libkova.conf"), level);
    EXPECT_EQ(host.files.read("/tmp/ima.log"), "the plug-in's trace\n");
    library.restart();
    EXPECT_EQ(library.get(target0 + "/Session0/SessionStatus"), "Open");
}

// The copy that a Korrin's failure log is added to is that of the file itself, never of what a link names.
TEST(KorrinFatLogPlace, IsRefusedWhereALinkStands)
{
    Host host{board(ChipKind::korrin)};
    const Library library{host};
    host.files.write("/scratch/config/NVQ/kova/secret.txt", "kept");
    host.files.link(caller_file, "../config/NVQ/kova/secret.txt");

    EXPECT_EQ(library.run("Tidewell0/FATData/RetrieveFATData", {{"FATFileName", caller_file}}),
              failure(KOVA_STATUS_INVALID_FAT_FILE));
    EXPECT_EQ(host.files.read(caller_file), "kept");
    EXPECT_THAT(left_beside(host, caller_file), IsEmpty());
}

} // namespace

// What others may put where the library keeps its files: a FIFO must not hold the library up, and a link, symbolic or
// hard, must not lead it to change another file or folder. What cannot be a file of the library's is set aside.
#include "kova-backend/linux/files.h"
#include "tests/support/host.h"
#include "tests/support/iscsi.h"
#include "tests/support/library.h"

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

constexpr char config_folder[] = "/scratch/config/NVQ/kova";
constexpr char log_folder[] = "/var/log/NVQ/kova";
constexpr char victim_file[] = "/elsewhere/secret";
constexpr char victim_folder[] = "/elsewhere/folder";
constexpr char victim_text[] = "not the library's\n";
constexpr char dangling_target[] = "/elsewhere/created";

enum class Planted { fifo, link, dangling_link, hard_link, socket, folder };

// A hard link is made only where a file is kept, and a folder only there.
constexpr Planted kinds_in_folder_place[] = {Planted::fifo, Planted::link, Planted::dangling_link, Planted::socket};
constexpr Planted kinds_in_file_place[] = {Planted::fifo,      Planted::link,   Planted::dangling_link,
                                           Planted::hard_link, Planted::socket, Planted::folder};

const char* name_of(Planted kind)
{
    constexpr const char* names[] = {"a FIFO", "a link", "a dangling link", "a hard link", "a socket", "a folder"};
    return names[static_cast<int>(kind)];
}

// A socket's file stays when the socket is closed.
void make_socket(const std::string& path)
{
    sockaddr_un address{.sun_family = AF_UNIX};
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

struct Place {
    const char* path;
    bool folder;
};

constexpr Place places[] = {
    {"/scratch/config/NVQ/kova/savetgt.txt", false},
    {"/scratch/config/NVQ/kova/savestp.txt", false},
    {"/scratch/config/NVQ/kova/intr_logopts.txt", false},
    {"/scratch/config/NVQ/kova/libkova.conf", false},
    {"/scratch/config/NVQ/kova/savetgt.txt.lock", false},
    {"/scratch/config/NVQ/kova/savestp.txt.lock", false},
    {"/scratch/config/NVQ/kova/intr_logopts.txt.lock", false},
    {"/scratch/config/NVQ/kova/libkova.conf.lock", false},
    {"/scratch/config/NVQ/kova/savetgt.txt.damaged", false},
    {"/scratch/config/NVQ/kova/temp_tgt.txt", false},
    {"/scratch/config/NVQ/kova/temp_libkova.conf", false},
    {"/var/log/NVQ/kova/kova2d.log", false},
    {config_folder, true},
    {log_folder, true},
};

class KeptFiles : public testing::Test {
protected:
    KeptFiles() : host(board(ChipKind::orvale)) { remote_targets(host); }

    std::string real(const std::string& path) const { return host.files.root() + path; }

    void plant(const Place& place, Planted kind) const
    {
        for (const char* path : {config_folder, log_folder, "/elsewhere"})
            host.files.remove(path);
        host.files.write(victim_file, victim_text, 0640);
        host.files.write(std::string(victim_folder) + "/inside", victim_text, 0600);
        host.files.write(std::string(victim_folder) + "/config_prof.txt", victim_text, 0600);
        chmod(real(victim_folder).c_str(), 0700);
        host.files.write(std::string(config_folder) + "/placeholder", "");

        // The start sets this damaged line aside in savetgt.txt.damaged.
        host.files.write(target_file_path, "a damaged line\n", 0600);
        host.files.remove("/scratch/Norvane/savetgt.txt");
        host.files.write("/scratch/Norvane/savetgt.txt", "left by an earlier release\n", 0600);
        host.files.write(std::string(log_folder) + "/placeholder", "");
        host.files.remove(place.path);

        const std::string target = place.folder ? victim_folder : victim_file;
        switch (kind) {
        case Planted::fifo:
            ASSERT_EQ(mkfifo(real(place.path).c_str(), 0666), 0);
            break;
        case Planted::link:
            ASSERT_EQ(symlink(real(target).c_str(), real(place.path).c_str()), 0);
            break;
        case Planted::dangling_link:
            ASSERT_EQ(symlink(real(dangling_target).c_str(), real(place.path).c_str()), 0);
            break;
        case Planted::hard_link:
            ASSERT_EQ(link(real(victim_file).c_str(), real(place.path).c_str()), 0);
            break;
        case Planted::socket:
            make_socket(real(place.path));
            break;
        case Planted::folder:
            host.files.write(std::string(place.path) + "/inside", victim_text, 0600);
            break;
        }
    }

    // Starts the library, makes a change to each kept file, and starts it again. The alarm ends a process that blocks.
    void use_the_library()
    {
        alarm(60);
        {
            Library library{host};
            library.set("KOVADebugLevel", "6");
            library.run(logical_hba + "/Discovery/AddSendTargetPortal",
                        {{"IPAddress", "192.0.2.20"}, {"PortNumber", "3260"}});
            library.run(logical_hba + "/InitiatorLoginOptions/Authentication/ConfigureCHAP",
                        {{"AuthenticationMethod", "One-Way CHAP"},
                         {"TargetCHAPName", "array"},
                         {"TargetSecret", "hidden-of-array"},
                         {"CHAPParam", "Required"}});
            add_target(library);
            library.restart();
        }
        alarm(0);
    }

    Host host;
};

TEST_F(KeptFiles, NeitherBlockNorLeadElsewhere)
{
    for (const Place& place : places) {
        for (const Planted kind :
             place.folder ? std::span<const Planted>(kinds_in_folder_place) : kinds_in_file_place) {
            SCOPED_TRACE(testing::Message() << place.path << " as " << name_of(kind));
            plant(place, kind);
            use_the_library();

            EXPECT_EQ(host.files.read(victim_file), victim_text);
            EXPECT_EQ(host.files.mode(victim_file), 0640);
            EXPECT_THAT(host.files.list(victim_folder), testing::ElementsAre("config_prof.txt", "inside"));
            EXPECT_EQ(host.files.mode(victim_folder), 0700);
            EXPECT_FALSE(host.files.exists(dangling_target));
        }
    }
}

// A folder on the way that is swapped for a link while a call is under way leads nowhere else: each step is taken from
// the folder that was checked, not by its path again.
TEST_F(KeptFiles, AFolderSwappedForALinkDuringACallLeadsNowhereElse)
{
    for (const char* swapped : {config_folder, "/scratch/config/NVQ", "/scratch/config"}) {
        SCOPED_TRACE(swapped);
        plant(places[0], Planted::fifo);
        host.files.remove(places[0].path);
        host.files.remove(std::string(swapped) + ".moved");
        const Library library{host};
        host.user().inject({.calls = user::file_open, .subject = "libkova.conf.lock", .error = 0, .first = [&] {
                                std::filesystem::rename(real(swapped), real(swapped) + ".moved");
                                std::filesystem::create_directory_symlink(real(victim_folder), real(swapped));
                            }});
        library.set("KOVADebugLevel", "5");
        host.user().clear_faults();

        EXPECT_THAT(host.files.list(victim_folder), testing::ElementsAre("config_prof.txt", "inside"));
        EXPECT_EQ(host.files.mode(victim_folder), 0700);
        std::filesystem::remove(real(swapped));
        std::filesystem::rename(real(swapped) + ".moved", real(swapped));
    }
}

// The record that AddTarget writes of a target on the first initiator port.
Fields record_of(const std::string& name)
{
    return {"Tidewell0",
            "iSCSIPhysicalHBA0",
            "LogicalHBA0",
            name,
            disk_address,
            "3260",
            "",
            "iqn.2020-01.com.example.norvane:024e560a0012",
            "Yes",
            "Yes",
            "None",
            "None",
            "None",
            "",
            "",
            "",
            "",
            "Static",
            "Prohibited",
            "Prohibited",
            "Prohibited",
            "True"};
}

// Each case puts what cannot be a kept file or folder in its place, and makes a change that needs it. The change is
// made, and what was there lies beside, under the first free damaged name, with a line in the log.
struct Misplaced {
    const char* path;
    Planted kind;
    bool folder = false; // a folder in the place, in place of `kind`
};

constexpr Misplaced misplaced_cases[] = {
    {target_file_path, Planted::socket},
    {target_file_path, Planted::hard_link},
    {"/scratch/config/NVQ/kova/savetgt.txt.lock", Planted::link},
    {"/scratch/config/NVQ/kova/savetgt.txt.lock", Planted::fifo},
    {"/scratch/config/NVQ/kova/savetgt.txt.lock", Planted::fifo, true},
    {"/scratch/config/NVQ/kova/temp_tgt.txt", Planted::fifo, true},
    {"/scratch/config/NVQ/kova/temp_tgt.txt", Planted::fifo},
    {"/scratch/config/NVQ/kova/temp_tgt.txt", Planted::socket},
    {"/scratch/config/NVQ/kova/temp_tgt.txt", Planted::link},
    {"/scratch/config/NVQ/kova/temp_libkova.conf", Planted::link},
    {"/scratch/config/NVQ/kova/libkova.conf.lock", Planted::fifo, true},
    {"/scratch/config/NVQ/kova/temp_libkova.conf", Planted::fifo, true},
    {"/scratch/config/NVQ/kova/libkova.conf", Planted::hard_link},
};

TEST_F(KeptFiles, WhatCannotBeOneIsSetAsideWhereverItIsMetAndTheChangeIsMade)
{
    for (const Misplaced& planted : misplaced_cases) {
        SCOPED_TRACE(testing::Message() << planted.path << " as "
                                        << (planted.folder ? "a folder" : name_of(planted.kind)));
        plant(places[0], Planted::fifo);
        host.files.remove(places[0].path);
        host.files.remove(target_file_path);
        host.files.write("/scratch/config/NVQ/kova/libkova.conf", "KOVALogLevel 3\n", 0644);
        host.files.remove(planted.path);
        if (planted.folder) {
            host.files.write(std::string(planted.path) + "/inside", "x");
        } else if (planted.kind == Planted::hard_link) {
            ASSERT_EQ(link(real(victim_file).c_str(), real(planted.path).c_str()), 0);
        } else if (planted.kind == Planted::socket) {
            make_socket(real(planted.path));
        } else if (planted.kind == Planted::fifo) {
            ASSERT_EQ(mkfifo(real(planted.path).c_str(), 0666), 0);
        } else {
            ASSERT_EQ(symlink(real(victim_file).c_str(), real(planted.path).c_str()), 0);
        }
        const auto type = std::filesystem::symlink_status(real(planted.path)).type();

        alarm(60);
        Library library{host};
        if (std::string_view(planted.path).find("libkova") != std::string_view::npos) {
            EXPECT_TRUE(library.set("KOVADebugLevel", "4"));
            library.restart();
            EXPECT_EQ(library.get("KOVADebugLevel"), "4");
        } else {
            // The firmware keeps what earlier cases added.
            const std::string name = "iqn.2020-01.com.example:case" + std::to_string(&planted - misplaced_cases);
            EXPECT_TRUE(add_target(library, name));
            library.restart();
            EXPECT_THAT(records_in(host), testing::Contains(testing::ElementsAreArray(record_of(name))));
        }
        alarm(0);

        const std::string aside = std::string(planted.path) + ".damaged";
        EXPECT_EQ(std::filesystem::symlink_status(real(aside)).type(), type);
        EXPECT_THAT(host.library_log(), testing::HasSubstr(std::string(planted.path) + " cannot be "));
        EXPECT_EQ(host.files.read(victim_file), victim_text);
        EXPECT_EQ(host.files.mode(victim_file), 0640);
        std::filesystem::remove_all(real(aside));
    }
}

// Every open of a kept file is logged at the debug level, the temporary file of each rewrite too.
TEST_F(KeptFiles, EveryOpenOfAKeptFileIsLogged)
{
    Library library{host};
    library.set("KOVADebugLevel", "6");
    EXPECT_TRUE(library.run(logical_hba + "/Discovery/AddSendTargetPortal",
                            {{"IPAddress", "192.0.2.20"}, {"PortNumber", "3260"}}));
    EXPECT_TRUE(add_target(library));

    const std::string log = host.library_log();
    for (const char* opened : {"savetgt.txt.lock in a", "savetgt.txt in r", "temp_tgt.txt in w", "temp_stp.txt in w",
                               "libkova.conf.lock in a", "temp_libkova.conf in w"})
        EXPECT_THAT(log, testing::HasSubstr(std::string("KOVA_file_open: opening /scratch/config/NVQ/kova/") + opened +
                                            " mode\n"));
}

// A FIFO or a plain file in the configuration folder's place is set aside for a new folder at the start, and one that
// an earlier release left where its files lie is not moved in.
TEST_F(KeptFiles, AConfigurationFolderThatIsNoneIsSetAsideAndAnEarlierFifoStays)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a plain file");
        plant(places[0], Planted::fifo);
        host.files.remove(places[0].path);
        host.files.remove(config_folder);
        if (fifo) {
            ASSERT_EQ(mkfifo(real(config_folder).c_str(), 0666), 0);
        } else {
            host.files.write(config_folder, "not a folder\n");
        }
        host.files.remove("/scratch/Norvane/savetgt.txt");
        ASSERT_EQ(mkfifo(real("/scratch/Norvane/savetgt.txt").c_str(), 0666), 0);

        alarm(60);
        const Library library{host};
        EXPECT_TRUE(library.run(logical_hba + "/Discovery/AddSendTargetPortal",
                                {{"IPAddress", "192.0.2.20"}, {"PortNumber", "3260"}}));
        const std::string name = fifo ? "iqn.2020-01.com.example:first" : "iqn.2020-01.com.example:second";
        EXPECT_TRUE(add_target(library, name));
        alarm(0);

        EXPECT_TRUE(std::filesystem::is_directory(real(config_folder)));
        EXPECT_EQ(std::filesystem::symlink_status(real(std::string(config_folder) + ".damaged")).type(),
                  fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::regular);
        EXPECT_TRUE(std::filesystem::is_fifo(real("/scratch/Norvane/savetgt.txt")));
        EXPECT_THAT(records_in(host), testing::Contains(testing::ElementsAreArray(record_of(name))));
        host.files.remove(std::string(config_folder) + ".damaged");
        host.files.remove("/scratch/Norvane/savetgt.txt");
    }
}

// In a configuration folder that is a link nothing is kept, and each change says why it fails, whether the link was
// there at the start or came later.
TEST_F(KeptFiles, InAConfigurationFolderThatIsALinkEachChangeFailsWithItsReason)
{
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "at the start" : "later");
        plant({config_folder, true}, at_start ? Planted::link : Planted::fifo);
        if (!at_start) {
            host.files.remove(config_folder);
            host.set_library_log_level(3);
        }
        Library library{host};
        if (!at_start) {
            std::filesystem::rename(real(config_folder), real("/elsewhere/kova"));
            std::filesystem::create_directory_symlink(real(victim_folder), real(config_folder));
        }

        const Result added = library.run(logical_hba + "/Discovery/AddSendTargetPortal",
                                         {{"IPAddress", "192.0.2.20"}, {"PortNumber", "3260"}});
        EXPECT_EQ(added, failure(KOVA_STATUS_ADD_PERSIST_FAILED));
        EXPECT_THAT(added.message, testing::Not(testing::IsEmpty()));
        EXPECT_EQ(add_target(library), failure(KOVA_STATUS_ADD_PERSIST_FAILED));
        EXPECT_EQ(library.set("KOVADebugLevel", "5"), failure(KOVA_STATUS_CANNOT_SET));
        if (!at_start) {
            EXPECT_THAT(host.library_log(), testing::HasSubstr("Too many levels of symbolic links"));
        }
        EXPECT_THAT(host.files.list(victim_folder), testing::ElementsAre("config_prof.txt", "inside"));
    }
}

} // namespace

// A log of another user's, put there while the log folder was open to others and left when the folder was closed by
// hand, is set aside as a link would be: that user could empty or forge it through a descriptor that it kept. A log of
// the library's own is written on.
TEST_F(KeptFiles, ALogOfAnotherUserIsSetAsideAndTheLibrarysOwnIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    const std::string log = std::string(log_folder) + "/kova2d.log";
    host.files.write(std::string(log_folder) + "/placeholder", "");
    ASSERT_TRUE(host.files.write_as_another_user(log, "forged\n", 0666));
    struct stat planted {};
    ASSERT_EQ(stat(real(log).c_str(), &planted), 0);
    host.set_library_log_level(6);

    std::vector<struct stat> after_each(2);
    for (struct stat& facts : after_each) {
        static_cast<void>(Library{host});
        ASSERT_EQ(stat(real(log).c_str(), &facts), 0);
    }
    EXPECT_EQ(after_each[0].st_uid, geteuid());
    EXPECT_NE(after_each[0].st_ino, planted.st_ino);
    EXPECT_EQ(after_each[1].st_ino, after_each[0].st_ino);
    EXPECT_GT(after_each[1].st_size, after_each[0].st_size);
    EXPECT_EQ(host.library_log().find("forged"), std::string::npos);

    struct stat aside {};
    ASSERT_EQ(stat(real(log + ".damaged").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, planted.st_ino);
    EXPECT_EQ(host.files.read(log + ".damaged"), "forged\n");
}

namespace {

// The ways to write a path that lead to the same file: each folder followed by "//", "/./" or "/../" and its name
// again, and each of those as a path from the host's root, which is the current folder of the library here.
std::vector<std::string> spellings_of(const std::string& path)
{
    std::vector<std::string> names;
    for (size_t start = 1; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    const auto joined = [&](size_t after, const std::string& inserted) {
        std::string spelt;
        for (size_t index = 0; index < names.size(); ++index)
            spelt += "/" + names[index] + (index == after ? inserted : "");
        return spelt;
    };
    std::vector<std::string> spellings{path};
    for (size_t index = 0; index + 1 < names.size(); ++index)
        for (const std::string& inserted : {std::string("/"), std::string("/."), "/../" + names[index]})
            spellings.push_back(joined(index, inserted));
    for (size_t count = spellings.size(), index = 0; index < count; ++index) {
        spellings.push_back(spellings[index].substr(1));
        spellings.push_back("." + spellings[index]);
    }
    return spellings;
}

// KOVA_delete_file tells the library's files by the folder and the name that a path leads to, as the library reaches
// them: no spelling of the path, nor a link on the way, removes one, on the hypervisor's layout too. Other files go.
TEST(DeletingAFile, NoSpellingOrLinkOnTheWayRemovesAFileOfTheLibrarys)
{
    for (const bool on_hypervisor : {false, true}) {
        SCOPED_TRACE(on_hypervisor ? "on the hypervisor's layout" : "with /scratch a folder");
        Host host{board(ChipKind::orvale)};
        remote_targets(host);
        if (on_hypervisor)
            lay_out_as_hypervisor(host.files);
        const std::string scratch = on_hypervisor ? datastore_scratch : "/scratch";
        host.files.link(scratch + "/records", "config/NVQ/kova");
        host.files.link("/elsewhere", "/scratch/config");
        host.files.write("/tmp/ima.log", "the plug-in's trace\n");
        const Library library{host};
        ASSERT_TRUE(library.set("KOVADebugLevel", "3"));
        ASSERT_EQ(add_target(library), ok());

        const std::string records = scratch + "/config/NVQ/kova/savetgt.txt";
        const std::string kept = host.files.read(records);
        ASSERT_THAT(kept, testing::HasSubstr(disk_name));
        std::vector<std::string> paths = spellings_of("/scratch/config/NVQ/kova/savetgt.txt");
        for (const std::string& path : spellings_of(records))
            paths.push_back(path);
        for (const char* path : {"/scratch/records/savetgt.txt", "/elsewhere/NVQ/kova/savetgt.txt",
                                 "/elsewhere/../config/NVQ/kova/./savetgt.txt"})
            paths.emplace_back(path);
        for (const std::string& path : paths) {
            KOVA_delete_file(path.c_str());
            EXPECT_EQ(host.files.read(records), kept) << path;
            host.files.write(records, kept, 0600);
        }
        const std::string log =
            scratch == "/scratch" ? "/var/log/NVQ/kova/kova2d.log" : scratch + "/log/NVQ/kova/kova2d.log";
        for (const char* path : {"/scratch/config/NVQ/kova/libkova.conf", "/var/log/NVQ/kova/kova2d.log",
                                 "/var/log/NVQ/../NVQ/kova/kova2d.log", "/tmp/ima.log", "/tmp/../tmp/ima.log"}) {
            KOVA_delete_file(path);
            EXPECT_TRUE(host.files.exists(scratch + "/config/NVQ/kova/libkova.conf")) << path;
            EXPECT_TRUE(host.files.exists(log)) << path;
            EXPECT_EQ(host.files.read("/tmp/ima.log"), "the plug-in's trace\n") << path;
        }

        for (const char* name : {"one", "two", "three"})
            host.files.write(scratch + "/saved/" + name, "");
        host.files.write("/tmp/four", "");
        for (const char* path : {"/scratch/saved/one", "scratch/saved/two", "/scratch/./saved//three", "/tmp/four"})
            KOVA_delete_file(path);
        EXPECT_THAT(host.files.list(scratch + "/saved"), testing::IsEmpty());
        EXPECT_FALSE(host.files.exists("/tmp/four"));
    }
}

} // namespace

// What others may put where the library keeps its files: a FIFO must not hold the library up, and a link must not lead
// it to change another file or folder.
#include "tests/support/host.h"
#include "tests/support/iscsi.h"
#include "tests/support/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

constexpr char config_folder[] = "/scratch/config/NVQ/kova";
constexpr char log_folder[] = "/var/log/NVQ/kova";
constexpr char victim_file[] = "/elsewhere/secret";
constexpr char victim_folder[] = "/elsewhere/folder";
constexpr char victim_text[] = "not the library's\n";
constexpr char dangling_target[] = "/elsewhere/created";

enum class Planted { fifo, link, dangling_link };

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
        host.files.write(victim_file, victim_text, 0600);
        host.files.write(std::string(victim_folder) + "/inside", victim_text, 0600);
        chmod(real(victim_folder).c_str(), 0700);
        host.files.write(std::string(config_folder) + "/placeholder", "");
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
        for (const Planted kind : {Planted::fifo, Planted::link, Planted::dangling_link}) {
            SCOPED_TRACE(testing::Message() << place.path << " as " << static_cast<int>(kind));
            plant(place, kind);
            use_the_library();

            EXPECT_EQ(host.files.read(victim_file), victim_text);
            EXPECT_EQ(host.files.mode(victim_file), 0600);
            EXPECT_THAT(host.files.list(victim_folder), testing::ElementsAre("inside"));
            EXPECT_EQ(host.files.mode(victim_folder), 0700);
            EXPECT_FALSE(host.files.exists(dangling_target));
        }
    }
}

} // namespace

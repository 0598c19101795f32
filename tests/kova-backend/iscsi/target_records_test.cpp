// The target record file: its check at start-up, the refresh of the model from it, and two processes that share it.
#include "tests/kova-backend/iscsi/initiator.h"

#include <csignal>
#include <sys/wait.h>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using testing::UnorderedElementsAreArray;

constexpr size_t name_field = 3;
constexpr size_t qualifier_field = 6;

const std::string refresh_targets = logical_hba + "/Discovery/RefreshAvailableTargets";

std::string record(const std::string& name, const std::string& address, const std::string& qualifier = "",
                   const std::string& type = "Static")
{
    return "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0," + name + "," + address + ",3260," + qualifier +
           ",iqn.2020-01.com.example:host,Yes,Yes,None,None,None,,,,," + type + ",,,,True\n";
}

struct TargetRecords : testing::Test {
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
};

TEST_F(TargetRecords, OneMalformedLineDeletesItsFileAlone)
{
    const std::string portal_file = "/scratch/config/NVQ/kova/savestp.txt";
    const std::string sound = record(disk_name, disk_address);
    host.set_library_log_level(3);
    host.files.write(portal_file,
                     "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,192.0.2.20,3260" + std::string(13, ',') + "\n");

    for (const std::string& line :
         {"," + sound, sound.substr(0, sound.rfind(',')), "X" + sound.substr(1), std::string("\n")}) {
        SCOPED_TRACE(line);
        host.files.write(target_file_path, sound + line);
        EXPECT_FALSE(Library{host}.has(target0));
        EXPECT_FALSE(host.files.exists(target_file_path));
        EXPECT_TRUE(host.files.exists(portal_file));
    }
    EXPECT_THAT(host.library_log(), HasSubstr("tokens = 20, /scratch/config/NVQ/kova/savetgt.txt corrupted."));
}

TEST_F(TargetRecords, TheLongestRecordSurvivesARestart)
{
    std::string name = "iqn.2020-01.com.example:";
    name.resize(223, 'n');
    const std::string authentication = target0 + "/TargetLoginOptions/Authentication";
    Library library{host};
    ASSERT_EQ(add_target(library, name), ok());
    ASSERT_TRUE(library.run(authentication + "/ConfigureCHAP", {{"AuthenticationMethod", "Mutual CHAP"},
                                                                {"InitiatorCHAPName", std::string(255, 'i')},
                                                                {"InitiatorSecret", "0x" + std::string(32, '1')},
                                                                {"TargetCHAPName", std::string(255, 't')},
                                                                {"TargetSecret", "0x" + std::string(32, '2')}}));
    ASSERT_TRUE(library.set(logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName", name));
    ASSERT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", "2001:db8::a"}}), ok());
    const std::string recorded = host.files.read(target_file_path);
    EXPECT_GT(host.files.lines(target_file_path).back().size(), 1022U);

    library.restart();
    EXPECT_EQ(host.files.read(target_file_path), recorded);
    EXPECT_EQ(library.get(target0 + "/TargetISCSIName"), name);
    EXPECT_EQ(library.get(authentication + "/InitiatorCHAPName"), std::string(255, 'i'));
    EXPECT_EQ(library.get(authentication + "/TargetCHAPName"), std::string(255, 't'));
}

TEST_F(TargetRecords, ARefreshFollowsWhatAnotherProcessRecorded)
{
    const std::string prefix = "iqn.2020-01.com.example:di";
    const std::string found = "iqn.2020-01.com.example:found";
    const std::string other_address = "192.0.2.11";
    host.files.write(target_file_path,
                     record(prefix, disk_address) + record(found, disk_address) + record(found, other_address));
    serve_target(host);
    Library library{host};
    ASSERT_THAT(library.instances(logical_hba, "Target"), SizeIs(2));

    // Only a session record that is the first of its target makes the refresh log in.
    host.files.write(target_file_path, record(found, other_address, "", "Discovered") +
                                           record(found, other_address, "3") + record(disk_name, disk_address, "7"));
    library.run(refresh_targets);

    std::map<std::string, std::string> by_name;
    for (const std::string& target : library.instances(logical_hba, "Target"))
        by_name[library.get(target + "/TargetISCSIName")] = target;
    ASSERT_THAT(by_name, ElementsAre(testing::Key(disk_name), testing::Key(found)));
    EXPECT_EQ(library.get(by_name[found] + "/TargetType"), "Discovered");
    EXPECT_THAT(library.instances(by_name[found], "TargetPortal"), ElementsAre(by_name[found] + "/TargetPortal1"));
    EXPECT_EQ(library.get(by_name[disk_name] + "/Session0/SessionStatus"), "Open");
    EXPECT_THAT(firmware_sessions(host), SizeIs(1));
}

// What the adds and changes below can leave: instances, persistent logins and records.
struct Stored {
    std::vector<std::string> model;
    std::vector<std::string> logins;
    std::vector<std::string> files;

    bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Stored& stored)
{
    for (const auto* part : {&stored.model, &stored.logins, &stored.files})
        for (const std::string& line : *part)
            stream << "\n  " << line;
    return stream;
}

class UnrecordedChanges : public InitiatorTest {
protected:
    UnrecordedChanges()
    {
        remote_targets(host).discovery[{disk_address}].listing = {
            {tape_name, {{{disk_address}, 1}, {{second_address}, 1}}}};
        EXPECT_TRUE(add_target(library));
        EXPECT_TRUE(add_portal(disk_address));
    }

    Stored stored() const
    {
        Stored now;
        for (const std::string& target : library.instances(logical_hba, "Target"))
            for (const std::string& portal : library.instances(target, "TargetPortal"))
                now.model.push_back(library.get(target + "/TargetISCSIName") + " " +
                                    library.get(portal + "/TargetIPAddress"));
        for (const std::string& address : values(discovery_group, "SendTargetPortal", "IPAddress"))
            now.model.push_back("send targets " + address);
        for (const sim::Session& session : firmware_sessions(const_cast<Host&>(host)))
            if (session.registration)
                now.logins.push_back(session.key.target_name + " " + std::to_string(session.key.qualifier));
        for (const char* path : {target_file_path, portal_file_path, initiator_file_path})
            now.files.push_back(host.files.read(path));
        return now;
    }

    // Fails each write and each rename of the record files in turn, as a full disk would, and then none.
    void expect_all_or_nothing(const std::function<Result()>& change)
    {
        const Stored before = stored();
        for (const uint32_t call : {user::file_write, user::file_rename}) {
            for (int skip = 0;; ++skip) {
                SCOPED_TRACE(testing::Message() << "call " << call << " after " << skip);
                Host::user().inject({.calls = call, .subject = "config/NVQ/kova/", .skip = skip, .error = ENOSPC});
                const Result result = change();
                const bool struck = Host::user().faults_struck() > 0;
                Host::user().clear_faults();
                if (!struck) {
                    EXPECT_TRUE(result) << result;
                    EXPECT_NE(stored(), before);
                    return;
                }
                EXPECT_EQ(result.status, KOVA_STATUS_FAILURE);
                EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
                EXPECT_THAT(result.message, Not(IsEmpty()));
                EXPECT_EQ(stored(), before);
            }
        }
    }

    static constexpr char second_address[] = "192.0.2.11";
    static constexpr char tape_name[] = "iqn.2020-01.com.example:tape";
};

TEST_F(UnrecordedChanges, AnAddThatCannotBeRecordedLeavesNothing)
{
    expect_all_or_nothing([&] { return add_target(library, "iqn.2020-01.com.example:new"); });
    expect_all_or_nothing([&] { return library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}}); });
    expect_all_or_nothing([&] { return add_portal(second_address); });
    expect_all_or_nothing([&] { return library.run(portal0 + "/DiscoverTargets"); });
}

TEST_F(UnrecordedChanges, AChangeThatCannotBeRecordedSaysSo)
{
    expect_all_or_nothing([&] { return require_chap(initiator_options); });
    expect_all_or_nothing([&] { return library.set(portal0 + "/SendTargetPortalLoginOptions/DataDigest", "CRC32C"); });
    expect_all_or_nothing([&] {
        return library.run(discovery_group + "/DeleteSendTargetPortal", {{"InstanceNumber", "0"}});
    });
}

// Adds targets and deletes every other one, with a copy of the adapter but the same files. It ends with 0 when each
// change was acknowledged, unless it is to be killed in a further one.
pid_t start_client(const Library& library, const std::string& name, int targets, bool killed)
{
    const pid_t child = fork();
    if (child != 0)
        return child;

    const auto delete_target = [&](int number) {
        return library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", std::to_string(number)}});
    };
    for (int i = 0; i < targets; ++i)
        if (!add_target(library, name + std::to_string(i)) || (i % 2 == 0 && !delete_target(i / 2)))
            _exit(1);
    if (killed) {
        Host::user().inject({.calls = user::file_rename, .first = [] { raise(SIGKILL); }});
        delete_target(0);
    }
    _exit(0);
}

TEST_F(TargetRecords, TwoProcessesLoseNothingThoughOneIsKilled)
{
    const std::pair<std::string, int> victim{"iqn.victim", 8};
    const std::pair<std::string, int> survivor{"iqn.survivor", 20};
    Library library{host};
    const pid_t victim_id = start_client(library, victim.first, victim.second, true);
    const pid_t survivor_id = start_client(library, survivor.first, survivor.second, false);

    int status = 0;
    waitpid(victim_id, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    waitpid(survivor_id, &status, 0);
    EXPECT_EQ(status, 0);

    std::vector<std::string> acknowledged;
    for (const auto& [name, targets] : {victim, survivor})
        for (int i = 1; i < targets; i += 2)
            for (const char* kind : {" target", " session"})
                acknowledged.push_back(name + std::to_string(i) + kind);

    library.restart();
    std::vector<std::string> recorded;
    for (const Fields& fields : records_in(host))
        recorded.push_back(fields[name_field] + (fields[qualifier_field].empty() ? " target" : " session"));
    EXPECT_THAT(recorded, UnorderedElementsAreArray(acknowledged));
}

} // namespace

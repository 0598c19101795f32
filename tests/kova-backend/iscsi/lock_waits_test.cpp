// The waits for the locks of the files that the library keeps, which other processes take too: how long a call waits,
// and what it answers when it gives up or cannot have a lock at all.
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

constexpr char target_lock_path[] = "/scratch/config/NVQ/kova/savetgt.txt.lock";
constexpr char held_elsewhere_message[] =
    "Another process, which may be another user's, holds /scratch/config/NVQ/kova/savetgt.txt, and has not released "
    "it. Please try again once it has ended.";
const std::chrono::seconds limit{30};

// A target with a session logged in, whose files another process shares.
struct LockWaits : testing::Test {
    LockWaits()
    {
        EXPECT_EQ(add_target(library), ok());
        EXPECT_EQ(library.run(target0 + "/Login"), ok());
    }

    // How long a call took, on the clock that does not step.
    std::chrono::microseconds waited_for(const std::function<void()>& call)
    {
        const auto started = host.clock().now();
        call();
        return std::chrono::duration_cast<std::chrono::microseconds>(host.clock().now() - started);
    }

    size_t registrations()
    {
        size_t registered = 0;
        for (const sim::Session& session : firmware_sessions(host))
            registered += session.registration ? 1 : 0;
        return registered;
    }

    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    sim::MemoryTarget& remote = serve_target(host);
    Library library{host};
};

struct Change {
    const char* name;
    std::function<Result(const Library&)> run;
};

const Change changes[] = {
    {"Logout", [](const Library& library) { return library.run(target0 + "/Logout"); }},
    {"DeleteTarget",
     [](const Library& library) {
         return library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
     }},
    {"AddTarget", [](const Library& library) { return add_target(library, "iqn.2020-01.com.example:other"); }},
    {"ConfigureCHAP",
     [](const Library& library) {
         return library.run(
             target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
             {{"AuthenticationMethod", "One-Way CHAP"}, {"TargetCHAPName", "me"}, {"TargetSecret", "target secret"}});
     }},
    {"HeaderDigest",
     [](const Library& library) { return library.set(target0 + "/TargetLoginOptions/HeaderDigest", "CRC32C"); }},
};

// A process stopped while it holds the records' lock holds up each call of the others for a bounded time only,
// whatever the host's time of day does meanwhile. Every call that gives up on the lock fails with the last status 4,
// which names the file, whatever it would have made of the failure, and changes nothing.
TEST_F(LockWaits, ACallGivesUpOnALockThatAStoppedProcessHoldsAfterTheLimit)
{
    host.set_library_log_level(3);
    library.restart();
    const std::string records = host.files.read(target_file_path);
    const size_t registered = registrations();
    StoppedHolder holder(host, target_lock_path);

    for (const bool stepping : {false, true}) {
        // The host's time of day runs an hour ahead at each reading, as a clock that is being set would.
        if (stepping)
            Host::user().time_us = [this, steps = uint64_t{0}]() mutable {
                return uint64_t{1'767'225'600'000'000} + static_cast<uint64_t>(host.clock().now().count()) +
                       steps++ * 3'600'000'000;
            };
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message() << change.name << (stepping ? " while the clock is set" : ""));
            Result result;
            const auto duration = waited_for([&] { result = change.run(library); });
            EXPECT_EQ(result, failure(KOVA_STATUS_IN_USE));
            EXPECT_EQ(result.message, held_elsewhere_message);
            EXPECT_GE(duration, limit);
            EXPECT_LT(duration, limit + std::chrono::seconds(1));
        }
    }
    EXPECT_THAT(host.library_log(),
                HasSubstr("Another process holds /scratch/config/NVQ/kova/savetgt.txt, and has not released it in 30 "
                          "seconds."));
    EXPECT_EQ(host.files.read(target_file_path), records);
    EXPECT_EQ(registrations(), registered);

    holder.end();
    EXPECT_EQ(changes[0].run(library), ok());
}

// Only the logout of a persistent login changes the records, so only it waits for their lock. That of a session that
// another tool left without its registration goes on beside a process that holds the lock, and leaves the records.
TEST_F(LockWaits, OnlyTheLogoutOfAPersistentLoginWaitsForTheRecordsLock)
{
    const std::string records = host.files.read(target_file_path);
    StoppedHolder holder(host, target_lock_path);
    EXPECT_EQ(changes[0].run(library), failure(KOVA_STATUS_IN_USE));
    ASSERT_EQ(firmware_sessions(host).size(), 1u);

    host.firmware().topic<sim::IscsiSessions>().of(first_iscsi_function).sessions.begin()->second.registration.reset();
    ASSERT_EQ(library.get(target0 + "/Session0/Persistent"), "False");
    EXPECT_EQ(changes[0].run(library), ok());
    EXPECT_TRUE(firmware_sessions(host).empty());
    EXPECT_TRUE(library.instances(target0, "Session").empty());
    EXPECT_EQ(host.files.read(target_file_path), records);
}

// A start takes the records' lock at several steps. Beside a process stopped while it holds it, the start waits once,
// and fails with the lock's reason rather than show a model without what the lock guards; once the other process has
// ended, a start shows all again.
TEST_F(LockWaits, AStartThatCannotHaveTheRecordsLockFails)
{
    host.set_library_log_level(3);
    library.restart();
    const std::vector<std::string> sessions = library.instances(target0, "Session");
    ASSERT_THAT(sessions, testing::SizeIs(1));
    StoppedHolder holder(host, target_lock_path);

    std::string refusal;
    const auto duration = waited_for([&] {
        try {
            library.restart();
        } catch (const std::runtime_error& error) {
            refusal = error.what();
        }
    });
    EXPECT_THAT(refusal, HasSubstr("status 1, last status 4 (" + std::string(held_elsewhere_message) + ")"));
    EXPECT_GE(duration, limit);
    EXPECT_LT(duration, limit + std::chrono::seconds(1));
    // The log tells of the wait once, as it was waited for once.
    const std::string log = host.library_log();
    const std::string waited_line = "has not released it in 30 seconds.";
    size_t lines = 0;
    for (size_t at = log.find(waited_line); at != std::string::npos; at = log.find(waited_line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);

    holder.end();
    library.restart();
    EXPECT_EQ(library.instances(target0, "Session"), sessions);
}

// The log level's file has a lock of its own, which a stopped process holds up for a bounded time too.
TEST_F(LockWaits, TheLogLevelsLockIsWaitedForABoundedTimeToo)
{
    StoppedHolder holder(host, "/scratch/config/NVQ/kova/libkova.conf.lock");
    Result result;
    const auto duration = waited_for([&] { result = library.set("KOVADebugLevel", "5"); });
    EXPECT_EQ(result, failure(KOVA_STATUS_IN_USE));
    EXPECT_EQ(result.message,
              "Another process, which may be another user's, holds /scratch/config/NVQ/kova/libkova.conf, "
              "and has not released it. Please try again once it has ended.");
    EXPECT_GE(duration, limit);
    EXPECT_LT(duration, limit + std::chrono::seconds(1));

    holder.end();
    EXPECT_EQ(library.set("KOVADebugLevel", "5"), ok());
}

// A change whose lock file cannot be opened changes nothing, and says which file stopped it and why.
TEST_F(LockWaits, AChangeWhoseLockFileCannotBeOpenedSaysWhy)
{
    const std::string records = host.files.read(target_file_path);
    for (const Change& change : {changes[3], changes[4]}) {
        SCOPED_TRACE(change.name);
        Host::user().inject(
            {.calls = user::file_open, .subject = "savetgt.txt.lock", .times = user::Fault::always, .error = EACCES});
        const Result result = change.run(library);
        Host::user().clear_faults();
        EXPECT_EQ(result.status, KOVA_STATUS_FAILURE);
        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
        EXPECT_THAT(result.message, HasSubstr("/scratch/config/NVQ/kova/savetgt.txt.lock: Permission denied"));
        EXPECT_EQ(host.files.read(target_file_path), records);
    }
}

} // namespace

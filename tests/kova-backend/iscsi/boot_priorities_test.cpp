// Boot priorities that another process gave: each call that gives one judges by the boot sessions that the firmware
// holds now, as it judges those of its own process.
#include "sim/firmware/iscsi/boot.h"
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"
#include "wire/flash.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

constexpr size_t header_size = 16;
constexpr size_t ipv4_address_size = 4;
constexpr char lock_path[] = "/scratch/config/NVQ/kova/savetgt.txt.lock";
constexpr char second_name[] = "iqn.2020-01.com.example:second";
constexpr char third_name[] = "iqn.2020-01.com.example:third";

const std::string target1 = logical_hba + "/Target1";

// What the firmware holds of the boot sessions: the targets of the marked sessions, and each boot target in flash as
// its target's name and its priority.
struct BootState {
    std::vector<std::string> marked;
    std::vector<std::string> in_flash;

    bool operator==(const BootState&) const = default;
    friend std::ostream& operator<<(std::ostream& stream, const BootState& state)
    {
        return stream << testing::PrintToString(state.marked) << " " << testing::PrintToString(state.in_flash);
    }
};

BootState boot_state(Host& host)
{
    BootState state;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.flags & session_flag_boot)
            state.marked.push_back(session.key.target_name);
    std::ranges::sort(state.marked);
    const sim::Bytes& flash = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
    for (size_t at = header_size; at + 3 <= flash.size(); at += 3 + sim::record_at<uint16_t>(flash, at + 1)) {
        if (flash[at] != tlv_boot_target)
            continue;
        const auto fixed = sim::record_at<ISCSI_TGT_BOOT_TLV>(flash, at);
        const size_t name_at = at + sizeof fixed + ipv4_address_size;
        const std::string name(flash.begin() + name_at, flash.begin() + name_at + fixed.tgt_iscsi_iqn_name_len);
        state.in_flash.push_back(name + " " + std::to_string(static_cast<int>(fixed.priority)));
    }
    return state;
}

std::string with_priority(const std::string& name, BootPriority priority)
{
    return name + " " + std::to_string(static_cast<int>(priority));
}

// The first session of the target with that name.
std::string session_of(const Library& library, const std::string& name)
{
    for (const std::string& target : library.instances(logical_hba, "Target"))
        if (library.get(target + "/TargetISCSIName") == name)
            return target + "/Session0";
    ADD_FAILURE() << "no target " << name;
    return {};
}

Result configure(const Library& library, const std::string& session, const char* priority)
{
    return library.run(session + "/ConfigureBootTarget", {{"iSCSIBoot", "True"}, {"BootTargetPriority", priority}});
}

Result add_boot_target(const Library& library, const std::string& name, const char* priority)
{
    return add_target(library, name, disk_address, {{"BootTarget", "True"}, {"BootTargetPriority", priority}});
}

constexpr char fourth_name[] = "iqn.2020-01.com.example:fourth";

// An Orvale function with two targets, each with a closed session, in a library that opened before another process
// added a third target as the Primary boot target, which this library's model does not show.
struct ChosenElsewhere {
    ChosenElsewhere()
    {
        for (const char* name : {disk_name, second_name, third_name, fourth_name})
            serve_target(host, name);
        EXPECT_EQ(add_target(library), ok());
        EXPECT_EQ(add_target(library, second_name), ok());
        Child other(
            host, [&] { return static_cast<bool>(add_boot_target(library, third_name, "Primary")); }, Reach::socket);
        EXPECT_EQ(other.wait(), 0);
        chosen = boot_state(host);
        EXPECT_THAT(chosen.marked, ElementsAre(third_name));
        EXPECT_THAT(chosen.in_flash, ElementsAre(with_priority(third_name, BootPriority::primary)));
    }

    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    Library library{host};
    BootState chosen;
};

// The priority that the other process gave is taken, as one that this process gave: ConfigureBootTarget and AddTarget
// are refused with it and change nothing, and iSCSIBoot takes the next one, as a process that opened after the other's
// choice does.
TEST(BootPriority, ThatAnotherProcessGaveIsTakenByEveryCallThatGivesOne)
{
    const struct {
        const char* call;
        std::function<Result(const Library&, const char* priority)> give;
    } calls[] = {
        {"ConfigureBootTarget",
         [](const Library& library, const char* priority) {
             return configure(library, target1 + "/Session0", priority);
         }},
        {"AddTarget",
         [](const Library& library, const char* priority) { return add_boot_target(library, fourth_name, priority); }},
    };
    for (const auto& [call, give] : calls) {
        SCOPED_TRACE(call);
        ChosenElsewhere elsewhere;
        const Result refused = give(elsewhere.library, "Primary");
        EXPECT_EQ(refused.status,
                  std::string(call) == "AddTarget" ? KOVA_STATUS_FAILURE : KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS);
        EXPECT_EQ(refused.last_status, KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS);
        EXPECT_EQ(refused.message, "Given Boot target type already exists.");
        EXPECT_EQ(boot_state(elsewhere.host), elsewhere.chosen);
        EXPECT_THAT(firmware_sessions(elsewhere.host), testing::SizeIs(3));
        EXPECT_THAT(elsewhere.library.instances(logical_hba, "Target"), testing::SizeIs(2));

        EXPECT_EQ(give(elsewhere.library, "Secondary"), ok());
        EXPECT_THAT(boot_state(elsewhere.host).marked, testing::SizeIs(2));
    }

    ChosenElsewhere elsewhere;
    ASSERT_EQ(elsewhere.library.set(target1 + "/Session0/iSCSIBoot", "True"), ok());
    EXPECT_EQ(elsewhere.library.get(target1 + "/Session0/BootTargetPriority"), "Secondary");
    const BootState state = boot_state(elsewhere.host);
    EXPECT_THAT(state.marked, ElementsAre(second_name, third_name));
    EXPECT_THAT(state.in_flash, ElementsAre(with_priority(second_name, BootPriority::secondary)));
}

// Two processes that add a Primary boot target at once, the second let in at one call of the first in each round: one
// of them is refused, and one target is Primary and marked.
struct RacedAdd {
    uint32_t calls;
    int first_round;
    int rounds;
    int stride; // between the calls at which the other is let in
};

struct TwoPrimaryAdds : testing::TestWithParam<RacedAdd> {};

// 100 rounds: at each of the first's management calls (it makes 15) and at every fourth of its file calls (it makes
// some 300), in parts that each keep within a test's time. A round past the first's last call lets the other in after.
INSTANTIATE_TEST_SUITE_P(
    , TwoPrimaryAdds,
    testing::Values(RacedAdd{user::management_call, 0, 16, 1}, RacedAdd{user::any_file_call, 0, 28, 4},
                    RacedAdd{user::any_file_call, 28, 28, 4}, RacedAdd{user::any_file_call, 56, 28, 4}),
    [](const testing::TestParamInfo<RacedAdd>& param) {
        return std::string(param.param.calls == user::management_call ? "AtManagementCall" : "AtFileCall") +
               std::to_string(param.param.first_round * param.param.stride);
    });

TEST_P(TwoPrimaryAdds, EndWithOnePrimary)
{
    const auto [calls, first_round, rounds, stride] = GetParam();
    for (int round = first_round; round < first_round + rounds; ++round) {
        const int point = round * stride;
        SCOPED_TRACE(testing::Message() << "the other process comes in at call " << point);
        Host host{board(ChipKind::orvale), {.nic = Access::none}};
        serve_target(host);
        serve_target(host, second_name);
        Library library{host};
        Child other(
            host, [&] { return static_cast<bool>(add_boot_target(library, second_name, "Primary")); }, Reach::socket);
        bool let_in = false;
        Host::user().inject({.calls = calls, .skip = point, .error = 0, .first = [&] {
                                 let_in = true;
                                 other.run_until_it_waits_for(lock_path);
                             }});
        const Result here = add_boot_target(library, disk_name, "Primary");
        Host::user().clear_faults();
        const bool there = other.wait() == 0;
        EXPECT_NE(static_cast<bool>(here), there) << (let_in ? "" : "let in after the change");

        const BootState state = boot_state(host);
        const char* const winner = here ? disk_name : second_name;
        EXPECT_THAT(state.marked, ElementsAre(winner));
        EXPECT_THAT(state.in_flash, ElementsAre(with_priority(winner, BootPriority::primary)));
    }
}

// A session that another process logged out or deleted is no boot target of the count: ConfigureBootTarget gives
// another session the place, and the views after a start and after a reboot agree.
TEST(BootNumber, IsCountedFromTheFirmwaresSessionsBeforeTheMarkIsSet)
{
    for (const char* gone : {"Logout", "DeleteTarget"}) {
        SCOPED_TRACE(gone);
        Host host{board(ChipKind::orvale), {.nic = Access::none}};
        serve_target(host);
        serve_target(host, second_name);
        Library library{host};
        ASSERT_EQ(add_boot_target(library, disk_name, "Secondary"), ok());
        ASSERT_EQ(add_target(library, second_name), ok());
        ASSERT_EQ(library.get(target0 + "/Session0/iSCSIBoot"), "True");
        Child other(
            host,
            [&] {
                return static_cast<bool>(gone == std::string("Logout")
                                             ? library.run(target0 + "/Logout")
                                             : library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}));
            },
            Reach::socket);
        ASSERT_EQ(other.wait(), 0);

        EXPECT_EQ(configure(library, target1 + "/Session0", "Primary"), ok());
        const BootState expected{{second_name}, {with_priority(second_name, BootPriority::primary)}};
        EXPECT_EQ(boot_state(host), expected);
        const auto number = [&] {
            const sim::Bytes& flash = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
            for (size_t at = header_size; at + 3 <= flash.size(); at += 3 + sim::record_at<uint16_t>(flash, at + 1))
                if (flash[at] == tlv_boot_target)
                    return static_cast<int>(sim::record_at<ISCSI_TGT_BOOT_TLV>(flash, at).target_num);
            return -1;
        };
        EXPECT_EQ(number(), 1);

        for (const bool rebooted : {false, true}) {
            SCOPED_TRACE(rebooted ? "after a reboot" : "after a start");
            if (rebooted)
                host.reboot();
            library.restart();
            const std::string session = session_of(library, second_name);
            EXPECT_EQ(library.get(session + "/iSCSIBoot"), "True");
            EXPECT_EQ(library.get(session + "/BootTargetPriority"), "Primary");
            EXPECT_EQ(boot_state(host), expected);
        }
    }
}

} // namespace

// The main scenarios, with their n-th allocation, firmware command or file call failing, for every n.
#include "sim/firmware/flash.h"
#include "sim/firmware/objects.h"
#include "sim/firmware/profiles.h"
#include "sim/firmware_image.h"
#include "tests/support/iscsi.h"

#include <gmock/gmock.h>

namespace {

enum class Failing { allocation, command, file_call };

// A long sweep is dealt out to several tests, which run side by side: each takes every `shares`-th n.
struct Plan {
    Failing failing;
    ChipKind chip = ChipKind::orvale;
    int shares = 1;
    int share = 0;
};

// The commands differ from chip to chip, so they are swept on each. The allocations and the file calls are many, and
// are dealt out.
std::vector<Plan> plans(int shares, std::span<const ChipKind> chips = sim::every_chip)
{
    std::vector<Plan> all;
    for (const Failing failing : {Failing::file_call, Failing::allocation})
        for (int share = 0; share < shares; ++share)
            all.push_back({failing, ChipKind::orvale, shares, share});
    for (const ChipKind chip : chips)
        all.push_back({Failing::command, chip});
    return all;
}

std::string name_of(const testing::TestParamInfo<Plan>& info)
{
    const Plan& plan = info.param;
    if (plan.failing == Failing::command)
        return "command_" + std::string(sim::name_of(plan.chip));
    const std::string failing = plan.failing == Failing::file_call ? "file_call" : "allocation";
    return plan.shares == 1 ? failing : failing + "_" + std::to_string(plan.share);
}

// Fails one call, after letting `skip` pass, for as long as it lives.
class Fault {
public:
    Fault(Host& host, Failing failing, int skip) : firmware_(host.firmware())
    {
        if (failing == Failing::command)
            firmware_.inject({.skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
        else
            Host::user().inject(
                {.calls = failing == Failing::allocation ? user::allocation : user::any_file_call, .skip = skip});
    }
    Fault(const Fault&) = delete;
    ~Fault()
    {
        firmware_.clear_faults();
        Host::user().clear_faults();
    }

    bool struck() const { return firmware_.faults_struck() + Host::user().faults_struck() != 0; }

private:
    sim::Firmware& firmware_;
};

const std::string records_folder = "/scratch/config/NVQ/kova/";
constexpr char pending_profile[] = "config_prof.txt";

// The content of each record file by its name.
using Stored = std::map<std::string, std::string>;

Stored stored_on(const Host& host)
{
    Stored stored;
    for (const char* name : {"intr_logopts.txt", "savestp.txt", "savetgt.txt", pending_profile})
        stored[name] = host.files.read(records_folder + name);
    return stored;
}

struct Step {
    std::string path;
    Parameters parameters;
    std::optional<std::string> value; // makes it the write of a property
    bool takes_what_it_can = false;   // it reports success though it had to leave something out

    Result take(const Library& library) const
    {
        return value ? library.set(path, *value) : library.run(path, parameters);
    }
};

struct Scenario {
    sim::Board board;
    std::function<void(Host&)> prepare;
    std::vector<Step> steps;
    bool starts_over = false; // the next attempt begins with the first step, not with the one that failed
    std::function<void(Host&, Library&)> check_outcome;
};

// One run of a scenario on a host of its own, which looks for leaks when it goes.
struct Trial {
    explicit Trial(const Scenario& played) : scenario(played), host(played.board), library(prepared(host)) {}

    Host& prepared(Host& fresh) const
    {
        fresh.firmware().set_recording(false);
        scenario.prepare(fresh);
        return fresh;
    }

    void take_steps(size_t first, size_t end) const
    {
        for (size_t step = first; step < end; ++step) {
            const Result result = scenario.steps[step].take(library);
            ASSERT_TRUE(result) << scenario.steps[step].path << ": " << result;
        }
    }

    const Scenario& scenario;
    Host host;
    Library library;
};

// What the record files hold before each step and after the last, when nothing fails.
std::vector<Stored> history_of(const Scenario& scenario)
{
    Trial trial(scenario);
    std::vector<Stored> history{stored_on(trial.host)};
    for (size_t step = 0; step < scenario.steps.size(); ++step) {
        trial.take_steps(step, step + 1);
        history.push_back(stored_on(trial.host));
    }
    scenario.check_outcome(trial.host, trial.library);
    return history;
}

// The pending profile only mirrors the firmware. A rebuild that fails drops it whole, and a refused save drops the
// edits.
void expect_old_or_new(const Stored& stored, const std::vector<Stored>& history, size_t step)
{
    for (const auto& [name, content] : stored) {
        std::vector<std::string> allowed{history[step].at(name), history[step + 1].at(name)};
        if (name == pending_profile)
            allowed.insert(allowed.end(), {"", history[0].at(name)});
        EXPECT_THAT(allowed, testing::Contains(content)) << name;
    }
}

// Whether the fault struck. A step that reports success in spite of it must have done its work, so it is not repeated.
bool survives(const Scenario& scenario, const std::vector<Stored>& history, size_t step, Failing failing, int skip)
{
    const Step& struck = scenario.steps[step];
    Trial trial(scenario);
    trial.take_steps(0, step);

    Result result;
    {
        const Fault fault(trial.host, failing, skip);
        result = struck.take(trial.library);
        if (!fault.struck())
            return false;
    }
    SCOPED_TRACE(struck.path + " with fault " + std::to_string(skip) + " gave " + testing::PrintToString(result));
    expect_old_or_new(stored_on(trial.host), history, step);

    const bool repeated = !result || struck.takes_what_it_can;
    const size_t retry_from = scenario.starts_over ? 0 : step;
    trial.take_steps(repeated ? retry_from : step + 1, scenario.steps.size());
    if (repeated) {
        EXPECT_EQ(stored_on(trial.host), history.back());
    }
    scenario.check_outcome(trial.host, trial.library);
    return true;
}

void sweep(const Scenario& scenario, const Plan& plan)
{
    const std::vector<Stored> history = history_of(scenario);
    int struck = 0;
    for (size_t step = 0; step < scenario.steps.size(); ++step)
        for (int skip = plan.share;
             !testing::Test::HasFailure() && survives(scenario, history, step, plan.failing, skip); skip += plan.shares)
            ++struck;
    EXPECT_GT(struck, 0);
}

sim::Board one_port(ChipKind chip)
{
    return board(chip).with_ports(1);
}

// A discovery session does not count: it stays when its logout is what fails.
auto open_sessions(Host& host)
{
    return std::ranges::count_if(firmware_sessions(host, host.firmware().board().functions.back().number),
                                 [](const sim::Session& session) { return session.login && !session.is_discovery(); });
}

Scenario discovery_and_login(const sim::Board& board)
{
    static const sim::Credentials chap{"array", "hidden-of-array"};
    return {
        .board = board,
        .prepare = [](Host& host) { serve_target(host, disk_name, disk_address, 1).demands.chap = chap; },
        .steps = {{logical_hba + "/InitiatorLoginOptions/Authentication/ConfigureCHAP",
                   {{"AuthenticationMethod", "One-Way CHAP"},
                    {"TargetCHAPName", chap.name},
                    {"TargetSecret", chap.secret},
                    {"CHAPParam", "Required"}}},
                  {logical_hba + "/Discovery/AddSendTargetPortal",
                   {{"IPAddress", disk_address}, {"PortNumber", "3260"}}},
                  {.path = logical_hba + "/Discovery/SendTargetPortal0/DiscoverTargets", .takes_what_it_can = true},
                  {target0 + "/Login"}},
        .check_outcome =
            [](Host& host, Library& library) {
                EXPECT_EQ(open_sessions(host), 1);
                EXPECT_EQ(library.instances(logical_hba, "Target").size(), 1);
                library.refresh(target0);
                EXPECT_EQ(library.instances(target0, "Session").size(), 1);
                EXPECT_TRUE(library.run(target0 + "/ReScanLUNS"));
                EXPECT_EQ(library.instances(target0, "LUN").size(), 1);
            },
    };
}

using StartSweep = testing::TestWithParam<Plan>;
INSTANTIATE_TEST_SUITE_P(, StartSweep, testing::ValuesIn(plans(4)), name_of);

TEST_P(StartSweep, LosesNoRecordAndTheNextStartFindsEverything)
{
    const Plan& plan = GetParam();
    const Scenario earlier = discovery_and_login(one_port(plan.chip));
    Host host{earlier.board};
    host.firmware().set_recording(false);
    earlier.prepare(host);
    for (const Library library{host}; const Step& step : earlier.steps)
        ASSERT_TRUE(step.take(library));

    // The library's count of live allocations measures the model.
    const auto start = [&] {
        const Library library{host};
        EXPECT_TRUE(library.has(target0 + "/Session0/Connection0"));
        return kova_counter;
    };
    const int whole_model = start();
    const Stored before = stored_on(host);

    int skip = plan.share;
    for (bool struck = true; struck && !HasFailure(); skip += plan.shares) {
        SCOPED_TRACE(skip);
        {
            const Fault fault(host, plan.failing, skip);
            if (KOVA_init() == KOVA_STATUS_SUCCESS)
                KOVA_exit();
            struck = fault.struck();
        }
        EXPECT_EQ(Host::user().allocations, 0);

        // Every start drops the pending profile and writes it anew from what it could read.
        Stored after = stored_on(host);
        after[pending_profile] = before.at(pending_profile);
        EXPECT_EQ(after, before);

        EXPECT_EQ(start(), whole_model);
        EXPECT_EQ(stored_on(host), before);
        EXPECT_EQ(open_sessions(host), 1);
    }
    EXPECT_GT(skip, plan.share + plan.shares);
}

using LoginSweep = testing::TestWithParam<Plan>;
INSTANTIATE_TEST_SUITE_P(, LoginSweep, testing::ValuesIn(plans(4)), name_of);

TEST_P(LoginSweep, EndsWithOneSession)
{
    sweep(discovery_and_login(one_port(GetParam().chip).iscsi_only()), GetParam());
}

constexpr ChipKind chips_with_profiles[] = {ChipKind::orvale};
using ProfileSweep = testing::TestWithParam<Plan>;
INSTANTIATE_TEST_SUITE_P(, ProfileSweep, testing::ValuesIn(plans(3, chips_with_profiles)), name_of);

TEST_P(ProfileSweep, EndsWithTheEditSaved)
{
    const std::string management = "Tidewell0/ProfileManagement/";
    const std::string protocol = management + "ConfiguredProfile/Port0/Function1/Protocol";
    sweep({.board = one_port(GetParam().chip),
           .prepare = [](Host&) {},
           .steps = {{.path = management + "SetProfileId",
                      .parameters = {{"ProfileId", "16"}},
                      .takes_what_it_can = true},
                     {.path = protocol, .value = "FCoE"},
                     {management + "SaveProfile"}},
           .starts_over = true,
           .check_outcome =
               [&](Host& host, Library& library) {
                   EXPECT_TRUE(host.firmware().topic<sim::Profiles>().reset_needed());
                   library.restart();
                   EXPECT_EQ(library.get(protocol), "FCoE");
               }},
          GetParam());
}

// Tidewell 2 always writes all of its large regions, with the same commands as Tidewell 3.
constexpr ChipKind updated_chips[] = {ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale};
using UpdateSweep = testing::TestWithParam<Plan>;
INSTANTIATE_TEST_SUITE_P(, UpdateSweep, testing::ValuesIn(plans(1, updated_chips)), name_of);

TEST_P(UpdateSweep, EndsWithTheImageInFlash)
{
    const ChipKind chip = GetParam().chip;
    const std::string path = "/tmp/update.ufi";

    // Two of the smaller regions are enough to fail within one and between them.
    sim::FirmwareImage image{chip, "12.0.1200.7"};
    std::erase_if(image.regions, [](const sim::ImageRegion& region) {
        return region.component != sim::Component::iscsi_bios && region.component != sim::Component::pxe_bios;
    });
    const sim::Bytes file = image.bytes();

    sweep({.board = one_port(chip).iscsi_only(),
           .prepare =
               [&](Host& host) {
                   host.files.write(path, {reinterpret_cast<const char*>(file.data()), file.size()});
               },
           .steps = {{"Tidewell0/UpgradeFlashROM", {{"UFIFileName", path}}}},
           .check_outcome =
               [&](Host& host, Library&) {
                   if (chip == ChipKind::korrin) {
                       EXPECT_TRUE(host.firmware().topic<sim::Objects>().contents["/prg"] == file);
                   }
                   for (const sim::ImageRegion& region : image.regions) {
                       const sim::Bytes flashed = host.firmware().topic<sim::Flash>().read(region.offset, region.size);
                       EXPECT_EQ(memcmp(flashed.data(), &file[image.header_size() + region.offset], region.size), 0);
                   }
               }},
          GetParam());
}

} // namespace

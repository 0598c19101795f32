// The host that a test runs on: `Host host{board(ChipKind::orvale)};`.
//
// It has its drivers running, its own file tree and a virtual clock, and this process's user-space calls reach it
// directly. When it goes, the test fails if the driver or the library still holds anything.
#pragma once

#include "platform/user/environment.h"
#include "sim/drivers/legacy_nic_driver.h"
#include "sim/host.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

using sim::board;

// How user space can reach a driver.
enum class Access { management, legacy_device, none };

struct HostOptions {
    Access nic = Access::management; // with `none`, a test loads nrvnet itself, if at all
    Access iscsi = Access::management;
    kernel::ModuleParameters parameters;
};

class Host : public sim::Host {
public:
    explicit Host(const std::vector<sim::Board>& boards, const HostOptions& options = {});
    explicit Host(const sim::Board& board, const HostOptions& options = {}) : Host(std::vector{board}, options) {}
    ~Host();

    // Faults in the library's allocations, file calls and management calls are injected here.
    static user::Environment& user() { return user::environment(); }

    // The library's log. Its level is read from the configuration file when the library opens.
    std::string library_log() const;
    void set_library_log_level(int level) const;

    FileTree files;
    sim::LegacyNicDriver legacy_nic_driver;

private:
    void connect_user_space();
    void offer_legacy_iscsi_devices();
    void offer_legacy_nic_device();
};

// Where the hypervisor keeps /scratch: a folder on a datastore, to which /scratch is a link, as /var/log is one into
// it.
inline constexpr char datastore_scratch[] = "/vmfs/volumes/ds1/.locker";

// Lays the host's files out as the hypervisor does: /scratch -> /vmfs/volumes/ds1/.locker, /var/log -> /scratch/log.
void lay_out_as_hypervisor(const FileTree& files);

// The path of the driver module that was built with the tests.
std::string module_path();

// The path of a file of the release build, such as "bin/nrvsim".
std::string release_path(const std::string& file);

// The path of a file of the project, such as "scripts/run32".
std::string source_path(const std::string& file);

// Declares a suite whose tests, written with TEST_P, run once for each of the given chips.
#define SUITE_ON_CHIPS(suite, ...)                                                                                     \
    using suite = testing::TestWithParam<ChipKind>;                                                                    \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::Values(__VA_ARGS__),                                                    \
                             [](const auto& chip) { return std::string(sim::name_of(chip.param)); })

#define SUITE_ON_EVERY_CHIP(suite)                                                                                     \
    SUITE_ON_CHIPS(suite, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale)

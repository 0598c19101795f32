/*
 * Ties a simulated host to the user-space environment that the whole process shares. The
 * constructor lays out the files, points the environment at this host's file tree, clock and
 * drivers, and then opens the chosen ways to the drivers. The destructor shuts the kernel down,
 * checks what is still held and resets the environment. A second host made meanwhile would take
 * the environment over from the first.
 */
#include "tests/support/host.h"

#include "kova-backend/backend/common/refusals.h"

#include <filesystem>

namespace {

// The virtual clock starts on 1 January 2026.
constexpr uint64_t boot_time_us = uint64_t{1'767'225'600} * 1'000'000;

std::string beside_this_program(const std::string& path)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / path).lexically_normal();
}

} // namespace

Host::Host(const std::vector<sim::Board>& boards, const HostOptions& options) : sim::Host(boards)
{
    lay_out_files(files.root());
    connect_user_space();

    if (options.iscsi == Access::management)
        iscsi_driver().offer_interface();
    else if (options.iscsi == Access::legacy_device)
        offer_legacy_iscsi_devices();

    // A host without devices starts no driver. A failed start throws with the kernel's log, so the
    // test does not go on with a dead host.
    if (options.nic == Access::legacy_device)
        offer_legacy_nic_device();
    else if (options.nic == Access::management && !kernel().devices().empty() &&
             start_driver(module_path(), options.parameters) != VMK_OK)
        throw std::runtime_error("the driver did not start:\n" + kernel().log().text());
}

Host::~Host()
{
    // These checks do not stop at the first failure, so each kind of leak is reported and the
    // reset still happens.
    EXPECT_EQ(kernel().shut_down(), "") << "the driver left these behind";
    EXPECT_EQ(user().allocations, 0) << "the library left memory behind";
    EXPECT_EQ(user().management_handles, 0) << "the library left management handles behind";
    EXPECT_EQ(user().open_files(), std::vector<std::string>{}) << "the library left these files open";
    // The environment outlives this host, while the callbacks set by connect_user_space hold
    // `this`.
    user().reset();
}

void Host::connect_user_space()
{
    // The library keeps this for the life of a process, but a new host is a new process.
    vm_flag = false;

    user().reset();
    user().root = files.root();
    user().host_name = "host.example.org";
    user().kernel = [this](const mgmt_link::Call& made) { return call(made); };
    // Wall time is the boot time plus the virtual time: one second after the start it is
    // 1'767'225'601'000'000.
    user().time_us = [this] { return boot_time_us + clock().now().count(); };
    user().monotonic_us = [this] { return static_cast<uint64_t>(clock().now().count()); };
    // Nothing really sleeps: the virtual clock is moved on instead.
    user().sleep_us = [this](uint64_t duration) { clock().advance(kernel::Duration(duration)); };
}

void Host::offer_legacy_iscsi_devices()
{
    // Each function gets a device of its own, numbered from 0. The callback copies `index`,
    // because it is called after the loop has ended.
    for (size_t index = 0; index < iscsi_driver().functions.size(); ++index)
        user().devices[LEGACY_ISCSI_DEVICE_PREFIX + std::to_string(index)] = [this, index](auto request,
                                                                                           void* argument) {
            return iscsi_driver().legacy_request(index, request, argument);
        };
}

void Host::offer_legacy_nic_device()
{
    // One device serves all the adapters, so each of them is claimed before the device is offered.
    for (size_t adapter = 0; adapter < adapter_count(); ++adapter)
        legacy_nic_driver.claim(firmware(adapter));
    user().devices[LEGACY_NIC_DEVICE] = [this](auto request, void* argument) {
        return legacy_nic_driver.request(request, argument);
    };
}

std::string Host::library_log() const
{
    return files.read("/var/log/NVQ/kova/kova2d.log");
}

void Host::set_library_log_level(int level) const
{
    // This replaces the whole file, including settings that a test wrote there earlier.
    files.write("/scratch/config/NVQ/kova/libkova.conf", "KOVALogLevel " + std::to_string(level) + "\n");
}

void lay_out_as_hypervisor(const FileTree& files)
{
    const std::string moved = std::string(datastore_scratch);
    // Creating the log folder also creates the parent that the rename below needs.
    std::filesystem::create_directories(files.root() + moved + "/log");
    if (files.exists("/scratch/config"))
        std::filesystem::rename(files.root() + "/scratch/config", files.root() + moved + "/config");
    else
        std::filesystem::create_directories(files.root() + moved + "/config");
    // The configuration has been moved by now and survives, but what was in /var/log is lost.
    // FileTree does not translate the links' absolute targets, so tests reach the moved files
    // under `datastore_scratch`.
    files.remove("/scratch");
    files.remove("/var/log");
    files.link("/scratch", datastore_scratch);
    files.link("/var/log", "/scratch/log");
}

std::string module_path()
{
    return beside_this_program(NRV_MODULE_PATH);
}

std::string release_path(const std::string& file)
{
    return beside_this_program(NRV_RELEASE_PATH "/" + file);
}

std::string source_path(const std::string& file)
{
    return beside_this_program(NRV_SOURCE_PATH "/" + file);
}

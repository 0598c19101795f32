// A simulated host: the kernel, the adapters in its slots, and the drivers that serve them.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/link/call.h"
#include "sim/drivers/iscsi_driver.h"
#include "sim/firmware/firmware.h"

#include <deque>

namespace sim {

class Chip;

class Host {
public:
    // Plugs the adapters in. A board that names no bus gets the next free one. No driver is loaded yet.
    explicit Host(const std::vector<Board>& boards, kernel::Time time = kernel::Time::simulated);
    Host(const Host&) = delete;
    ~Host();

    kernel::Kernel& kernel() { return kernel_; }
    kernel::Clock& clock() { return kernel_.clock(); }
    IscsiDriver& iscsi_driver() { return iscsi_driver_; }

    size_t adapter_count() const { return firmware_.size(); }
    Firmware& firmware(size_t adapter = 0) { return firmware_.at(adapter); }
    Chip& chip(size_t adapter = 0) { return *chips_.at(adapter); }

    // The NIC functions are counted across all adapters: device n has the uplink vmnic<n>.
    kernel::Device& device(size_t nic = 0) { return *kernel_.devices().at(nic); }
    kernel::Uplink& uplink(size_t nic = 0) { return device(nic).uplink(); }

    // Loads nrvnet and brings every NIC function up, to the start of its I/O. Ends at the first failure.
    vmk_Status start_driver(const std::string& module_path, const kernel::ModuleParameters& parameters = {});
    vmk_Status stop_driver();

    // Stops the driver, lets every firmware take its saved settings, and starts the driver as it was last started.
    vmk_Status reboot();

    // Runs a management call from user space.
    int call(const mgmt_link::Call& call);

    // Creates the folders and files that programs expect of the host, below `root`. Files that exist are kept.
    void lay_out_files(const std::string& root);

private:
    std::string device_configuration();

    kernel::Kernel kernel_;
    std::deque<Firmware> firmware_;
    std::vector<std::unique_ptr<Chip>> chips_;
    IscsiDriver iscsi_driver_{kernel_};
    std::string module_path_;
    kernel::ModuleParameters module_parameters_;
};

} // namespace sim

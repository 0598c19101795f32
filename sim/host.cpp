#include "sim/host.h"

#include "sim/chip/chip.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace sim {
namespace {

constexpr char module_name[] = "nrvnet";
constexpr uint8_t first_bus = 0x0a;

// Makes the folders of a host's path under the root, one at a time. A link on the way is the host's own, such as
// /scratch on a datastore: it names a path of the host, not of this machine, so nothing is made through it. The result
// tells whether the folder is there.
bool make_host_folder(const std::string& root, const std::string& folder)
{
    std::filesystem::path path = root;
    for (const std::filesystem::path& component : std::filesystem::path(folder).relative_path()) {
        path /= component;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
        if (std::filesystem::is_symlink(status))
            return false;
        if (std::filesystem::exists(status))
            continue;
        // Whatever the umask, a host's folder is written by its owner alone, or the library would not take it.
        if (!std::filesystem::create_directory(path, error))
            return false;
        std::filesystem::permissions(path, std::filesystem::perms(0755), error);
    }
    return true;
}

// Only where nothing lies, not even a link that leads nowhere: what a link names is not the host's to make.
void create_file(const std::string& root, const std::string& path, const std::string& content)
{
    if (!make_host_folder(root, std::filesystem::path(path).parent_path()))
        return;
    const int fd = open((root + path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    for (size_t done = 0; done < content.size();) {
        const ssize_t count = write(fd, content.data() + done, content.size() - done);
        if (count <= 0)
            break;
        done += static_cast<size_t>(count);
    }
    close(fd);
}

std::string configuration_line(const Board& board, uint8_t function, const std::string& name)
{
    char line[80];
    std::snprintf(line, sizeof line, "/device/00000:%03d:00.%d/vmkname = \"%s\"\n", board.bus, function, name.c_str());
    return line;
}

} // namespace

Host::Host(const std::vector<Board>& boards, kernel::Time time) : kernel_(time)
{
    for (Board board : boards) {
        if (board.bus == 0)
            board.bus = static_cast<uint8_t>(first_bus + firmware_.size());
        Firmware& firmware = firmware_.emplace_back(std::move(board));
        chips_.push_back(std::make_unique<Chip>(kernel_, firmware));
        iscsi_driver_.claim(firmware);
    }
}

Host::~Host()
{
    kernel_.shut_down();
}

vmk_Status Host::start_driver(const std::string& module_path, const kernel::ModuleParameters& parameters)
{
    module_path_ = module_path;
    module_parameters_ = parameters;
    vmk_Status status = kernel_.load(module_path, parameters);
    for (kernel::Device* device : kernel_.devices())
        if (status == VMK_OK)
            status = device->bring_up();
    clock().run_until_idle();
    return status;
}

vmk_Status Host::stop_driver()
{
    return kernel_.unload(module_name);
}

vmk_Status Host::reboot()
{
    const bool was_loaded = kernel_.is_loaded(module_name);
    if (const vmk_Status status = was_loaded ? stop_driver() : VMK_OK; status != VMK_OK)
        return status;
    for (Firmware& firmware : firmware_)
        firmware.reboot();
    return was_loaded ? start_driver(module_path_, module_parameters_) : VMK_OK;
}

int Host::call(const mgmt_link::Call& call)
{
    const kernel::InterfaceName interface {
        call.name, call.vendor, call.version
    };
    if (!call.callback)
        return kernel_.management().find(interface);

    std::vector<kernel::Management::Parameter> parameters;
    parameters.reserve(call.parameters.size());
    for (const std::span<uint8_t> parameter : call.parameters)
        parameters.push_back(std::as_writable_bytes(parameter));
    return kernel_.management().invoke(interface, *call.callback, parameters);
}

void Host::lay_out_files(const std::string& root)
{
    for (const char* folder : {"/scratch/config", "/tmp", "/var/log", "/var/run"})
        make_host_folder(root, folder);
    create_file(root, "/etc/banner", "ESXi 6.5.0, simulated\n");
    create_file(root, "/etc/issue.net", "ESXi, simulated\n");
    create_file(root, "/etc/vmware/esx.conf", device_configuration());
}

// The lines in which the host remembers the name that it gave each function.
std::string Host::device_configuration()
{
    std::string lines;
    unsigned nics = 0;
    for (const Firmware& firmware : firmware_)
        for (const FunctionPlan& function : firmware.board().functions)
            if (function.protocol == Protocol::nic)
                lines += configuration_line(firmware.board(), function.number, "vmnic" + std::to_string(nics++));
    for (const IscsiDriver::Function& function : iscsi_driver_.functions)
        lines += configuration_line(function.firmware->board(), function.number, function.vmhba);
    return lines;
}

} // namespace sim

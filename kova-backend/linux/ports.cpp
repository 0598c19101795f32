#include "kova-backend/linux/ports.h"

#include "host.h"
#include "kova-backend/linux/columns.h"
#include "kova-backend/linux/management_session.h"
#include "kova/file.h"
#include "kova/log.h"
#include "kova/memory.h"
#include "kova/text.h"
#include "wire/iscsi_management.h"
#include "wire/legacy_devices.h"

#include <algorithm>

constinit kova_global kova_glob{};

namespace {

constexpr int hexadecimal = 16;
constexpr size_t longest_legacy_interface_name = 9;

void close_handles(PortTable& table)
{
    for (os_handle_t& handle : table.os_handles)
        if (handle != NO_OS_HANDLE)
            host_close(std::exchange(handle, NO_OS_HANDLE));
}

void start_enumeration(PortTable& table)
{
    close_handles(table);
    std::ranges::fill(table.driver_type, 0);
}

// A name in a driver's answer ends at its width.
template <size_t Width>
std::string_view name_in(const char (&field)[Width])
{
    return {field, strnlen(field, Width)};
}

// Reads the hexadecimal number before `end` and takes it off the text. With nothing left, the field stays as it is.
template <typename Field>
void take_number(std::string_view& text, char end, Field& field)
{
    if (text.empty())
        return;
    const std::string_view digits = slice(text, 0, text.find(end));
    field = static_cast<Field>(leading_number(digits, hexadecimal));
    text = slice(text, digits.size() + 1);
}

// Fills one row from what a driver's management interface said of a function.
void take_row(const char* caller, PortTable& table, InterfaceName& interface, int row, std::string_view pci_name,
              std::string_view interface_name)
{
    copy_text(table.pci_dev_name[row], pci_name);
    copy_text(interface, interface_name);
    table.driver_type[row] |= PORT_MANAGED;
    LOG_AS(caller, log_debug, "%d:%s,%s", row, interface, table.pci_dev_name[row]);

    std::string_view rest = table.pci_dev_name[row];
    LOG_AS(caller, log_debug, "point = %s", Text<MGMT_PCI_NAME_SIZE>(slice(rest, 0, rest.find(':'))).c_str());
    pci_data& address = table.pci_info[row];
    take_number(rest, ':', address.domain_number);
    take_number(rest, ':', address.bus_number);
    take_number(rest, '.', address.device_number);
    take_number(rest, '\0', address.pf_num);
}

// A driver's count is believed only as far as its answer and our table reach.
int rows_to_take(uint32_t reported, size_t rows_in_answer)
{
    return static_cast<int>(std::min({size_t{reported}, rows_in_answer, size_t{MAX_DRIVER_PORTS}}));
}

int KOVA_enumerate_nrviscsi()
{
    const ManagementSession session(nrviscsiMgmtSig);
    if (!session) {
        LOG_ERROR("Failed to initialize User Init with status = %d", session.open_status());
        return 0;
    }
    nrviscsi_mgmtReq request{};
    nrviscsi_mgmtSbdf answer{};
    if (const int result = session.invoke(NRVISCSI_CB_ENUMERATE_SBDF, &request, &answer); result != 0) {
        LOG_ERROR("Failed to Invoke CallBack with status = %d", result);
        return 0;
    }
    LOG_DEBUG("number of nrviscsi devices = %d", static_cast<int>(answer.numElements));

    const int count = rows_to_take(answer.numElements, std::size(answer.sbdInfo));
    for (int row = 0; row < count; ++row)
        take_row(__func__, kova_glob.iscsi, kova_glob.iscsi.vmhba[row], row, name_in(answer.sbdInfo[row].pciDevName),
                 name_in(answer.sbdInfo[row].vmhbaName));
    return count;
}

int open_legacy_iscsi_devices()
{
    int count = 0;
    for (int index = 0; index < MAX_DRIVER_PORTS; ++index)
        if (File device = File::open(formatted("%s%d", LEGACY_ISCSI_DEVICE_PREFIX, index).c_str(), O_RDWR))
            kova_glob.iscsi.os_handles[count++] = device.release();
    return count;
}

int take_nic_rows(const char* caller, std::span<const nrvnet_mgmtSbdfRow> rows, uint32_t reported)
{
    LOG_AS(caller, log_debug, "number of nrvnet devices = %d", static_cast<int>(reported));
    const int count = rows_to_take(reported, rows.size());
    for (int row = 0; row < count; ++row)
        take_row(caller, kova_glob.nic, kova_glob.nic.ifnames[row], row, name_in(rows[row].pciDeviceName),
                 name_in(rows[row].uplinkName));
    return count;
}

// Asks for the long list, and for the short one from a driver that is too old to have it.
int KOVA_enumerate_nrv_nics()
{
    const ManagementSession session(mgmtSig);
    if (!session) {
        LOG_ERROR("Failed to initialize USer Init with status = %d", session.open_status());
        return 0;
    }
    const auto long_list = Owned<nrvnet_mgmtSbdfV1>::make();
    if (!long_list) {
        LOG_ERROR("Failed to allocate memory");
        return 0;
    }
    nrvnet_mgmtReq request{};
    int result = session.invoke(NRVNET_CB_ENUMERATE_SBDF_V1, &request, long_list.get());
    if (result == 0)
        return take_nic_rows(__func__, long_list->sbdfInfo, long_list->num_elements);
    LOG_ERROR("Failed to Invoke CallBack version1 with status = %d", result);

    nrvnet_mgmtSbdf short_list{};
    result = session.invoke(NRVNET_CB_ENUMERATE_SBDF, &request, &short_list);
    if (result == 0)
        return take_nic_rows(__func__, short_list.sbdfInfo, short_list.num_elements);
    LOG_ERROR("Failed to Invoke CallBack with status = %d", result);
    return 0;
}

int ioctl_get_chipinfo(os_handle_t device, enumerate_chip& chips)
{
    const int result = host_ioctl(device, LEGACY_NIC_ENUMERATE_CHIPS, &chips);
    if (result >= 0)
        return result;
    LOG_ERROR(" ioctl_get_chipinfo failed");
    return KOVA_STATUS_FAILURE;
}

template <typename Row, size_t Capacity>
std::span<const Row> first_rows(const Row (&rows)[Capacity], size_t reported)
{
    return {rows, std::min(reported, Capacity)};
}

int enumerate_tw_nics(os_handle_t device)
{
    enumerate_chip chips{};
    if (const int result = ioctl_get_chipinfo(device, chips); result != 0) {
        LOG_ERROR(" ioctl_get_chipinfo failed with status = %d", result);
        return 0;
    }
    static_assert(std::size(chips.cinfo) * std::size(chip_info{}.pinfo) <= MAX_DRIVER_PORTS);

    int count = 0;
    for (const chip_info& chip : first_rows(chips.cinfo, chips.num_chips))
        for (const pf_info& function : first_rows(chip.pinfo, chip.num_pfs)) {
            pci_data& address = kova_glob.nic.pci_info[count++];
            address.bus_number = chip.bus_number;
            address.device_number = chip.device_number;
            address.pf_num = function.pf_num;
        }
    return count;
}

// The host's configuration names a function in a line such as: /device/000:010:00.1/vmkname = "vmnic3"
std::optional<Text<sizeof(InterfaceName)>> configured_name(const File& configuration, const pci_data& address)
{
    const Value pattern = formatted("%03d:%02d.%d/vmkname", address.bus_number, address.device_number, address.pf_num);
    for (LineReader lines(configuration); lines.next();) {
        if (!contains(lines.line(), pattern))
            continue;
        const auto name = parse_file(slice(lines.line(), lines.line().find('=')), 2, "\"");
        if (!name)
            break;
        return slice(*name, 0, longest_legacy_interface_name);
    }
    return std::nullopt;
}

int KOVA_get_interface_names(int nic_count)
{
    KOVA_g_nic& table = kova_glob.nic;
    memset(table.ifnames, 0, sizeof table.ifnames);
    for (int row = 0; row < nic_count; ++row) {
        const File configuration = File::open(HOST_CONFIGURATION_FILE, O_RDONLY);
        if (!configuration) {
            LOG_ERROR("Failed to open /etc/vmware/esx.conf");
            return 0;
        }
        const pci_data& address = table.pci_info[row];
        if (const auto name = configured_name(configuration, address)) {
            copy_text(table.ifnames[row], *name);
            table.driver_type[row] |= PORT_NAMED_BY_HOST_CONFIGURATION;
            LOG_DEBUG("ifname = %s bus = 0x%x dev = 0x%x fun = 0x%x and i = %d", table.ifnames[row], address.bus_number,
                      address.device_number, address.pf_num, row);
        }
    }
    return nic_count;
}

// The device stays open for the one legacy request that may follow.
int open_legacy_nic_device()
{
    File device = File::open(LEGACY_NIC_DEVICE, O_RDWR);
    if (!device) {
        LOG_PLAIN(log_error, "could not open device node %s\n", LEGACY_NIC_DEVICE);
        return 0;
    }
    const int count = KOVA_get_interface_names(enumerate_tw_nics(device.descriptor()));
    if (count > 0)
        kova_glob.nic.os_handles[0] = device.release();
    return count;
}

} // namespace

int os_get_port_instances()
{
    start_enumeration(kova_glob.iscsi);
    if (const int count = KOVA_enumerate_nrviscsi(); count > 0) {
        LOG_PLAIN(log_error, "valid_nrviscsi_instances = %d\n", count);
        return count;
    }
    const int count = open_legacy_iscsi_devices();
    LOG_DEBUG("valid_hba = %d", count);
    return count;
}

int os_get_nic_port_instances()
{
    start_enumeration(kova_glob.nic);
    if (const int count = KOVA_enumerate_nrv_nics(); count > 0) {
        LOG_PLAIN(log_debug, "valid_nrvnet_instances = %d\n", count);
        return count;
    }
    const int count = open_legacy_nic_device();
    LOG_DEBUG("valid_hba = %d", count);
    return count;
}

void os_put_port_instances()
{
    close_handles(kova_glob.iscsi);
}

void os_put_nic_port_instances()
{
    close_handles(kova_glob.nic);
}

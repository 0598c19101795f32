/*
 * Answers the ioctls of a legacy character device from a list of claimed NIC functions. A request
 * names its function by bus and function number, except for the enumeration, which groups the list
 * by adapter. Driver information comes from the list itself, while PCI configuration is fetched
 * from the function's firmware through a mailbox command. Results go into the caller's record, or
 * for configuration bytes into the buffer that the record points to.
 */
#include "sim/drivers/legacy_nic_driver.h"

#include "wire/controller.h"

#include <cerrno>
#include <utility>

namespace sim {
namespace {

// The device is served inside its caller's process. In a 32-bit one the record holds the whole address. In a wider one
// it holds the low half, and the buffer lies near the record.
uint8_t* caller_buffer(korrin_read_cfg& record)
{
    // The difference of the low halves, read as signed, reaches 2 GiB either way. With the record
    // at 0x7fff00001000 and pci_data 0x00000f00 it is -256, which gives 0x7fff00000f00. In a
    // 32-bit process the same sum yields the plain address.
    const auto distance =
        static_cast<int32_t>(record.pci_data - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&record)));
    return reinterpret_cast<uint8_t*>(&record) + distance;
}

} // namespace

void LegacyNicDriver::claim(Firmware& firmware)
{
    for (const FunctionPlan& function : firmware.board().functions)
        if (function.protocol == Protocol::nic)
            functions.push_back({&firmware, function.number});
}

int LegacyNicDriver::request(unsigned long request, void* argument)
{
    switch (request) {
    case LEGACY_NIC_ENUMERATE_CHIPS:
        return list_chips(*static_cast<enumerate_chip*>(argument));
    case LEGACY_NIC_GET_DRIVER_INFO:
    case LEGACY_NIC_GET_VF_TABLE:
        return describe(*static_cast<tw_char_info*>(argument));
    case LEGACY_NIC_READ_PCI_CONFIG:
        return read_configuration(*static_cast<korrin_read_cfg*>(argument));
    default:
        return ENOTTY;
    }
}

// The result points into the vector and holds only until the list changes.
const LegacyNicDriver::Function* LegacyNicDriver::find(const bus_dev_fn_info& address) const
{
    const auto found = std::ranges::find_if(functions, [&](const Function& function) {
        return function.firmware->board().bus == address.bus_number && function.number == address.pf_num;
    });
    return found == functions.end() ? nullptr : &*found;
}

int LegacyNicDriver::list_chips(enumerate_chip& list) const
{
    list = {};
    const Firmware* previous = nullptr;
    for (const Function& function : functions) {
        // A new chip starts where the firmware changes, so an adapter's functions must stand
        // together, as claim leaves them. Functions of A, A, B give two chips with two and one
        // functions. The first function differs from the null start, so num_chips is at least 1
        // below.
        if (std::exchange(previous, function.firmware) != function.firmware) {
            if (list.num_chips == std::size(list.cinfo))
                break;
            list.cinfo[list.num_chips++].bus_number = function.firmware->board().bus;
        }
        // Functions beyond the room in a chip's table are left out, and the listing goes on.
        if (chip_info& chip = list.cinfo[list.num_chips - 1]; chip.num_pfs < std::size(chip.pinfo))
            chip.pinfo[chip.num_pfs++].pf_num = function.number;
    }
    return 0;
}

int LegacyNicDriver::describe(tw_char_info& record) const
{
    const Function* function = find(record.bdf_info);
    if (!function)
        return ENODEV;
    record.dinfo = function->info;
    return 0;
}

// The driver has no chip to read from here, so it asks the firmware for its view of the same bytes.
int LegacyNicDriver::read_configuration(korrin_read_cfg& record) const
{
    using Params = IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS;
    static constexpr Opcode opcode = op::common::read_pci_config;
    struct {
        IOCTL_REQUEST_HEADER header{
            .opcode = opcode.number, .subsystem = opcode.subsystem, .request_length = sizeof(Params)};
        Params params{};
    } command;
    constexpr size_t space_size = sizeof command.params.response.pci_data;

    const Function* function = find(record.bdf_info);
    if (!function)
        return ENODEV;
    // The sum is made in 64 bits so that a large offset cannot wrap past the check.
    if (uint64_t{record.offset} + record.data_length > space_size)
        return EINVAL;

    // The whole space is requested whatever the caller wants, and the wanted slice is cut out
    // afterwards.
    command.params.request.data_length = space_size;
    const Outcome outcome = function->firmware->execute(function->number, Channel::mailbox,
                                                        {reinterpret_cast<uint8_t*>(&command), sizeof command});
    if (outcome.silent || outcome.status != success)
        return EIO;
    // This relies on the response's data being the last bytes of the parameters.
    const auto space = bytes_of(command.params).last(space_size);
    std::ranges::copy(space.subspan(record.offset, record.data_length), caller_buffer(record));
    return 0;
}

} // namespace sim

// The management pass-through, and the few requests that the driver answers in the firmware's place: the register
// dump of Tidewell and Orvale, and what a tool needs to take that dump from a card in error.
#include "nrvnet/commands/passthrough.h"

#include "nrvnet/commands/command.h"
#include "nrvnet/management/dump_interpreter.h"
#include "nrvnet/text.h"
#include "wire/controller.h"
#include "wire/diagnostics.h"
#include "wire/dump_program.h"
#include "wire/mac.h"
#include "wire/registers.h"

#include <algorithm>
#include <cstring>

namespace {

using nrvnet_dumpProperties = IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS;
using nrvnet_componentProperties = IOCTL_LOWLEVEL_GET_COREDUMP_COMPONENT_PROPERTIES_PARAMS;
using nrvnet_dumpSegment = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS;

constexpr uint32_t FLASH_WRITE_TIMEOUT_MS = 300000;
constexpr uint32_t SEGMENT_PROGRAM_OFFSET = offsetof(nrvnet_dumpSegment, request.bytecode);
constexpr uint32_t SEGMENT_DATA_OFFSET = offsetof(nrvnet_dumpSegment, response.data);
constexpr uint8_t STATUS_NO_MEMORY = 0xFF;

// A command in the caller's buffer. The response overwrites the header, so the request's side of it is kept here.
struct nrvnet_toolCommand {
    explicit nrvnet_toolCommand(nrvnet_mgmtPassthrough& buffer)
        : header(*reinterpret_cast<IOCTL_HEADER*>(buffer.buf)),
          payload(buffer.buf + sizeof(IOCTL_HEADER)),
          opcode(opcode_of(header.request)),
          length(header.request.request_length)
    {
    }

    template <typename Params>
    Params& as() const
    {
        return *reinterpret_cast<Params*>(payload);
    }

    // Makes the header that of a successful response. Returns the pass-through's result for it.
    int answer(uint32_t size) const
    {
        header.response.status = FW_STATUS_SUCCESS;
        // Both bytes: the upper one still holds a byte of the request's timeout, which a tool would take for a reason.
        header.response.additional_status = FW_DETAIL_NONE;
        header.response.response_length = size;
        header.response.actual_response_length = size;
        return 0;
    }

    IOCTL_HEADER& header;
    uint8_t* const payload;
    const Opcode opcode;
    const uint32_t length; // of the payload
};

// The result of a request that the driver has answered or refused; none for one that is the firmware's.
using nrvnet_localResult = std::optional<int>;

void nrvnet_describeChip(nrvnet_adapter& adapter, nrvnet_dumpProperties& properties, uint8_t chipState)
{
    properties.response.chip_state = chipState;
    // Korrin has no window on its configuration space.
    const auto read = [&](uint16_t offset) {
        uint32_t value = 0;
        if (adapter.cfgBar)
            value = adapter.cfgBar.read32(offset);
        else
            vmk_PCIReadConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_32, offset, &value);
        return value;
    };
    const uint32_t interface = read(pci_config::vhi_interface);
    properties.response.vhi_intf = interface;
    if ((interface & pci_config::vhi_interface_has_asic_id) == pci_config::vhi_interface_has_asic_id)
        properties.response.vhi_asic_id = read(pci_config::asic_id);
}

int nrvnet_answerPropertiesInError(nrvnet_adapter& adapter, const nrvnet_toolCommand& command)
{
    auto& properties = command.as<nrvnet_dumpProperties>();
    properties.response = {.low_version = 0, .high_version = 1, .max_components = dump_component_count};
    nrvnet_describeChip(adapter, properties, chip_state_dead);
    return command.answer(sizeof properties);
}

// Runs the program that the request carries. Its bytes take the request's place.
int nrvnet_getCoredumpSegment(nrvnet_adapter& adapter, const nrvnet_toolCommand& command)
{
    auto& segment = command.as<nrvnet_dumpSegment>();
    const uint32_t words = segment.request.bytecode_length;
    if (words < cdbc::first_variable || words > (command.length - SEGMENT_PROGRAM_OFFSET) / sizeof(uint32_t))
        return -VMK_BAD_PARAM;
    const auto image = nrvnet_heapAlloc<uint32_t[]>(words);
    if (!image) {
        NRVNET_ERR(adapter, "Error allocating memory");
        command.header.response.status = STATUS_NO_MEMORY;
        return 0;
    }
    std::memcpy(image.get(), command.payload + SEGMENT_PROGRAM_OFFSET, words * sizeof(uint32_t));

    const nrvnet_dumpRequest request{
        .offset = segment.request.offset,
        .instance = segment.request.instance,
        .length = segment.request.length,
        .data = {command.payload + SEGMENT_DATA_OFFSET, command.length - SEGMENT_DATA_OFFSET},
    };
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3,
                 "coredump bytecode: length = 0x%x, segment = 0x%x, offset = 0x%x, instance = 0x%x", request.length,
                 segment.request.segment_id, request.offset, request.instance);
    uint32_t result = nrvnet_cdbc_get_dump(adapter, request, {image.get(), words});

    // The program can set the cursor to anything.
    const uint32_t cursor = image[cdbc::cursor];
    uint32_t length = cursor - request.offset;
    if (cursor < request.offset || length > request.data.size()) {
        length = 0;
        result = cdbc::result_aborted;
    }
    if (result != 0)
        NRVNET_ERR(adapter, "nrvnet_cdbc_get_dump err, status = 0x%x", result);
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "offset_final = 0x%x, dump_len = 0x%x", cursor, length);
    segment.response.segment_status = result;
    segment.response.length = length;
    return command.answer(SEGMENT_DATA_OFFSET + length);
}

nrvnet_localResult nrvnet_answerSegment(nrvnet_adapter& adapter, const nrvnet_toolCommand& command)
{
    if (command.length < SEGMENT_PROGRAM_OFFSET)
        return -VMK_BAD_PARAM;
    const auto& request = command.as<nrvnet_dumpSegment>().request;
    if (request.component_id == dump_component_driver)
        return command.answer(SEGMENT_DATA_OFFSET + 1);
    if (request.component_id == dump_component_registers)
        return request.length == 0 ? 0 : nrvnet_getCoredumpSegment(adapter, command);
    return std::nullopt;
}

nrvnet_localResult nrvnet_answerComponent(const nrvnet_toolCommand& command)
{
    if (command.length < sizeof(nrvnet_componentProperties))
        return -VMK_BAD_PARAM;
    auto& component = command.as<nrvnet_componentProperties>();
    if (component.request.component_id != dump_component_driver)
        return std::nullopt;
    component.response = {.num_segments = 0, .component_status = dump_component_unavailable};
    return command.answer(sizeof component);
}

int nrvnet_answerInError(nrvnet_adapter& adapter, const nrvnet_toolCommand& command)
{
    if (command.opcode == op::low_level::get_coredump_properties && !adapter.chip.isKorrin())
        return nrvnet_answerPropertiesInError(adapter, command);

    auto& query = command.as<NTWK_MAC_QUERY_PARAMS>();
    if (command.opcode != op::common::query_mac)
        return -VMK_FAILURE;
    if (command.length < sizeof query.response.mac)
        return -VMK_BAD_PARAM;
    if (query.request.type != mac_type_network || query.request.permanent != 1)
        return -VMK_FAILURE;
    query.response.mac.SizeOfStructure = sizeof(nrvnet_mac);
    std::ranges::copy(adapter.uplink.sharedData.hwMacAddr, query.response.mac.MACAddress);
    return command.answer(sizeof query.response.mac);
}

nrvnet_localResult nrvnet_answerLocally(nrvnet_adapter& adapter, const nrvnet_toolCommand& command)
{
    // Whoever answers it, the driver writes into the properties.
    if (command.opcode == op::low_level::get_coredump_properties && command.length < sizeof(nrvnet_dumpProperties))
        return -VMK_BAD_PARAM;

    nrvnet_localResult result;
    if (!adapter.chip.isKorrin() && command.opcode == op::low_level::get_coredump_component_properties)
        result = nrvnet_answerComponent(command);
    else if (!adapter.chip.isKorrin() && command.opcode == op::low_level::get_coredump_segment)
        result = nrvnet_answerSegment(adapter, command);
    if (!result && adapter.inError())
        result = nrvnet_answerInError(adapter, command);
    return result;
}

// A properties query may itself be what shows the card to be in error. The tool then still gets an answer.
void nrvnet_completeProperties(nrvnet_adapter& adapter, const nrvnet_toolCommand& command, int result)
{
    const IOCTL_RESPONSE_HEADER& response = command.header.response;
    if (result == 0)
        nrvnet_describeChip(adapter, command.as<nrvnet_dumpProperties>(), chip_state_alive);
    else if (adapter.inError())
        nrvnet_answerPropertiesInError(adapter, command);
    else if (response.status != FW_STATUS_NOT_SUPPORTED)
        NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 0, "Pass through commmand failed. opcode %d, status 0x%x",
                     response.opcode, response.status);
}

// Only the driver knows where the function sits on the bus, and its own version.
void nrvnet_completeAttributes(nrvnet_adapter& adapter, const nrvnet_toolCommand& command)
{
    if (command.length <= offsetof(MGMT_CONTROLLER_ATTRIBUTES, pci_device_number))
        return;
    auto& attributes = command.as<MGMT_CONTROLLER_ATTRIBUTES>();
    attributes.pci_bus_number = adapter.pciAddr.bus;
    attributes.pci_device_number = adapter.pciAddr.dev;
    nrvnet_copyText(attributes.hba_attribs.driver_version_string, NRVNET_DRIVER_VERSION);
}

} // namespace

int nrvnet_cmdPassthrough(nrvnet_adapter& adapter, nrvnet_mgmtPassthrough& buffer)
{
    const nrvnet_toolCommand command{buffer};
    if (command.length > sizeof buffer - sizeof(IOCTL_HEADER))
        return -VMK_BAD_PARAM;
    if (const nrvnet_localResult result = nrvnet_answerLocally(adapter, command))
        return *result;

    const bool writesFlash = adapter.chip.isKorrin() && command.opcode == op::common::write_object;
    if (writesFlash && adapter.state.has(NRVNET_STATE_REINIT))
        return -VMK_BUSY;

    const uint32_t size = sizeof(IOCTL_HEADER) + command.length;
    nrvnet_sender sender{adapter, size, nrvnet_commandBuffer(adapter, size)};
    if (!sender.buffer)
        return -VMK_NO_MEMORY;
    std::memcpy(sender.bytes(), buffer.buf, size);
    sender.quiet = true;
    const int result = sender.sleep("Passthrough", writesFlash ? FLASH_WRITE_TIMEOUT_MS : NRVNET_COMMAND_TIMEOUT_MS);
    if (!sender.posted)
        return result;
    std::memcpy(buffer.buf, sender.bytes(), size);

    if (command.opcode == op::low_level::get_coredump_properties)
        nrvnet_completeProperties(adapter, command, result);
    // Tools send this opcode in more than one subsystem.
    if (command.opcode.number == op::common::get_controller_attributes.number)
        nrvnet_completeAttributes(adapter, command);
    return result;
}

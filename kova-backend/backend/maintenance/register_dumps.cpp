// The dumps that a client gets as the message of the last status: a transceiver's page, and PCI configuration space.
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/diagnostics.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/ports.h"
#include "kova-backend/linux/driver_queries.h"

namespace {

constexpr Reason no_transceiver_dump{KOVA_STATUS_DUMPDATA_NOT_SUPPORTED,
                                     "DumpTransceiverData is not supported on this model of Tidewell controller."};
constexpr Reason cannot_dump_transceiver{KOVA_STATUS_DUMP_DATA,
                                         "Failed to dump transceiver data. Application internal error occurred. "
                                         "Please check kova2d.log file for more information."};

constexpr size_t words_per_line = 16;

using DumpText = Text<KOVA_MESSAGE_SIZE>;

enum class Source { firmware, nic_driver };

KOVA_status_t dump_config_space(node* command, ConstParams params, Source source)
{
    enum { slot_offset, slot_count };
    const Arguments arguments(command, params);
    const std::optional<uint32_t> offset = arguments.number(slot_offset, 0, any_base);
    const std::optional<uint32_t> count = arguments.number(slot_count, 0, any_base);
    if (!offset || !count)
        return KOVA_STATUS_FAILURE;

    DumpText text;
    if (source == Source::nic_driver) {
        if (KOVA_get_korrin_pci_data(get_port_number(command), *offset, *count, text.buffer()) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    } else {
        // The firmware answers with the space from its start, whatever the offset.
        IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS space{.request = {.offset = *offset, .data_length = *count}};
        if (ioctl_read_pci_conf(function_address(command), space) != KOVA_STATUS_SUCCESS)
            return fail(cannot_read_config_space);
        const ByteView bytes = clip(raw_bytes(space), offsetof(decltype(space.response), pci_data));
        format_config_bytes(clip(bytes, *offset, *count), text.buffer());
    }
    return succeed_with(KOVA_STATUS_DUMP_PCI_DATA, "%s", text.c_str());
}

} // namespace

KOVA_status_t do_DumpTransceiverData(node* port, node* command, Params params)
{
    enum { slot_wire_address };
    const bool identity = Arguments(command, params).is(slot_wire_address, "A0");
    const Address to = port_address(port);
    KOVA_IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS page{
        .request = {.page_num = identity ? transceiver_page_identity : transceiver_page_diagnostics,
                    .port_num = to.phba_port}};
    const KOVA_status_t status = ioctl_korrin_read_trans_recv(to, page);
    if (status != KOVA_STATUS_SUCCESS)
        return fail(status == KOVA_STATUS_NOT_SUPPORTED ? no_transceiver_dump : cannot_dump_transceiver);

    DumpText text;
    for (size_t word = 0; word < std::extent_v<decltype(page.response.page_data)>; ++word)
        text.append_format("%s%08x ", word > 0 && word % words_per_line == 0 ? "\n" : "",
                           page.response.page_data[word]);
    return succeed_with(KOVA_STATUS_DUMP_TRANS_RECV_DATA, "%s", text.c_str());
}

KOVA_status_t do_DumpiSCSIPCIConfigRegion(node*, node* command, Params params)
{
    return dump_config_space(command, params, Source::firmware);
}

KOVA_status_t do_DumpNICPCIConfigRegion(node* group, node* command, Params params)
{
    const ChipType chip = get_tw_type(group);
    if (chip == chip_undetermined) {
        LOG_ERROR(" Failed to get the tw_type");
        return KOVA_STATUS_FAILURE;
    }
    return dump_config_space(command, params, chip == chip_korrin ? Source::nic_driver : Source::firmware);
}

#include "kova-backend/backend/maintenance/loopback.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/attributes.h"
#include "kova-backend/backend/maintenance/test_results.h"
#include "kova-backend/hm_data/handlers/diagnostics.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/diagnostics.h"

namespace {

constexpr Reason no_loopback{KOVA_STATUS_LOOPBACK_NOT_SUPPORTED, "Loopback test is not supported on specific adapter"};
constexpr Reason no_phy_loopback{KOVA_STATUS_PHYLOOPBACK_NOT_SUPPORTED,
                                 "PhyLoopBack is not supported on this controller."};
constexpr Reason invalid_source{KOVA_STATUS_INVALID_VALUE, "SourcePortNumber: Invalid Value."};
constexpr Reason invalid_destination{KOVA_STATUS_INVALID_VALUE, "DestinationPortNumber: Invalid Value."};
constexpr Reason no_source{KOVA_STATUS_NO_PORT_FOUND, "There is no PhysicalHBA for the given SourcePortNumber."};
constexpr Reason no_destination_to_enter{KOVA_STATUS_NO_PORT_FOUND,
                                         "There is no PhysicalHBA for the given DestinationPortNumber."};
constexpr Reason no_destination{KOVA_STATUS_NO_PORT_FOUND,
                                "There is no PhysicalHBA for thie given DestinationPortNumber."};
constexpr Reason no_source_group{KOVA_STATUS_NO_PHBA_FOUND,
                                 "Failed to get PhysicalHBA for the given SourcePortNumber."};
constexpr Reason ports_must_be_equal{KOVA_STATUS_PORT_NOT_SAME,
                                     "Source port number and destination port number should be same for MAC "
                                     "loopback, PHY loopback and one port loopback."};
constexpr Reason ports_must_differ{
    KOVA_STATUS_PORT_SAME, "Source port number and destination port number should be different for two port loopback."};
constexpr Reason already_set{KOVA_STATUS_MODE_ALREADY_SET, "The specified LoopBack mode is already set."};
constexpr Reason none_set{KOVA_STATUS_NO_LOOPBACK_SET, "No LoopBack Mode is set on this port."};
constexpr Reason cannot_get_mode{KOVA_STATUS_GET_LOOPBACK_FAILED,
                                 "Failed to get LoopBack Mode. Please check kova2d.log file for more information."};
constexpr Reason cannot_enter{KOVA_STATUS_ENTER_LOOPBACK_FAILED,
                              "Enter LoopBack Mode failed. Please check kova2d.log file for more information."};
constexpr Reason cannot_exit{KOVA_STATUS_EXIT_LOOPBACK_FAILED,
                             "Exit LoopBack Mode failed. Please check kova2d.log file for more information."};
constexpr Reason too_long_for_mac{KOVA_STATUS_MAC_MAX_BYTECOUNT,
                                  "Maximum ByteCount supported for MACLoopBack is 4056."};
constexpr Reason cannot_run_test{KOVA_STATUS_LOOP_BACK_TEST,
                                 "Failed to perform loop back test. Application internal error occurred. Please check "
                                 "kova2d.log file for more information."};

// The statuses of the test command that have a message of their own.
constexpr Reason test_refusals[] = {
    {KOVA_STATUS_LOOPBACK_MODE_NOT_SET, "This loopback mode is not set. Please set loopback mode using "
                                        "EnterLoopBackMode command before running this test."},
    {KOVA_STATUS_LOOPBACK_MODE_NO_MODULE, "Loopback test failed because module is not inserted for loopback test."},
};

struct TestFailure {
    LoopbackTestStatus status;
    Reason reason;
};

constexpr TestFailure test_failures[] = {
    {loopback_transmit_error,
     {KOVA_STATUS_LOOPBACK_TRANSMIT_FAILURE,
      "Failed to perform loop back test. An error occurred in the transmit path of the loopback test."}},
    {loopback_receive_error,
     {KOVA_STATUS_LOOPBACK_RECEIVE_FAILURE,
      "Failed to perform loop back test. An error occurred in the receive path of the loopback test."}},
    {loopback_data_mismatch,
     {KOVA_STATUS_LOOPBACK_DATA_MISMATCH,
      "Failed to perform loop back test. Data integrity failure in the transmitted vs received packet."}},
    {loopback_timed_out,
     {KOVA_STATUS_LOOPBACK_TIMEOUT, "Failed to perform loop back test. Timed out on loopback test."}},
    {loopback_link_down, {KOVA_STATUS_LINK_DOWN, "The Link Status is Down. Please check the cable."}},
};

constexpr CodeName mode_names[] = {
    {loopback_mac, "MacLoopBack"},
    {loopback_phy, "PhyLoopBack"},
    {loopback_one_port, "OnePortLoopBack"},
    {loopback_two_ports, "TwoPortLoopBack"},
};

constexpr int32_t max_mac_loopback_bytes = 4056;

// The ports that a command names.
struct Loop {
    Address source;
    uint8_t destination;
    ChipType chip;
};

uint8_t mode_named(std::string_view name)
{
    return static_cast<uint8_t>(code_for(mode_names, name).value_or(loopback_none));
}

// The checks that all three commands start with. The destination's slot follows the source's.
std::optional<Loop> find_loop(const char* caller, node* diagnostics, const Arguments& arguments, size_t source_slot,
                              const Reason& missing_destination)
{
    const auto refuse = [](const Reason& reason) {
        fail(reason);
        return std::nullopt;
    };

    if (vm_flag) {
        refuse_in_virtual_function();
        return std::nullopt;
    }
    if (contains(cached_value(diagnostics, "IsLoopbackSupported"), true_text(false)))
        return refuse(no_loopback);
    const ChipType chip = get_tw_type(diagnostics);
    if (chip == chip_undetermined) {
        LOG_AS(caller, log_error, "Failed to get tw_type");
        return std::nullopt;
    }

    const std::optional<uint32_t> source = whole_number(arguments.text(source_slot), any_base);
    const std::optional<uint32_t> destination = whole_number(arguments.text(source_slot + 1), any_base);
    if (!source || !destination)
        return refuse(source ? invalid_destination : invalid_source);
    node* const adapter = adapter_of(diagnostics);
    if (get_port_bitmap(instance_number(adapter), static_cast<int>(*source)) == Driver::none)
        return refuse(no_source);
    if (get_port_bitmap(instance_number(adapter), static_cast<int>(*destination)) == Driver::none)
        return refuse(missing_destination);

    if (!get_first_instance(adapter, port_class))
        return std::nullopt;
    node* const port = find_port(adapter, static_cast<int>(*source));
    if (!port)
        return refuse(no_source_group);
    return Loop{port_address(port), static_cast<uint8_t>(*destination), chip};
}

// A mode that only the firmware knows goes with any ports.
KOVA_status_t check_ports(const Loop& loop, uint8_t mode)
{
    const bool one_port = loop.source.phba_port == loop.destination;
    if (mode <= loopback_one_port && !one_port)
        return fail(ports_must_be_equal);
    if (mode == loopback_two_ports && one_port)
        return fail(ports_must_differ);
    return KOVA_STATUS_SUCCESS;
}

// PHY loopback is an option of the board, except on Korrin.
KOVA_status_t check_capability(const Loop& loop, uint8_t mode)
{
    if (mode != loopback_phy || loop.chip == chip_korrin)
        return KOVA_STATUS_SUCCESS;
    MGMT_CONTROLLER_ATTRIBUTES attributes{};
    if (const KOVA_status_t status = ioctl_fetch_controller_attribs(loop.source, attributes);
        status != KOVA_STATUS_SUCCESS)
        return with_reason(status, cannot_get_attributes);
    const bool capable = attributes.hba_attribs.functionalities_supported & functionality_phy_loopback;
    return capable ? KOVA_STATUS_SUCCESS : fail(no_phy_loopback);
}

// A type that the firmware does not support has left a better message already.
KOVA_status_t fail_unless_explained(KOVA_status_t status, const Reason& reason)
{
    return status == KOVA_STATUS_LOOPBACK_MODE_NOT_SUPPORTED ? KOVA_STATUS_FAILURE : or_fail(status, reason);
}

KOVA_status_t query_mode(const char* caller, const Address& port, uint8_t& mode)
{
    IOCTL_LOWLEVEL_GET_LOOPBACK_MODE_PARAMS query{.request = {.port_num = port.phba_port}};
    const KOVA_status_t status = ioctl_get_loopbackmode(port, query);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_AS(caller, log_error, "Get Loopback IOCTL failed with status %d", status);
    mode = query.response.loopback_mode;
    return status;
}

KOVA_status_t send_mode(const char* caller, const Loop& loop, uint8_t mode)
{
    IOCTL_LOWLEVEL_SET_LOOPBACK_MODE_PARAMS change{.request = {.src_port = loop.source.phba_port,
                                                               .dest_port = loop.destination,
                                                               .loopback_mode = mode,
                                                               .loopback_state = mode != loopback_none}};
    const KOVA_status_t status = ioctl_set_loopbackmode(loop.source, change);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_AS(caller, log_error, "Set Loopback IOCTL failed with status %d", status);
    return status;
}

KOVA_status_t KOVA_check_loop_back_status(uint32_t status)
{
    if (status == loopback_passed)
        return KOVA_STATUS_SUCCESS;
    for (const TestFailure& failure : test_failures)
        if (failure.status == status)
            return fail(failure.reason);
    return fail(cannot_run_test);
}

KOVA_status_t run_test(const char* caller, node* diagnostics, const Address& port,
                       IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS test)
{
    const int64_t packets = test.request.number_packets;
    const KOVA_status_t status = ioctl_loop_back_test(port, test);
    if (status == KOVA_STATUS_LOOPBACK_MODE_NOT_SUPPORTED)
        return KOVA_STATUS_FAILURE;
    if (status != KOVA_STATUS_SUCCESS) {
        show_test_results(diagnostics, {});
        return fail(reason_for(status, test_refusals, cannot_run_test));
    }

    LOG_AS(caller, log_info, "status = %d", test.response.status);
    if (KOVA_check_loop_back_status(test.response.status) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const auto lost = [&](int64_t counted) { return std::max<int64_t>(packets - counted, 0); };
    return show_test_results(diagnostics, {.loops = packets,
                                           .cycles = std::max<int64_t>(test.response.num_ticks_completion, 1),
                                           .send_errors = lost(test.response.number_transfered),
                                           .receive_errors = lost(test.response.number_received)});
}

} // namespace

KOVA_status_t KOVA_update_diagnostics_prop(node* adapter)
{
    node* const port = get_first_instance(adapter, port_class);
    uint8_t mode = loopback_none;
    if (!port || query_mode(__func__, port_address(port), mode) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(adapter, "Diagnostics/IsLoopbackSupported", true_text(mode != loopback_unsupported));
}

KOVA_status_t do_EnterLoopBackMode(node* diagnostics, node* command, Params params)
{
    enum { slot_source, slot_destination, slot_type };
    const Arguments arguments(command, params);
    const uint8_t mode = mode_named(arguments.text(slot_type));
    const std::optional<Loop> loop = find_loop(__func__, diagnostics, arguments, slot_source, no_destination_to_enter);
    if (!loop || check_ports(*loop, mode) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    uint8_t current = loopback_none;
    if (const KOVA_status_t status = query_mode(__func__, loop->source, current); status != KOVA_STATUS_SUCCESS)
        return fail_unless_explained(status, cannot_get_mode);
    if (current == mode)
        return fail(already_set);
    if (const KOVA_status_t status = check_capability(*loop, mode); status != KOVA_STATUS_SUCCESS)
        return status;

    const KOVA_status_t status = send_mode(__func__, *loop, mode);
    if (status == KOVA_STATUS_LOOPBACK_MODE_ALREADY_IN_LOOPBACK)
        return KOVA_STATUS_FAILURE;
    return fail_unless_explained(status, cannot_enter);
}

KOVA_status_t do_ExitLoopBackMode(node* diagnostics, node* command, Params params)
{
    enum { slot_source, slot_destination };
    const std::optional<Loop> loop =
        find_loop(__func__, diagnostics, Arguments(command, params), slot_source, no_destination);
    if (!loop)
        return KOVA_STATUS_FAILURE;

    uint8_t current = loopback_none;
    if (const KOVA_status_t status = query_mode(__func__, loop->source, current); status != KOVA_STATUS_SUCCESS)
        return fail_unless_explained(status, cannot_get_mode);
    if (current == loopback_none)
        return fail(none_set);
    if (check_ports(*loop, current) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return fail_unless_explained(send_mode(__func__, *loop, loopback_none), cannot_exit);
}

KOVA_status_t do_NetworkLoopBackTest(node* diagnostics, node* command, Params params)
{
    enum { slot_pattern, slot_byte_count, slot_loop_count, slot_source, slot_destination, slot_type };
    const Arguments arguments(command, params);
    const uint8_t mode = mode_named(arguments.text(slot_type));
    const std::optional<Loop> loop = find_loop(__func__, diagnostics, arguments, slot_source, no_destination);
    if (!loop)
        return KOVA_STATUS_FAILURE;
    if (const KOVA_status_t status = check_capability(*loop, mode); status != KOVA_STATUS_SUCCESS)
        return status;

    const std::optional<uint64_t> pattern = parse_test_pattern(arguments.text(slot_pattern));
    if (!pattern || check_ports(*loop, mode) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<int32_t> packet_size = arguments.number(slot_byte_count, 0, any_base);
    const std::optional<int32_t> packets = arguments.number(slot_loop_count, 0, any_base);
    if (!packet_size || !packets)
        return KOVA_STATUS_FAILURE;
    if (mode == loopback_mac && *packet_size > max_mac_loopback_bytes)
        return fail(too_long_for_mac);

    return run_test(__func__, diagnostics, loop->source,
                    {.request = {.loopback_type = mode,
                                 .number_packets = static_cast<uint32_t>(*packets),
                                 .pattern = *pattern,
                                 .src_port = loop->source.phba_port,
                                 .dest_port = loop->destination,
                                 .packet_size = static_cast<uint32_t>(*packet_size)}});
}

// The test that moves a pattern into the adapter's memory and back.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/test_results.h"
#include "kova-backend/hm_data/handlers/diagnostics.h"
#include "kova-backend/ioctlinterface/diagnostics.h"
#include "kova-backend/linux/clocks.h"

namespace {

constexpr Reason cannot_run_dma_test{KOVA_STATUS_DDR_DMA_TEST,
                                     "Failed to perform DDR DMA test. Application internal error occurred. Please "
                                     "check kova2d.log file for more information."};

std::optional<TestResults> run_loops(const Address& adapter, uint64_t pattern, size_t byte_count, int loops)
{
    IOCTL_LOWLEVEL_HOST_DDR_DMA_PARAMS transfer{};
    const std::span<uint8_t> sent =
        used_entries(transfer.request.send_buffer, byte_count - byte_count % sizeof pattern);
    transfer.request.pattern = pattern;
    transfer.request.byte_count = static_cast<uint32_t>(sent.size());
    for (size_t offset = 0; offset < sent.size(); offset += sizeof pattern)
        write_at(sent, offset, pattern);

    TestResults results{.loops = loops};
    Stopwatch stopwatch;
    stopwatch.start();
    for (int loop = 0; loop < loops; ++loop) {
        // An answer leaves the request's fields as they were, so the record is sent again as it is.
        if (ioctl_ddr_dma_test(adapter, transfer) != KOVA_STATUS_SUCCESS)
            return std::nullopt;
        results.receive_errors += memcmp(sent.data(), transfer.response.recv_buffer, sent.size()) != 0;
        results.send_errors += transfer.response.send_error != 0;
    }
    results.cycles = stopwatch.elapsed_ms();
    LOG_PLAIN(log_info, "Time elapsed - gettimeofday() is %f milliseconds\n", static_cast<double>(results.cycles));
    return results;
}

} // namespace

KOVA_status_t do_HostToDDRDMATest(node* diagnostics, node* command, Params params)
{
    enum { slot_pattern, slot_byte_count, slot_loop_count };
    const ChipType chip = get_tw_type(diagnostics);
    if (chip == chip_korrin)
        return fail(unsupported_on_korrin);
    const std::optional<Address> adapter = adapter_address(diagnostics);
    if (chip == chip_undetermined || !adapter)
        return KOVA_STATUS_FAILURE;

    const Arguments arguments(command, params);
    const std::optional<uint64_t> pattern = parse_test_pattern(arguments.text(slot_pattern));
    const std::optional<int32_t> byte_count = arguments.number(slot_byte_count, 0, any_base);
    const std::optional<int32_t> loops = arguments.number(slot_loop_count, 0, any_base);
    if (!pattern || !byte_count || !loops)
        return KOVA_STATUS_FAILURE;

    const std::optional<TestResults> results = run_loops(*adapter, *pattern, *byte_count, *loops);
    if (!results) {
        show_test_results(diagnostics, {});
        return fail(cannot_run_dma_test);
    }
    return show_test_results(diagnostics, *results);
}

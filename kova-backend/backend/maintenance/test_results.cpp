#include "kova-backend/backend/maintenance/test_results.h"

#include "kova-backend/backend/common/handler.h"

#include <cerrno>
#include <cstdlib>

std::optional<uint64_t> parse_test_pattern(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const uint64_t pattern = strtoull(text, &end, 16);
    if (*end != '\0')
        fail(KOVA_STATUS_INVALID_PATTERN, "Invalid pattern value. Please provide a valid hexadecimal value.");
    else if (errno == ERANGE)
        fail(KOVA_STATUS_VALUE_OUT_OF_RANGE, "Value out of range.");
    else
        return pattern;
    return std::nullopt;
}

KOVA_status_t show_test_results(node* diagnostics, const TestResults& results)
{
    const int64_t errors = results.send_errors + results.receive_errors;
    const int64_t complete = results.loops - errors;
    const auto cycles_of = [&](int64_t loops) { return results.loops ? loops * results.cycles / results.loops : 0; };
    return set_cached(diagnostics, {{"TotalTestCycles", decimal(results.cycles)},
                                    {"TotalCompleteCycles", decimal(cycles_of(complete))},
                                    {"TotalErrorCycles", decimal(cycles_of(errors))},
                                    {"SendErrorCount", decimal(results.send_errors)},
                                    {"ReceiveErrorCount", decimal(results.receive_errors)},
                                    {"DataMiscompareCount", decimal(results.receive_errors)},
                                    {"TotalCompleteCount", decimal(complete)}});
}

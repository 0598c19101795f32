// The fuzzer's entry points. libFuzzer passes over options that start with two dashes, so those are ours:
//
//     nrvfuzz                                                      lists the targets
//     nrvfuzz --target=NAME --chip=CHIP --seed-into=FOLDER FOLDER  adds the seeds to a corpus, and fuzzes
//     nrvfuzz --target=NAME --chip=CHIP FILE                       runs one input again
//
// An input that fails is kept where -artifact_prefix says, and without it in build/fuzz/artifacts, never in the folder
// that the fuzzer was started from.
#include "fuzz/target.h"
#include "tests/support/host.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const Target* targets[] = {
    &firmware_image_target, &record_file_target,     &save_text_target,
    &flash_region_target,   &dump_program_target,    &management_request_target,
    &library_answer_target, &start_up_answer_target, &driver_answer_target,
};

const Target* chosen_target;
ChipKind chosen_chip;

// Empty when the option is not given.
std::string_view option(std::span<char*> arguments, std::string_view prefix)
{
    for (const std::string_view argument : arguments)
        if (argument.starts_with(prefix))
            return argument.substr(prefix.size());
    return {};
}

void choose(std::string_view target_name, std::string_view chip_name)
{
    if (target_name.empty()) {
        for (const Target* target : targets)
            std::puts(target->name);
        std::exit(EXIT_SUCCESS);
    }
    const auto* const target = std::ranges::find(targets, target_name, &Target::name);
    const auto* const chip = std::ranges::find(sim::every_chip, chip_name, sim::name_of);
    if (target == std::end(targets) || chip == sim::every_chip.end()) {
        std::fputs("nrvfuzz: no such target or chip\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    chosen_target = *target;
    chosen_chip = *chip;
}

void write_seeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    size_t number = 0;
    for (const Bytes& seed : chosen_target->seeds(chosen_chip))
        std::ofstream(folder / ("seed-" + std::to_string(number++)), std::ios::binary) << Input(seed).text();
}

// libFuzzer reads its options after this program's initialisation, which may add to them.
void keep_artifacts_in_build(int& count, char**& values)
{
    const std::span arguments(values, count);
    if (!option(arguments, "-artifact_prefix=").empty())
        return;

    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../artifacts";
    std::filesystem::create_directories(folder);
    static std::string prefix = "-artifact_prefix=" + std::filesystem::canonical(folder).string() + "/";
    static std::vector<char*> extended;
    extended.assign(arguments.begin(), arguments.end());
    extended.push_back(prefix.data());
    extended.push_back(nullptr);
    values = extended.data();
    ++count;
}

// The fixtures report a leak as a failed expectation, which must end the run as a crash does.
class AbortOnFailure : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed()) {
            std::fprintf(stderr, "%s\n", result.message());
            std::abort();
        }
    }
};

} // namespace

// Every firmware command takes buffers of 64 KiB. A short quarantine keeps them in the processor's caches.
// An allocation of a size that no host would grant fails, as it would there.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16:allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerInitialize(int* count, char*** values)
{
    const std::span given(*values, *count);
    choose(option(given, "--target="), option(given, "--chip="));
    keep_artifacts_in_build(*count, *values);
    const std::span arguments(*values, *count);
    testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);

    // libFuzzer keeps pointers to the module's counters, so the module must stay mapped from one host to the next.
    dlopen(module_path().c_str(), RTLD_NOW | RTLD_NODELETE);

    if (const std::string_view folder = option(arguments, "--seed-into="); !folder.empty())
        write_seeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    chosen_target->run(chosen_chip, Input({data, size}));
    return 0;
}

// The texts that the library reads: its record and configuration files, and a save text.
#include "fuzz/rig.h"
#include "fuzz/target.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/linux/ports.h"
#include "kova/log_level.h"
#include "kova_persist.h"

namespace {

using Stream = std::unique_ptr<FILE, int (*)(FILE*)>;

constexpr const char* stored_files[] = {target_file.path,  portal_file.path, initiator_file.path,
                                        profile_file.path, kova_config_path, HOST_CONFIGURATION_FILE};

// Without a NIC function the library starts much sooner.
Rig& restarting_rig(ChipKind chip)
{
    return rig(small_board(chip).iscsi_only(), Wear::heavy);
}

// What the library itself has written on a new rig.
const std::vector<std::string>& sound_files(ChipKind chip)
{
    static const std::vector<std::string> contents = [&] {
        const Rig& on = restarting_rig(chip);
        on.host.set_library_log_level(1);
        const Operation change_profile{Operation::Kind::set,
                                       "Tidewell0/ProfileManagement/ConfiguredProfile/Port0/Function0/Protocol", "NIC"};
        change_profile.perform(on.library);
        std::vector<std::string> read;
        for (const char* path : stored_files)
            read.push_back(on.host.files.read(path));
        return read;
    }();
    return contents;
}

std::vector<Bytes> file_seeds(ChipKind chip)
{
    std::vector<Bytes> inputs;
    for (const std::string& content : sound_files(chip))
        inputs.push_back(input_of(static_cast<uint8_t>(inputs.size()), content));
    return inputs;
}

// Each of these reads or rewrites a record file.
const Operation uses_of_records[] = {
    {Operation::Kind::read, logical_hba + "/InitiatorLoginOptions/HeaderDigest"},
    {Operation::Kind::set, logical_hba + "/InitiatorLoginOptions/ImmediateData", "Yes"},
    {Operation::Kind::read, target0 + "/TargetLoginOptions/Authentication/AuthenticationMethod"},
    {Operation::Kind::set, target0 + "/TargetLoginOptions/ImmediateData", "Yes"},
    {Operation::Kind::run, target0 + "/Login"},
    {Operation::Kind::run, logical_hba + "/RefreshAvailableTargets"},
    {Operation::Kind::run, logical_hba + "/Discovery/SendTargetPortal0/DiscoverTargets"},
    {Operation::Kind::read, "Tidewell0/ProfileManagement/ConfiguredProfile/Port0/Function0/Protocol"},
};

// One file is the input and the others are sound. The library starts on them, and goes on to use them.
void run_file(ChipKind chip, Input input)
{
    const std::vector<std::string>& sound = sound_files(chip);
    Rig& on = restarting_rig(chip);
    for (size_t file = 0; file < sound.size(); ++file)
        on.host.files.write(stored_files[file], sound[file]);
    const char* const path = input.choose(stored_files);
    on.host.files.write(path, input.text());

    on.library.restart();
    for (const Operation& operation : uses_of_records)
        operation.perform(on.library);
}

// A line for each setting and each command.
std::vector<Bytes> save_text_seeds(ChipKind chip)
{
    std::vector<std::string> lines{"SYMLINK|Disk|ROOT|ROOT/" + target0 + "\nSYMLINK|Up|ROOT/Disk|ROOT"};
    for (const auto& [kind, path, value, parameters] : every_operation(chip)) {
        if (kind == Operation::Kind::set)
            lines.push_back("PROPERTY|ROOT/" + path + "|" + value);
        if (kind != Operation::Kind::run)
            continue;
        lines.push_back("GROUP||ROOT/" + path.substr(0, path.rfind('/')) + "|ROOT/" + path);
        for (const auto& parameter : parameters)
            lines.back() += "|" + parameter.second;
    }

    std::vector<Bytes> inputs;
    for (const std::string& line : lines)
        inputs.emplace_back(line.begin(), line.end()).push_back('\n');
    return inputs;
}

void run_save_text(ChipKind chip, Input input)
{
    // A command could be told to write a file outside the host's tree.
    std::string text(input.text());
    if (text.empty() || text.find("..") != std::string::npos)
        return;
    rig(small_board(chip), Wear::heavy);
    const Stream stream(fmemopen(text.data(), text.size(), "r"), fclose);
    EXPECT_EQ(restore_hm(stream.get()), KOVA_STATUS_SUCCESS);
}

} // namespace

const Target record_file_target{"record-files", file_seeds, run_file};
const Target save_text_target{"save-texts", save_text_seeds, run_save_text};

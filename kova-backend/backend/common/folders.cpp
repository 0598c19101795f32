#include "kova-backend/backend/common/folders.h"

#include "host.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/linux/clocks.h"
#include "kova-backend/linux/host_facts.h"
#include "kova/log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Others may list a folder but open nothing in it. The owner needs the search bit, unless it is root.
constexpr mode_t mode_folder = 0744;

// What a folder of the library's that the walk refuses is. One that is no folder (a FIFO or a file in its place) is set
// aside for a new folder; so is any other log folder, which holds nothing that a start needs. A configuration folder of
// another user is not taken, and one of this user's that others could write was given its mode back at the start's
// check. A link is left alone: its target's mode is not ours to change, and nothing is kept in it.
enum class Refused { stays, set_aside };

void prepare_folder(const char* path, Refused refused = Refused::stays)
{
    const std::optional<PlacedName> place = place_of(path);
    File folder = open_kept_folder(path, Missing::is_created);
    const bool sets_aside = errno == ENOTDIR || (errno == EPERM && refused == Refused::set_aside);
    if (!folder && sets_aside && place && open_kept_folder(place->folder.c_str()) &&
        set_kept_file_aside("prepare_folder", place->path().c_str(), "a folder"))
        folder = open_kept_folder(path, Missing::is_created);
    if (!folder || fchmod(folder.descriptor(), mode_folder) != 0)
        LOG_ERROR("%s is not a folder of its own: %s.", path, strerror(errno));
}

void prepare_scratch_folder()
{
    if (KOVA_get_esx_version() != esx_hypervisor)
        prepare_folder(scratch_folder);
}

// What the start's check did to the configuration folder, told once the log's level is known.
struct TakenBack {
    Text<KOVA_MESSAGE_SIZE> why; // empty when nothing was done
    int set_aside = 0;
};
TakenBack taken_back;

KOVA_status_t refuse_config_folder(int error)
{
    const char* why = host_kept_refusal();
    return fail(KOVA_STATUS_FAILURE, "The configuration folder is not ready: %s.", *why ? why : strerror(error));
}

// The names in a folder of what belongs to another user, each followed by a NUL. None when it cannot be listed whole.
std::optional<Array<char>> names_of_others(const File& folder)
{
    const int copy = dup(folder.descriptor());
    DIR* const entries = copy < 0 ? nullptr : fdopendir(copy);
    if (!entries) {
        if (copy >= 0)
            close(copy);
        return std::nullopt;
    }
    Array<char> names;
    bool whole = true;
    errno = 0;
    for (const dirent* entry = readdir(entries); whole && entry; entry = readdir(entries)) {
        const std::string_view name = entry->d_name;
        struct stat facts;
        if (name == "." || name == "..")
            continue;
        if (fstatat(folder.descriptor(), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0)
            whole = errno == ENOENT; // gone meanwhile
        else if (facts.st_uid != geteuid())
            whole = names.append({name.data(), name.size() + 1});
        errno = 0;
    }
    whole = whole && errno == 0;
    closedir(entries);
    return whole ? std::optional(std::move(names)) : std::nullopt;
}

// While others could write the folder, another user may have put anything in it, a link or a file beside a record
// file included. Only what this user made stays; all else is set aside, as what cannot be a file of the library's.
// The names are taken first, since what is set aside takes a new name in the same folder.
KOVA_status_t set_aside_files_of_others(const File& folder)
{
    const std::optional<Array<char>> names = names_of_others(folder);
    if (!names)
        return fail(KOVA_STATUS_FAILURE, "The configuration folder is not ready: %s cannot be listed: %s.",
                    kova_config_folder, strerror(errno ? errno : ENOMEM));
    for (const char* name = names->begin(); name < names->end(); name += strlen(name) + 1) {
        const Text<PATH_MAX> path = formatted<PATH_MAX>("%s%s", kova_config_folder, name);
        if (!set_kept_file_aside("KOVA_check_config_folder", path.c_str(), "another user's file"))
            return fail(KOVA_STATUS_FAILURE,
                        "The configuration folder is not ready: %s is another user's, and cannot be moved aside.",
                        path.c_str());
        ++taken_back.set_aside;
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t KOVA_check_scratch_folder()
{
    return open_kept_folder(scratch_folder) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_check_config_folder()
{
    taken_back = {};

    // The host's folders above the library's own are taken as they stand, as /scratch is; what is missing is made.
    const std::optional<PlacedName> place = place_of(kova_config_folder);
    if (!place)
        return fail(KOVA_STATUS_FAILURE, "The configuration folder is not ready: %s.", strerror(errno));
    if (!open_kept_folder(place->folder.c_str()))
        return host_kept_missing() ? KOVA_STATUS_SUCCESS : refuse_config_folder(errno);

    // What is no folder is set aside for a new one, and a link is left alone, as the start has always done.
    if (open_kept_folder(kova_config_folder) || errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        return KOVA_STATUS_SUCCESS;
    if (errno != EPERM)
        return refuse_config_folder(errno);

    const Text<KOVA_MESSAGE_SIZE> why = host_kept_refusal();
    const File folder = take_back_kept_folder(kova_config_folder, mode_folder);
    if (!folder)
        return refuse_config_folder(errno);
    taken_back.why = why;
    return set_aside_files_of_others(folder);
}

void KOVA_report_config_folder()
{
    if (taken_back.why.empty())
        return;
    LOG_ERROR("%s. So giving it back the mode %04o, and keeping only this user's files in it.", taken_back.why.c_str(),
              static_cast<unsigned>(mode_folder));
    if (taken_back.set_aside > 0)
        LOG_ERROR("Files of other users moved aside from %s: %d.", kova_config_folder, taken_back.set_aside);
}

void KOVA_config_log_dir_permissions()
{
    prepare_scratch_folder();
    const bool existed = static_cast<bool>(open_kept_folder(kova_log_folder));
    prepare_folder(kova_log_folder, Refused::set_aside);
    if (const File log = existed ? File() : open_kept_file(kova_log_path, "r"))
        static_cast<void>(fchmod(log.descriptor(), mode_public_file));
}

void KOVA_config_dir_permssions()
{
    prepare_scratch_folder();
    prepare_folder(kova_config_folder);
    kova_glob_timer = {};

    KOVA_check_for_corrupted_database();
    for (const char* path : {target_file.path, portal_file.path}) {
        if (open_kept_file(path, "r")) {
            LOG_DEBUG("File %s found.", path);
            KOVA_change_permissions_file(path);
        }
    }
}

// Only what could be a record file is moved: a regular file with no other name, reached through no link in the earlier
// release's folder. Anything else stays where it is. What moved in is checked as the files at start-up are.
void KOVA_save_file_configuration()
{
    int status = 0;
    bool moved = false;
    // Oldest first, so that the newer file wins.
    for (const char* folder : kova_earlier_folders) {
        for (const char* name : secret_file_names) {
            const Value source = formatted("%s%s", folder, name);
            const Value destination = formatted("%s%s", kova_config_folder, name);
            if (move_kept_file(source.c_str(), destination.c_str())) {
                moved = true;
                KOVA_change_permissions_file(destination.c_str());
                continue;
            }
            status = -1;
            if (errno != ENOENT && errno != ENOTDIR && errno != EPERM)
                LOG_ERROR("%s stays where it is: %s.", source.c_str(), strerror(errno));
        }
    }
    LOG_DEBUG("status = %d", status);
    if (moved)
        KOVA_check_for_corrupted_database();
}

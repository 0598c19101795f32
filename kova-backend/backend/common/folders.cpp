#include "kova-backend/backend/common/folders.h"

#include "host.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/linux/clocks.h"
#include "kova-backend/linux/host_facts.h"
#include "kova/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Others may list a folder but open nothing in it. The owner needs the search bit, unless it is root.
constexpr mode_t mode_folder = 0744;

// What a folder of the library's that the walk refuses is. One that is no folder (a FIFO or a file in its place) is set
// aside for a new folder; so is any other log folder, which holds nothing that a start needs. A configuration folder of
// another user, or one that others could write, stopped the start at its check. A link is left alone: its target's mode
// is not ours to change, and nothing is kept in it.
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

KOVA_status_t refuse_config_folder(int error)
{
    const char* why = host_kept_refusal();
    return fail(KOVA_STATUS_FAILURE, "The configuration folder is not ready: %s.", *why ? why : strerror(error));
}

} // namespace

KOVA_status_t KOVA_check_scratch_folder()
{
    return open_kept_folder(scratch_folder) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_check_config_folder()
{
    // The host's folders above the library's own are taken as they stand, as /scratch is; what is missing is made.
    const std::optional<PlacedName> place = place_of(kova_config_folder);
    if (!place)
        return fail(KOVA_STATUS_FAILURE, "The configuration folder is not ready: %s.", strerror(errno));
    if (!open_kept_folder(place->folder.c_str()))
        return host_kept_missing() ? KOVA_STATUS_SUCCESS : refuse_config_folder(errno);

    // What is no folder is set aside for a new one, and a link is left alone, as the start has always done. A folder
    // of another user's, or one that its group or others may write, is refused as the folders above are: whoever could
    // write it may have put anything there, or moved this user's own files into the places of others.
    if (open_kept_folder(kova_config_folder) || errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        return KOVA_STATUS_SUCCESS;
    return refuse_config_folder(errno);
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

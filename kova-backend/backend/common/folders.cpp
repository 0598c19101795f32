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

// A folder of the library's that is a link is left alone: its target's mode is not ours to change, and nothing is kept
// in it. A FIFO or a file in a folder's place cannot be one, and is set aside for a new folder.
void prepare_folder(const char* path)
{
    const std::optional<PlacedName> place = place_of(path);
    File folder = open_kept_folder(path, Missing::is_created);
    if (!folder && errno == ENOTDIR && place && open_kept_folder(place->folder.c_str()) &&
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

} // namespace

KOVA_status_t KOVA_check_scratch_folder()
{
    return open_kept_folder(scratch_folder) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

void KOVA_config_log_dir_permissions()
{
    prepare_scratch_folder();
    const bool existed = static_cast<bool>(open_kept_folder(kova_log_folder));
    prepare_folder(kova_log_folder);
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
            if (errno != ENOENT && errno != ENOTDIR)
                LOG_ERROR("%s stays where it is: %s.", source.c_str(), strerror(errno));
        }
    }
    LOG_DEBUG("status = %d", status);
    if (moved)
        KOVA_check_for_corrupted_database();
}

#include "kova-backend/backend/common/folders.h"

#include "host.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/linux/clocks.h"
#include "kova-backend/linux/host_facts.h"
#include "kova/log.h"

#include <span>
#include <sys/stat.h>

namespace {

// Others may list a folder but open nothing in it. The owner needs the search bit, unless it is root.
constexpr mode_t mode_folder = 0744;

// Oldest first, so that the newer file wins.
constexpr const char* earlier_folders[] = {"/scratch/Norvane/", "/scratch/halvorn/kova/"};

// A folder that is a link is left alone: its target's mode is not ours to change, and nothing is kept in it.
void prepare_folder(const char* path)
{
    if (!is_readable(path))
        make_folders(path);
    const File folder = open_kept_folder(path);
    if (!folder || fchmod(folder.descriptor(), mode_folder) != 0)
        LOG_ERROR("%s is not a folder of its own.", path);
}

void prepare_scratch_folder()
{
    if (KOVA_get_esx_version() != esx_hypervisor)
        prepare_folder(scratch_folder);
}

} // namespace

KOVA_status_t KOVA_check_scratch_folder()
{
    return is_readable(scratch_folder) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

void KOVA_config_log_dir_permissions()
{
    prepare_scratch_folder();
    const bool existed = is_readable(kova_log_folder);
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
        if (is_readable(path)) {
            LOG_DEBUG("File %s found.", path);
            KOVA_change_permissions_file(path);
        }
    }
}

void KOVA_save_file_configuration()
{
    // Secrets go into no folder that a link puts elsewhere.
    const bool own_folder = static_cast<bool>(open_kept_folder(kova_config_folder));
    int status = own_folder ? 0 : -1;
    for (const char* folder : own_folder ? earlier_folders : std::span<const char* const>{}) {
        for (const char* name : secret_file_names) {
            const Value destination = formatted("%s%s", kova_config_folder, name);
            const int result = host_rename(formatted("%s%s", folder, name).c_str(), destination.c_str());
            if (result == 0)
                KOVA_change_permissions_file(destination.c_str());
            status |= result;
        }
    }
    LOG_DEBUG("status = %d", status);
}

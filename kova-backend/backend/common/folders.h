// Prepares the host's folders for the log, the configuration and the record files.
#pragma once

#include "kova_api.h"

// Fails while the host has not mounted its scratch space.
KOVA_status_t KOVA_check_scratch_folder();

// Fails, with the folder and the reason in the last status, when the records could not be kept: a host's folder above
// the configuration folder, or the configuration folder, that the walk refuses, such as one of another user's or one
// that others could write. Nothing in the folder is read, moved or changed then. What is missing is made later.
KOVA_status_t KOVA_check_config_folder();

// A folder that cannot be made shows later, as a file that cannot be opened.
void KOVA_config_log_dir_permissions();
void KOVA_config_dir_permssions();

// Moves the iSCSI record files in from the folders where earlier releases kept them.
void KOVA_save_file_configuration();

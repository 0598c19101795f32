// Opening the files that the plug-in keeps, which lie where others may put something first.
#pragma once

#include <sys/types.h>

namespace ima {

// Opens a file by its host path one folder at a time from the root, following no symbolic link at any step and waiting
// on no FIFO. Gives only a regular file with no other name: anything else fails, and the result is -1 with errno set.
int open_kept(const char* path, int flags, mode_t mode);

} // namespace ima

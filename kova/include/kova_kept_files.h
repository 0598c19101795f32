// Where the library keeps its files, for the plug-in, which keeps one of its own beside them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// How many of a kept path's last components are the library's own, for the host's walk to it (host_open_kept): one of
// its folders and what lies below it, or else the file alone when `names_a_file` is set, or none.
unsigned kova_own_part(const char* path, int names_a_file);

#ifdef __cplusplus
}
#endif

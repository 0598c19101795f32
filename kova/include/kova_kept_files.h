// Where the library keeps its files, for the plug-in, which keeps one of its own beside them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The plug-in's trace, which the library counts among its kept files: no dump may take its place.
#define KOVA_PLUGIN_TRACE_PATH "/tmp/ima.log"
#define KOVA_PLUGIN_TRACE_FOLDER "/tmp"
#define KOVA_PLUGIN_TRACE_NAME "ima.log"

// How many of a kept path's last components are the library's own, for the host's walk to it (host_open_kept): one of
// its folders and what lies below it, or else the file alone when `names_a_file` is set, or none.
unsigned kova_own_part(const char* path, int names_a_file);

#ifdef __cplusplus
}
#endif

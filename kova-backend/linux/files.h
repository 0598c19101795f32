// The library's folders and persisted files on the host, and what is done to a file as a whole.
#pragma once

#include "kova/file.h"
#include "kova/memory.h"
#include "kova/public_call.h"
#include "kova/text.h"

#include <algorithm>

inline constexpr char scratch_folder[] = "/scratch/";

// The files of the configuration folder that hold CHAP secrets.
inline constexpr const char* secret_file_names[] = {"savetgt.txt", "savestp.txt", "intr_logopts.txt"};

// The folder and the name of a path that a caller gives, which may be relative. None for a path that ends in "/", ".",
// or "..", or that is too long.
std::optional<PlacedName> place_named_by(const char* path);

// Removes a file if it is there and readable, unless it is one of the library's (is_library_place).
void KOVA_delete_file(const char* path);

// The same for a file that the library keeps, which is reached through no link.
void KOVA_delete_kept_file(const char* path);

// Waits for the write lock on the whole file as File::lock does, and logs a failure to take it.
KOVA_status_t kova_lock_file(const File& file);
KOVA_status_t kova_unlock_file(const File& file);

// Gives a persisted file its mode: for the owner alone when it holds secrets.
void KOVA_change_permissions_file(const char* path);

// The last component of a path. Fails for a bare name and for a path that ends in "/".
KOVA_status_t get_flash_name(const char* path, Value& name);

struct FileData {
    Buffer content; // followed by a NUL
    size_t size = 0;
    size_t line_feeds = 0;
    size_t long_lines = 0;  // left out
    bool too_large = false; // the other lines pass the limit, and none is held

    std::string_view text() const { return {content.chars(), size}; }
};

// Reads a whole file from its start. One larger than `most` is read line by line, without each line longer than
// LineReader takes, and the others may take `most` bytes; so no more is held than that. There is no result for an empty
// file either.
std::optional<FileData> KOVA_get_file_data(const File& file, uint64_t most);

// The library's folders and persisted files on the host, and what is done to a file as a whole.
#pragma once

#include "kova/file.h"
#include "kova/memory.h"
#include "kova/text.h"

#include <algorithm>

inline constexpr char scratch_folder[] = "/scratch/";

// The files of the configuration folder that hold CHAP secrets.
inline constexpr const char* secret_file_names[] = {"savetgt.txt", "savestp.txt", "intr_logopts.txt"};

bool is_readable(const char* path);

// Removes a file if it is there.
void KOVA_delete_file(const char* path);

// The same for a file that the library keeps, which is reached through no link.
void KOVA_delete_kept_file(const char* path);

// A process that was stopped while it held a lock would hold it for good, so a wait for one ends after this time. The
// lock then counts as held by another process.
inline constexpr uint64_t lock_wait_limit_us = 30'000'000;

// Waits for the write lock on the whole file, for at most the limit above. Closing the file releases it too. Fails with
// KOVA_STATUS_IN_USE when another process held it all that time, and with KOVA_STATUS_FAILURE when it cannot be had.
KOVA_status_t kova_lock_file(const File& file);
KOVA_status_t kova_unlock_file(const File& file);

// Gives a persisted file its mode: for the owner alone when it holds secrets.
void KOVA_change_permissions_file(const char* path);

// The last component of a path. Fails for a bare name and for a path that ends in "/".
KOVA_status_t get_flash_name(const char* path, Value& name);

// Reads `size` bytes of a file from its present position in blocks, one line at a time, so that a long line is never
// held whole: one longer than LineReader takes, not counting its line feed and a carriage return before that.
// `line(text)` takes each other line with its line end as it stands; `long_piece(text, ends)` takes a long line in
// pieces without its line feed, `ends` on the last. Each returns whether to go on. False after a read error.
template <typename Line, typename LongPiece>
bool for_each_file_line(const File& file, uint64_t size, Line line, LongPiece long_piece)
{
    constexpr size_t longest = LineReader::max_line_length;
    // A small file is read in one call.
    const Buffer block_buffer(static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 20)));
    if (size > 0 && !block_buffer)
        return false;
    char* const block = block_buffer.chars();
    const size_t block_size = block_buffer.size();
    char held[longest + 2]; // the line so far, while it may be short
    size_t held_size = 0;
    bool in_long_line = false;

    // Ends a line that was not yet known to be long.
    const auto end_held_line = [&] {
        const std::string_view text(held, held_size);
        held_size = 0;
        std::string_view bare = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
        const std::string_view without_feed = bare;
        if (bare.ends_with('\r'))
            bare.remove_suffix(1);
        return bare.size() <= longest ? line(text) : long_piece(without_feed, true);
    };

    for (uint64_t left = size; left > 0;) {
        const std::optional<size_t> count = file.read(block, static_cast<size_t>(std::min<uint64_t>(left, block_size)));
        if (!count)
            return false;
        if (*count == 0)
            break;
        left -= *count;
        for (std::string_view rest(block, *count); !rest.empty();) {
            const size_t feed = rest.find('\n');
            const bool ends = feed != std::string_view::npos;
            const std::string_view piece = rest.substr(0, ends ? feed + 1 : rest.size());
            rest.remove_prefix(piece.size());
            if (!in_long_line && held_size + piece.size() <= sizeof held) {
                std::copy(piece.begin(), piece.end(), held + held_size);
                held_size += piece.size();
                if (ends && !end_held_line())
                    return true;
                continue;
            }
            if (!in_long_line && !long_piece(std::string_view(held, held_size), false))
                return true;
            held_size = 0;
            in_long_line = !ends;
            if (!long_piece(ends ? piece.substr(0, feed) : piece, ends))
                return true;
        }
    }
    // The last line may lack its line feed.
    if (held_size > 0)
        end_held_line();
    else if (in_long_line)
        long_piece({}, true);
    return true;
}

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

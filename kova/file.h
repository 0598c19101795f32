// Open files of the host: an owning descriptor with checked reads and writes, and a reader of lines.
#pragma once

#include "kova/text.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>
#include <utility>

inline constexpr mode_t mode_private_file = 0600;
inline constexpr mode_t mode_public_file = 0644;

class File {
public:
    File() = default;
    explicit File(int descriptor) : descriptor_(descriptor) {}
    File(File&& other) : descriptor_(other.release()) {}
    File& operator=(File&& other)
    {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~File() { close(); }

    // `flags` are those of open(2). The result is false when the file could not be opened. A kept path is opened as
    // open_kept_file opens it.
    static File open(const char* path, int flags, mode_t permissions = mode_public_file);

    explicit operator bool() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

    // Reads until the buffer is full or the file ends. Returns the number of bytes, or nothing after an error.
    std::optional<size_t> read(void* buffer, size_t size) const;
    [[nodiscard]] bool read_exactly(void* buffer, size_t size) const { return read(buffer, size) == size; }

    // True when every byte was written.
    [[nodiscard]] bool write(const void* data, size_t size) const;
    [[nodiscard]] bool write(std::span<const uint8_t> bytes) const { return write(bytes.data(), bytes.size()); }
    [[nodiscard]] bool write(std::string_view text) const { return write(text.data(), text.size()); }

    [[nodiscard]] bool seek(uint64_t offset) const;
    std::optional<uint64_t> size() const;
    [[nodiscard]] bool truncate(uint64_t size) const;
    [[nodiscard]] bool sync() const;

    // Waits for the write lock on the whole file, which lasts until the file is closed, for at most what the present
    // public call has left of lock_wait_limit_us. KOVA_STATUS_IN_USE when another process held it all that time,
    // KOVA_STATUS_FAILURE when it cannot be had.
    [[nodiscard]] KOVA_status_t lock() const;

    // Says, when lock() answered KOVA_STATUS_IN_USE, that another process holds the lock of `path`: in the log as
    // `caller`, once for the first lock that the present call gives up on, and in the last status, which tells that
    // the process may be another user's, whom a wait does not help. Returns KOVA_STATUS_IN_USE.
    static KOVA_status_t refuse_held_elsewhere(const char* caller, const char* path);

    // Takes that lock unless another process holds it: true when taken, false when held elsewhere, none on an error.
    [[nodiscard]] std::optional<bool> try_lock() const;

    // False when the host reports an error, which for a written file may mean lost data.
    bool close();

private:
    int descriptor_ = -1;
};

// Opens with a mode text of fopen ("r", "wb", "a+", "wx") and logs it. `permissions` are those of a file that it
// creates.
File KOVA_file_open(const char* path, const char* mode, mode_t permissions = mode_public_file);

// The folders that the library makes and keeps its files in, beside the log's (kova_log_folder), and those that its
// earlier releases kept their records in.
inline constexpr char kova_config_folder[] = "/scratch/config/NVQ/kova/";
inline constexpr const char* kova_earlier_folders[] = {"/scratch/Norvane/", "/scratch/halvorn/kova/"};

// The files and folders that the library keeps lie where others may put something first. So each is reached from the
// host's root one folder at a time, from the descriptor of the folder above. In the library's own folders and for
// every kept file no symbolic link is followed; the folders above them (/scratch, /var/log and the like) are the
// host's, whose links are followed as the host resolves them, when root or this user made them where no one else may
// write (see host_open_kept_folder). Only a regular file with no other name, or a real folder, is given; a FIFO is not
// waited on. Anything else in the place fails, with errno ELOOP (a link), ENOTDIR (a folder on the way that is none),
// EINVAL (a FIFO, a folder where a file is asked for), ENXIO (a socket), EISDIR or EMLINK (a file with further hard
// links). A mode is then set on the descriptor, never by path.
File open_kept_file(const char* path, const char* mode, mode_t permissions = mode_public_file);

// Whether a path lies in one of the library's folders, where every call by path goes through the walk above: an open,
// a test of whether it can be read and a removal alike, so that no file kept there is reached past the host's links.
bool is_kept_path(const char* path);

// Whether a folder, opened as the host resolves the path that a caller named, is one of the library's folders as the
// library reaches them, or holds under `name` one of the library's lock files or the plug-in's trace. `path` is that of
// the file, which is also taken for one in the library's folders when it is spelt as lying below one. The folders are
// compared by device and inode, so links and other spellings of the folder lead to the same answer.
bool is_library_place(const char* path, const File& folder, std::string_view name);

// Whether a name in the folder of the library's lock files is one of them.
inline constexpr char kova_lock_folder[] = "/tmp";
bool is_lock_file_name(std::string_view name);

enum class Missing { fails, is_created };
File open_kept_folder(const char* path, Missing missing = Missing::fails);

// Whether an open of a kept file failed on what lies in its place, which is then no file of the library's.
bool is_misplaced(int error);

// A kept path, split where its last component starts. A trailing "/" of a folder's path is left out.
struct PlacedName {
    Value folder;
    Value name;

    Value path() const;
};
std::optional<PlacedName> place_of(const char* path);

// Opens a kept file as open_kept_file does. What lies in its place and cannot be one is set aside first, as
// set_kept_file_aside does, so that it does not stop every later use.
File open_or_set_aside(const char* caller, const char* path, const char* kind, const char* mode,
                       mode_t permissions = mode_public_file);

// Gives a kept file its new content whole: it is written beside, under `temporary_path` in the same folder, and then
// takes the file's name, so that a kill or a full disk leaves the old content. What a killed process left under the
// temporary name is removed, and what cannot be a file of the library's there is set aside.
[[nodiscard]] bool replace_kept_file(const char* path, const char* temporary_path, mode_t mode,
                                     std::string_view content);

// Removes a kept file, or what lies in its place, from its folder; never what a link names.
[[nodiscard]] bool remove_kept_file(const char* path);

// Moves a kept file to another kept folder, where it replaces a file of the same name. Only a file that open_kept_file
// gives is moved.
[[nodiscard]] bool move_kept_file(const char* from, const char* to);

// What is set aside is kept beside its place, as "savetgt.txt.damaged", else "savetgt.txt.damaged.1" and on.
inline constexpr int max_damaged_files = 1000;
Value damaged_file_name(const char* path, int number);

// Moves what lies in a kept file's or folder's place and cannot be one, a link or a FIFO itself, to the first free
// damaged name, and logs it as `caller` does: "<path> cannot be <kind>. So moving it to <name>."
bool set_kept_file_aside(const char* caller, const char* path, const char* kind);

// Reads a file line by line, from its present position, holding no more than a block and a line of it:
//     for (LineReader lines(file); lines.next();)
//         use(lines.line());
// A line is too long when it has more than max_line_length characters, not counting its line feed and a carriage
// return before that. Of such a line, line() holds the start, and rest() gives what follows a piece at a time.
class LineReader {
public:
    static constexpr size_t max_line_length = 1535;

    // Reads at most `limit` bytes, as a file's size when it was opened.
    explicit LineReader(const File& file, uint64_t limit = UINT64_MAX) : file_(file), left_(limit) {}
    LineReader(const LineReader&) = delete;

    // False at the end of the file and after a read error. A last line counts also when it lacks its line feed. The
    // rest of a long line that was not taken is passed over.
    bool next();

    // Without its line feed, and followed by a NUL. A carriage return before the line feed is kept.
    std::string_view line() const { return {line_, length_}; }
    // By a line feed. That of a long line is known once rest() has given all of it.
    bool ended() const { return ended_; }
    bool too_long() const { return too_long_; }
    bool failed() const { return failed_; }

    // The next piece of a long line after its start, without its line feed. False when the line is all given.
    bool rest(std::string_view& piece);

private:
    bool fill_block();

    const File& file_;
    uint64_t left_;
    char block_[4096];
    size_t block_size_ = 0;
    size_t position_ = 0;
    char line_[max_line_length + 2];
    size_t length_ = 0;
    char past_start_ = 0; // of a long line, the first character after its start
    bool past_start_held_ = false;
    bool in_rest_ = false;   // of a long line, more lies in the blocks
    bool rest_ends_ = false; // of a long line, its line feed has been read
    bool ended_ = false;
    bool too_long_ = false;
    bool failed_ = false;
};

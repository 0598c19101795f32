// The files that dumps and logs are saved to. A full disk may show in any write, or only in the close.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/linux/files.h"

inline constexpr Reason invalid_file_path{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "Invalid file name or path name given. Please provide valid file name or path name."};
inline constexpr Reason library_file_path{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "The given file lies where the library keeps its own files. Please provide another file name or path name."};

// Every step that fails records the file's reason as the last status.
class OutputFile {
public:
    OutputFile(const char* path, const char* mode, const Reason& reason = invalid_file_path)
        : OutputFile(KOVA_file_open(path, mode), reason)
    {
    }

    OutputFile(File file, const Reason& reason) : reason_(reason), file_(std::move(file))
    {
        checked(static_cast<bool>(file_));
    }

    explicit operator bool() const { return static_cast<bool>(file_); }

    [[nodiscard]] bool write(ByteView bytes) const { return checked(file_ && file_.write(bytes)); }
    [[nodiscard]] bool truncate(uint64_t size) const { return checked(file_ && file_.truncate(size)); }
    [[nodiscard]] KOVA_status_t close() { return file_.close() ? KOVA_STATUS_SUCCESS : fail(reason_); }

    // Writes the last bytes and closes the file.
    [[nodiscard]] KOVA_status_t finish(ByteView bytes) { return write(bytes) ? close() : KOVA_STATUS_FAILURE; }

private:
    bool checked(bool done) const
    {
        if (!done)
            fail(reason_);
        return done;
    }

    Reason reason_;
    File file_;
};

// The file that a caller names for a dump. The dump is written beside it, under a temporary name in the same folder,
// and takes its name only when it is whole; so a dump that fails leaves whatever was there as it was. A file that the
// library keeps, or any in its folders, is refused, by whichever path or link it is named.
class DumpFile {
public:
    // What the dump starts from: nothing, or a copy of the file that is there now, which it then adds to.
    enum class Start { empty, with_present };

    // A refusal is the last status.
    explicit DumpFile(const char* path);
    DumpFile(const DumpFile&) = delete;

    // Removes what was written unless it took its place.
    ~DumpFile();

    // False when the place is refused.
    explicit operator bool() const { return !refused_; }

    // Makes the file that the dump is written to. When it cannot be made, `reason` is the last status.
    [[nodiscard]] bool create(const Reason& reason, Start start = Start::empty);

    // That file, for adding to, as an OutputFile that fails for `reason`.
    [[nodiscard]] OutputFile append(const Reason& reason) const;

    // Gives the dump the file's name. On a failure errno tells why.
    [[nodiscard]] bool put_in_place();

    // Writes a dump of one piece and puts it in place; each failure records `reason`.
    [[nodiscard]] KOVA_status_t save(ByteView bytes, const Reason& reason);

private:
    bool copy_present(const File& written, const Reason& reason) const;

    File folder_;
    Value name_;
    Value temporary_;
    bool refused_ = false;
    bool created_ = false;
};

// The files that dumps and logs are saved to. A full disk may show in any write, or only in the close.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/linux/files.h"

#include <sys/stat.h>

inline constexpr Reason invalid_file_path{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "Invalid file name or path name given. Please provide valid file name or path name."};
inline constexpr Reason library_file_path{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "The given file lies where the library keeps its own files. Please provide another file name or path name."};
inline constexpr Reason another_users_file{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "The given file belongs to another user. Please provide another file name or path name."};
inline constexpr Reason temporary_file_replaced{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "The file that the dump was written to was replaced meanwhile by another user of its folder. Please provide a "
    "folder that others may not write."};

// Whether an error says that the host lets nobody write where the file is to go.
bool refuses_writes(int error);

// The file that a caller names for a dump. The dump is written beside it, under a temporary name in the same folder,
// and takes its name only when it is whole; so a dump that fails leaves whatever was there as it was. A file that the
// library keeps, or any in its folders, is refused, by whichever path or link it is named.
//
// Others may write the folder. So the temporary file is made new, where no link or file stood, and is written, synced
// and renamed through the one descriptor and the one folder that were opened for it, never reopened by name; and it
// takes the name only while that name in the folder still holds it. What it replaces is a plain file of the library's
// user, or a link, which it replaces rather than follows; a FIFO, device, socket or folder stays what it was, and a
// file of another user too. The dump is never more open than the file that stood there, nor set-id or sticky.
class DumpFile {
public:
    // What the dump starts from: nothing, or a copy of the file that is there now, which it then adds to.
    enum class Start { empty, with_present };

    // A refusal is the last status.
    explicit DumpFile(const char* path);
    DumpFile(const DumpFile&) = delete;

    // Removes what was written unless it took its place, or another file took the temporary name.
    ~DumpFile();

    // False when the place is refused.
    explicit operator bool() const { return !refused_; }

    // Makes the file that the dump is written to. When it cannot be made, `reason` is the last status, unless what
    // stands at the name is refused with a reason of its own.
    [[nodiscard]] bool create(const Reason& reason, Start start = Start::empty);

    // Adds to that file. On a failure errno tells why, and nothing is recorded.
    [[nodiscard]] bool write(ByteView bytes) const;

    // Cuts it back to `size` bytes, so that what follows is added there.
    [[nodiscard]] bool truncate(uint64_t size) const;

    // Syncs the file and gives the dump the name. A failure records `reason`, or `refused` where the host lets nobody
    // write there, unless it has a reason of its own.
    [[nodiscard]] KOVA_status_t put_in_place(const Reason& reason, const Reason& refused);
    [[nodiscard]] KOVA_status_t put_in_place(const Reason& reason) { return put_in_place(reason, reason); }

    // Writes a dump of one piece and puts it in place; each failure records `reason`.
    [[nodiscard]] KOVA_status_t save(ByteView bytes, const Reason& reason);

private:
    struct Present {
        bool exists = false;
        struct stat facts {};
    };

    std::optional<Present> may_replace(const Reason& reason) const;
    bool limit_mode(const Present& present, Start start) const;
    bool copy_present(const Present& present, const Reason& reason) const;
    bool holds_written() const;

    File folder_;
    Value name_;
    Value temporary_;
    File written_;
    dev_t device_ = 0; // and inode of the file written
    ino_t inode_ = 0;
    bool refused_ = false;
    bool created_ = false;
};

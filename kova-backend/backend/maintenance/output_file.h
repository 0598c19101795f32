// The files that dumps and logs are saved to. A full disk may show in any write, or only in the close.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/linux/files.h"

inline constexpr Reason invalid_file_path{
    KOVA_STATUS_INVALID_FILE_PATH_NAME,
    "Invalid file name or path name given. Please provide valid file name or path name."};

// Every step that fails records the file's reason as the last status.
class OutputFile {
public:
    OutputFile(const char* path, const char* mode, const Reason& reason = invalid_file_path)
        : reason_(reason), file_(KOVA_file_open(path, mode))
    {
        checked(static_cast<bool>(file_));
    }

    explicit operator bool() const { return static_cast<bool>(file_); }

    [[nodiscard]] bool write(ByteView bytes) const { return checked(file_ && file_.write(bytes)); }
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

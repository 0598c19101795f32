#include "kova-backend/backend/maintenance/output_file.h"

#include "host.h"
#include "kova/log.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names that others have taken beside the file are passed over.
constexpr unsigned max_temporary_names = 100;

constexpr size_t copy_chunk_size = 65536;

// Beside the file and named after it, so that whoever finds it left by a process that was killed knows what it is.
Value temporary_name(std::string_view name, unsigned attempt)
{
    const Value suffix = formatted(".%d-%u.part", static_cast<int>(getpid()), attempt);
    const size_t kept = std::min(name.size(), size_t{NAME_MAX} - suffix.size());
    return formatted("%.*s%s", static_cast<int>(kept), name.data(), suffix.c_str());
}

} // namespace

DumpFile::DumpFile(const char* path)
{
    const std::string_view whole = path ? path : "";
    const size_t slash = whole.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? whole : slice(whole, slash + 1);
    const Value folder = slash == std::string_view::npos ? std::string_view(".")
                         : slash == 0                    ? std::string_view("/")
                                                         : slice(whole, 0, slash);
    if (name.empty() || name == "." || name == ".." || !name_.assign(name)) {
        refused_ = true;
        fail(invalid_file_path);
        return;
    }

    // A folder that cannot be opened is reported when the dump is to be written, as a file that cannot be created.
    folder_ = File(host_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0));
    refused_ = is_library_place(path, folder_, name);
    if (refused_) {
        LOG_ERROR("%s is a place of the library's own, which no dump may take.", path);
        fail(library_file_path);
    }
}

DumpFile::~DumpFile()
{
    if (created_)
        host_unlinkat(folder_.descriptor(), temporary_.c_str(), 0);
}

bool DumpFile::create(const Reason& reason, Start start)
{
    for (unsigned attempt = 0; !refused_ && folder_ && !created_ && attempt < max_temporary_names; ++attempt) {
        temporary_ = temporary_name(name_, attempt);
        const File written(
            host_openat(folder_.descriptor(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode_public_file));
        if (!written && errno == EEXIST)
            continue;
        if (!written)
            break;
        created_ = true;
        return start == Start::empty || copy_present(written, reason);
    }
    if (!refused_)
        fail(reason);
    return false;
}

// The present file is taken only when it is a regular one under that very name: a link would have the dump copy some
// other file, and a FIFO hold it up.
bool DumpFile::copy_present(const File& written, const Reason& reason) const
{
    const File present(host_openat(folder_.descriptor(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
    if (!present && errno == ENOENT)
        return true;
    struct stat facts;
    const Buffer room(copy_chunk_size);

    // The copy is as private as the file.
    bool copied = present && fstat(present.descriptor(), &facts) == 0 && S_ISREG(facts.st_mode) && room &&
                  fchmod(written.descriptor(), facts.st_mode & 07777) == 0;
    for (std::optional<size_t> count = room.size(); copied && *count == room.size();) {
        count = present.read(room.data(), room.size());
        copied = count && written.write(room.data(), *count);
    }
    if (!copied)
        fail(reason);
    return copied;
}

OutputFile DumpFile::append(const Reason& reason) const
{
    const int fd = created_ ? host_openat(folder_.descriptor(), temporary_.c_str(), O_WRONLY | O_APPEND, 0) : -1;
    return OutputFile(File(fd), reason);
}

bool DumpFile::put_in_place()
{
    const File written(created_ ? host_openat(folder_.descriptor(), temporary_.c_str(), O_RDONLY, 0) : -1);
    if (!written || !written.sync() ||
        host_renameat(folder_.descriptor(), temporary_.c_str(), folder_.descriptor(), name_.c_str()) != 0)
        return false;
    created_ = false;
    static_cast<void>(folder_.sync());
    return true;
}

KOVA_status_t DumpFile::save(ByteView bytes, const Reason& reason)
{
    if (!create(reason))
        return KOVA_STATUS_FAILURE;
    if (const KOVA_status_t status = append(reason).finish(bytes); status != KOVA_STATUS_SUCCESS)
        return status;
    return put_in_place() ? KOVA_STATUS_SUCCESS : fail(reason);
}

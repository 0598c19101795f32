#include "kova-backend/backend/maintenance/output_file.h"

#include "host.h"
#include "kova/log.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Names that others have taken beside the file are passed over.
constexpr unsigned max_temporary_names = 100;

constexpr size_t copy_chunk_size = 65536;

// A dump is data, never a program that runs with its owner's rights, nor a file that others keep in a shared folder.
constexpr mode_t permission_bits = 0777;

// Beside the file and named after it, so that whoever finds it left by a process that was killed knows what it is.
Value temporary_name(std::string_view name, unsigned attempt)
{
    const Value suffix = formatted(".%d-%u.part", static_cast<int>(getpid()), attempt);
    const size_t kept = std::min(name.size(), size_t{NAME_MAX} - suffix.size());
    return formatted("%.*s%s", static_cast<int>(kept), name.data(), suffix.c_str());
}

bool is_same_file(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

bool refuses_writes(int error)
{
    return error == EROFS || error == EPERM || error == EACCES || error == ENOTSUP;
}

DumpFile::DumpFile(const char* path)
{
    const std::optional<PlacedName> place = place_named_by(path);
    if (!place) {
        refused_ = true;
        fail(invalid_file_path);
        return;
    }
    name_.assign(place->name.view());

    // A folder that cannot be opened is reported when the dump is to be written, as a file that cannot be created.
    folder_ = File(host_open(place->folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0));
    refused_ = is_library_place(path, folder_, name_.view());
    if (refused_) {
        LOG_ERROR("%s is a place of the library's own, which no dump may take.", path);
        fail(library_file_path);
    }
}

DumpFile::~DumpFile()
{
    if (created_ && holds_written())
        host_unlinkat(folder_.descriptor(), temporary_.c_str(), 0);
}

// What stands at the name now, when the dump may take its place. Only a plain file of the library's own user, or a
// link, may be replaced: a FIFO or device was not made for a dump to take its place, and a file of another user is not
// ours to give another owner or mode.
std::optional<DumpFile::Present> DumpFile::may_replace(const Reason& reason) const
{
    Present present;
    if (fstatat(folder_.descriptor(), name_.c_str(), &present.facts, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return present;
        fail(reason);
        return std::nullopt;
    }
    present.exists = true;
    if (S_ISLNK(present.facts.st_mode))
        return present;
    if (!S_ISREG(present.facts.st_mode)) {
        LOG_ERROR("%s holds no plain file, which a dump would replace.", name_.c_str());
        fail(reason);
        return std::nullopt;
    }
    if (present.facts.st_uid != geteuid()) {
        LOG_ERROR("%s belongs to uid %u, whose file no dump may take.", name_.c_str(),
                  static_cast<unsigned>(present.facts.st_uid));
        fail(another_users_file);
        return std::nullopt;
    }
    return present;
}

bool DumpFile::create(const Reason& reason, Start start)
{
    const std::optional<Present> present = !refused_ && folder_ ? may_replace(reason) : std::nullopt;
    if (!present) {
        if (!refused_ && !folder_)
            fail(reason);
        return false;
    }
    for (unsigned attempt = 0; !created_ && attempt < max_temporary_names; ++attempt) {
        temporary_ = temporary_name(name_, attempt);
        File written(host_openat(folder_.descriptor(), temporary_.c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, mode_public_file));
        if (!written && errno == EEXIST)
            continue;
        struct stat facts;
        if (!written || fstat(written.descriptor(), &facts) != 0)
            break;
        written_ = std::move(written);
        device_ = facts.st_dev;
        inode_ = facts.st_ino;
        created_ = true;
        if (!limit_mode(*present, start))
            break;
        return start == Start::empty || copy_present(*present, reason);
    }
    fail(reason);
    return false;
}

// A new file is as open as the library makes any; one that takes the place of a file is no more open than that was,
// and one that adds to it as open as that was.
bool DumpFile::limit_mode(const Present& present, Start start) const
{
    if (!present.exists || !S_ISREG(present.facts.st_mode))
        return true;
    struct stat made;
    if (fstat(written_.descriptor(), &made) != 0)
        return false;
    const mode_t kept = present.facts.st_mode & permission_bits;
    const mode_t mode = start == Start::with_present ? kept : made.st_mode & kept;
    return fchmod(written_.descriptor(), mode) == 0;
}

// The present file is taken only when it is the plain file that was found under that very name: a link would have the
// dump copy some other file, and a FIFO hold it up.
bool DumpFile::copy_present(const Present& present, const Reason& reason) const
{
    if (!present.exists)
        return true;
    const File file(host_openat(folder_.descriptor(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
    struct stat facts;
    const Buffer room(copy_chunk_size);
    bool copied = file && fstat(file.descriptor(), &facts) == 0 && S_ISREG(facts.st_mode) &&
                  is_same_file(facts, present.facts) && room;
    for (std::optional<size_t> count = room.size(); copied && *count == room.size();) {
        count = file.read(room.data(), room.size());
        copied = count && written_.write(room.data(), *count);
    }
    if (!copied)
        fail(reason);
    return copied;
}

bool DumpFile::write(ByteView bytes) const
{
    if (!written_) {
        errno = EBADF;
        return false;
    }
    return written_.write(bytes);
}

bool DumpFile::truncate(uint64_t size) const
{
    return written_ && written_.truncate(size);
}

// Whoever may write the folder may have put something else under the temporary name since it was made.
bool DumpFile::holds_written() const
{
    struct stat facts;
    return fstatat(folder_.descriptor(), temporary_.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(facts.st_mode) && facts.st_dev == device_ && facts.st_ino == inode_;
}

KOVA_status_t DumpFile::put_in_place(const Reason& reason, const Reason& refused)
{
    if (!created_ || !written_.sync() || !written_.close())
        return fail(refuses_writes(errno) ? refused : reason);
    if (!holds_written()) {
        LOG_ERROR("%s was replaced by another file, which the dump does not take.", temporary_.c_str());
        return fail(temporary_file_replaced);
    }
    if (!may_replace(reason))
        return KOVA_STATUS_FAILURE;
    if (host_renameat(folder_.descriptor(), temporary_.c_str(), folder_.descriptor(), name_.c_str()) != 0)
        return fail(refuses_writes(errno) ? refused : reason);
    created_ = false;
    static_cast<void>(folder_.sync());
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t DumpFile::save(ByteView bytes, const Reason& reason)
{
    if (!create(reason))
        return KOVA_STATUS_FAILURE;
    if (!write(bytes))
        return fail(reason);
    return put_in_place(reason);
}

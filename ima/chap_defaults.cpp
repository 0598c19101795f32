// Reading the default CHAP credentials, and drawing secrets.
#include "ima/chap_defaults.h"

#include "host.h"
#include "ima/trace.h"
#include "kova_kept_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace ima {
namespace {

constexpr char defaults_folder[] = "/scratch/config/NVQ/kova";
constexpr char defaults_name[] = "chap_defaults.conf";
constexpr char defaults_path[] = "/scratch/config/NVQ/kova/chap_defaults.conf";
constexpr size_t file_size_limit = 4096;
constexpr char fallback_name[] = "initiator";

constexpr size_t random_secret_length = 15;
constexpr uint32_t letters = 26;

// There is none after an error, or when the file does not fit.
std::optional<std::string_view> read_all(int fd, std::span<char> buffer)
{
    for (size_t used = 0; used < buffer.size();) {
        const ssize_t count = host_read(fd, &buffer[used], buffer.size() - used);
        if (count < 0)
            break;
        if (count == 0)
            return std::string_view(buffer.data(), used);
        used += count;
    }
    return std::nullopt;
}

// A link, a FIFO or a file with another name is none of ours, nor is what lies below a folder that is none or that is
// not the library's alone. It is not followed, and reads as empty as one that is missing or open to others does.
bool is_ignored(int error)
{
    return error == ENOTDIR || error == EPERM || host_is_misplaced(error);
}

// The file as it stands: a new one, or a change to it, is told of again.
struct Version {
    dev_t device;
    ino_t inode;
    off_t size;
    mode_t mode;
    time_t changed_s;
    long changed_ns;

    bool operator==(const Version&) const = default;
};

// Once for each version of the file, since each call that switches CHAP on reads it again.
[[gnu::format(printf, 2, 3)]] void explain_once(const struct stat& facts, const char* why, ...)
{
    static constinit std::optional<Version> explained;
    const Version version{facts.st_dev,  facts.st_ino,         facts.st_size,
                          facts.st_mode, facts.st_ctim.tv_sec, facts.st_ctim.tv_nsec};
    if (explained == version)
        return;
    explained = version;

    char reason[128];
    va_list arguments;
    va_start(arguments, why);
    vsnprintf(reason, sizeof reason, why, arguments);
    va_end(arguments);
    ppdebug("%s %s\n", defaults_path, reason);
}

// One that this user may not open at all is another user's, or one that its owner keeps from others: it holds no
// credentials of this user's. Its facts come from its folder, which needs no right to the file.
void explain_refused()
{
    const unsigned user = static_cast<unsigned>(geteuid());
    struct stat facts {};
    const int folder = host_open_kept_folder(defaults_folder, kova_own_part(defaults_folder, 0), O_RDONLY, 0);
    if (folder >= 0 && fstatat(folder, defaults_name, &facts, AT_SYMLINK_NOFOLLOW) == 0)
        explain_once(facts, "cannot be opened by uid %u and is ignored", user);
    else
        ppdebug("%s cannot be opened by uid %u and is ignored\n", defaults_path, user);
    if (folder >= 0)
        host_close(folder);
}

// A file that is missing, another user's or open to others reads as empty. One that does not fit, or that cannot be
// opened for another reason, fails the call.
std::optional<std::string_view> read_defaults(std::span<char> buffer)
{
    const int fd = host_open_kept(defaults_path, kova_own_part(defaults_path, 1), O_RDONLY, 0);
    const int error = errno;
    if (fd < 0 && error == EACCES) {
        explain_refused();
        return "";
    }
    if (fd < 0 && is_ignored(error))
        ppdebug("%s is no file of its own and is ignored\n", defaults_path);
    else if (fd < 0 && error != ENOENT)
        ppdebug("%s cannot be opened, so CHAP is not switched on: %s\n", defaults_path, strerror(error));
    if (fd < 0)
        return error == ENOENT || is_ignored(error) ? std::optional<std::string_view>("") : std::nullopt;

    // Another user's file, however private, holds the credentials that that user chose.
    std::optional<std::string_view> content = "";
    struct stat facts {};
    if (fstat(fd, &facts) != 0) {
        explain_once(facts, "is open to others and is ignored");
    } else if (facts.st_uid != geteuid()) {
        explain_once(facts, "belongs to uid %u and is ignored", static_cast<unsigned>(facts.st_uid));
    } else if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        explain_once(facts, "is open to others and is ignored");
    } else {
        content = read_all(fd, buffer);
        if (!content && facts.st_size >= static_cast<off_t>(file_size_limit))
            explain_once(facts, "holds %zu bytes or more and is not read, so CHAP is not switched on", file_size_limit);
    }
    host_close(fd);
    return content;
}

// Empty when the key is not set.
std::string_view setting(std::string_view content, std::string_view key)
{
    while (!content.empty()) {
        std::string_view line(content.data(), std::min(content.find_first_of("\r\n"), content.size()));
        content.remove_prefix(std::min(line.size() + 1, content.size()));
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
            line.remove_prefix(std::min(line.find_first_not_of(' ', key.size()), line.size()));
            return line;
        }
    }
    return "";
}

Text random_secret(Walk& walk)
{
    // A whole word for each letter leaves no bias worth the name.
    uint32_t words[random_secret_length] = {};
    if (host_random(words, sizeof words) != 0)
        walk.note(IMA_ERROR_UNEXPECTED_OS_ERROR);

    Text secret;
    std::ranges::transform(words, secret.buffer().begin(),
                           [](uint32_t word) { return static_cast<char>('a' + word % letters); });
    return secret;
}

} // namespace

Credentials default_credentials(Walk& walk, const Direction& direction)
{
    char buffer[file_size_limit];
    const std::optional<std::string_view> content = read_defaults(buffer);
    if (!content) {
        walk.note(IMA_ERROR_UNEXPECTED_OS_ERROR);
        return {};
    }

    const std::string_view name = setting(*content, "CHAPName");
    const std::string_view secret = setting(*content, direction.secret);
    if (name.size() >= Text::size)
        walk.note(IMA_ERROR_INVALID_PARAMETER);
    return {name.empty() ? fallback_name : name, secret.empty() ? random_secret(walk) : Text(secret)};
}

} // namespace ima

/*
 * Gives a test a folder under the system's temporary directory that plays the part of a root file
 * system. Paths are appended to the root as plain text, so they must begin with a slash. The two
 * methods that need a second process fork a child, which can report only through its exit status,
 * and turn a failure there into false. The destructor removes the tree with all that is in it.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// mkdtemp puts a unique name in place of the six trailing letters.
FileTree::FileTree() : root_(fs::temp_directory_path() / ("nrv-" + std::string(6, 'X')))
{
    // mkdtemp creates the folder and rewrites `root_` in place, so from here on it holds the real
    // path.
    if (!mkdtemp(root_.data()))
        throw std::system_error(errno, std::generic_category(), root_);
}

FileTree::~FileTree()
{
    // The overload with an error code reports a failed removal without throwing, since an
    // exception that leaves a destructor ends the process.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void FileTree::write(const std::string& path, std::string_view content, mode_t mode) const
{
    const fs::path file = root_ + path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    // Set afterwards, because the umask limits the mode of a new file and an existing file keeps
    // its old one.
    fs::permissions(file, static_cast<fs::perms>(mode));
}

void FileTree::remove(const std::string& path) const
{
    fs::remove_all(root_ + path);
}

bool FileTree::write_as_another_user(const std::string& path, std::string_view content, mode_t mode) const
{
    constexpr uid_t nobody = 65534;
    const fs::path file = root_ + path;
    const std::string folder = file.parent_path();
    const std::string name = file.filename();
    struct stat facts {};
    if (stat(folder.c_str(), &facts) != 0 || chmod(folder.c_str(), 0777) != 0)
        return false;

    // The child keeps of this process's rights only a descriptor of the folder, since the tree's root is private.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const pid_t child = fd >= 0 ? fork() : -1;
    // Groups and gid go first: once setuid has given up root, the child could no longer change
    // them. A test process without that right gets false.
    if (child == 0) {
        // Only calls that are safe after a fork in a process with threads.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(1);
        // O_EXCL makes an existing file a failure. fchmod then sets the exact mode, from which
        // openat has taken the umask's bits.
        const int made = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        _exit(made >= 0 && fchmod(made, mode) == 0 &&
                      ::write(made, content.data(), content.size()) == static_cast<ssize_t>(content.size())
                  ? 0
                  : 1);
    }
    if (fd >= 0)
        close(fd);
    int status = 0;
    const bool made = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The folder's mode is restored whatever the child did, and a failure to restore it also
    // answers false.
    return chmod(folder.c_str(), facts.st_mode & 07777) == 0 && made;
}

bool FileTree::is_locked(const std::string& path) const
{
    const std::string located = root_ + path;
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe after a fork in a process with threads.
        const int fd = open(located.c_str(), O_RDONLY | O_CLOEXEC);
        // F_GETLK takes no lock but rewrites the struct: `l_type` turns to F_UNLCK if the lock
        // could be had. A start and length of zero cover the whole file.
        struct flock whole_file = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
        _exit(fd >= 0 && fcntl(fd, F_GETLK, &whole_file) == 0 && whole_file.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void FileTree::link(const std::string& path, const std::string& target) const
{
    const fs::path file = root_ + path;
    fs::create_directories(file.parent_path());
    fs::create_symlink(target, file);
}

std::string FileTree::read(const std::string& path) const
{
    std::ostringstream content;
    content << std::ifstream(root_ + path, std::ios::binary).rdbuf();
    return content.str();
}

std::vector<std::string> FileTree::lines(const std::string& path) const
{
    std::vector<std::string> lines;
    std::ifstream file(root_ + path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

bool FileTree::exists(const std::string& path) const
{
    // Links are followed, so one whose target is absent counts as missing. An absolute target is
    // looked up outside the tree.
    return fs::exists(root_ + path);
}

mode_t FileTree::mode(const std::string& path) const
{
    return static_cast<mode_t>(fs::status(root_ + path).permissions());
}

std::vector<std::string> FileTree::list(const std::string& folder) const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ + folder))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

// A file tree that belongs to one test.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A temporary folder that stands for the host's "/". Paths are the host's own, such as "/var/log/NVQ/kova/kova2d.log".
class FileTree {
public:
    FileTree();
    FileTree(const FileTree&) = delete;
    ~FileTree();

    const std::string& root() const { return root_; }

    // Creates the folders on the way.
    void write(const std::string& path, std::string_view content, mode_t mode = 0644) const;
    void remove(const std::string& path) const;

    // A file of uid and gid 65534, made by that user in a child while the file's folder, which must be there, lets
    // anyone write it: as another user may have put it there before the folder was closed to others by hand. The
    // folder gets its mode back. False when the child could not make it.
    bool write_as_another_user(const std::string& path, std::string_view content, mode_t mode) const;

    // A symbolic link whose content is `target` as it stands, such as a path of the host. Creates the folders on the
    // way.
    void link(const std::string& path, const std::string& target) const;

    // A missing file reads as empty.
    std::string read(const std::string& path) const;
    std::vector<std::string> lines(const std::string& path) const;
    bool exists(const std::string& path) const;

    // Whether another process would find the file's write lock taken now. It asks from a child, because this process
    // loses its own locks on a file when it closes any descriptor of it.
    bool is_locked(const std::string& path) const;
    mode_t mode(const std::string& path) const;

    // The names in a folder, sorted.
    std::vector<std::string> list(const std::string& folder) const;

private:
    std::string root_;
};

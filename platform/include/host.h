// What a user-space program asks of the host: memory, files, devices, clocks and other programs.
//
// Each call behaves as the C library's call of the same name does, with errno set on failure. Callers name the host's
// real paths; the platform decides where the host's file tree lies, and host_open resolves a path within it: a link
// on the way that names an absolute path leads from the host's root, and ".." never above it. Calls that take a
// descriptor and are not listed here (lseek, fstat, fchmod, ftruncate) are the C library's own.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

void* host_malloc(size_t size);
void host_free(void* memory);

// Opens a file or a character device, always close-on-exec.
int host_open(const char* path, int flags, mode_t mode);
int host_close(int fd);
ssize_t host_read(int fd, void* buffer, size_t size);
ssize_t host_write(int fd, const void* data, size_t size);
int host_fsync(int fd);
int host_ioctl(int fd, unsigned long request, void* argument);

// Waits for an fcntl write lock on the whole file. Closing the descriptor releases it.
int host_lock_file(int fd);

// Takes that lock only when no other process holds it, and fails with EAGAIN or EACCES when one does.
int host_try_lock_file(int fd);

// The same on a name in an open folder, as the C library's calls of these names with a folder's descriptor. The name
// is one component of a path: it holds no "/" and is neither "." nor "..".
int host_openat(int folder, const char* name, int flags, mode_t mode);
int host_mkdirat(int folder, const char* name, mode_t mode);
int host_renameat(int from_folder, const char* from, int to_folder, const char* to);
int host_unlinkat(int folder, const char* name, int flags);

// The files and folders that a program keeps lie where others may put something first, below folders that are the
// host's own. A kept path is reached from the host's root one component at a time, each from the descriptor of the
// folder above, so that nothing swapped in meanwhile leads elsewhere. The path is absolute, its components are
// separated by "/", and none is "." or "..".
//
// Every folder that the walk passes through, from the host's root down to the last, those that links lead to included,
// belongs to root or to this process's user, and its group and others may not write it (sticky or not): then only they
// can have put what lies in it. The last `own` components are the program's own: those folders belong to its user, and
// no symbolic link is followed there. The components above them are the host's folders, such as /scratch or /var/log,
// which a host may make links: a link there is followed as the host resolves it, an absolute one from the host's root
// and a relative one from the folder that holds it, with ".." never leading above the root, and at most 40 links in all
// (ELOOP past that), when it belongs to root or to this process's user. A folder of the host's that fails this, or a
// link that does, answers as a folder that is not there (ENOENT); one of the program's own answers EPERM, and a link in
// its place ELOOP. What is no folder answers ENOTDIR, so that in the program's own place it may set that aside and
// make the folder anew.
//
// Only a real folder, or a regular file with no other name, is given, and a FIFO is not waited on. Anything else in a
// place of the program's own fails, with errno ELOOP (a link), ENOTDIR (a folder on the way that is none), EINVAL (a
// FIFO, a folder where a file is asked for), ENXIO (a socket), EISDIR or EMLINK (a file with further hard links).

// With O_CREAT in `flags`, each missing folder of the path is made with `mode`, as "mkdir -p" would; nothing is made
// where a link points.
int host_open_kept_folder(const char* path, unsigned own, int flags, mode_t mode);

// A kept file in a folder of host_open_kept_folder, opened as open(2) does with `flags` and `mode`. O_TRUNC waits
// until the file is known to be the program's own.
int host_open_kept_at(int folder, const char* name, int flags, mode_t mode);

// The same by its path, whose last component is the file, which is always the program's own.
int host_open_kept(const char* path, unsigned own, int flags, mode_t mode);

// The same for a file of this process's user alone in a folder of the host's that may be a shared one: a sticky folder
// of root's that anyone may write, such as /tmp. Such a folder may only be the last on the way, and a file there that
// belongs to another user is not taken (EPERM).
int host_open_kept_shared(const char* path, int flags, mode_t mode);

// Why the last walk of this thread to a kept path stopped short: the place of the host where it stopped and the reason,
// as "/store/scratch belongs to uid 65534". Empty when the walk reached its last folder.
const char* host_kept_refusal(void);

// Whether the last walk stopped where nothing is: a folder of the path is not there, and nothing was refused.
int host_kept_missing(void);

// Whether the last walk stopped at what the rule above refuses, rather than where nothing is or a call failed.
int host_kept_refused(void);

// Whether a failed open of a kept file met, in the file's own place, what cannot be one: it is not the program's, and
// may be set aside.
int host_is_misplaced(int error);

int host_access(const char* path, int mode);
int host_chmod(const char* path, mode_t mode);
int host_mkdir(const char* path, mode_t mode);
int host_rename(const char* from, const char* to);
int host_unlink(const char* path);

int host_gethostname(char* name, size_t size);

// Fills a buffer with bytes fit for a secret. Returns 0 or -1.
int host_random(void* buffer, size_t size);

// Microseconds since the epoch.
uint64_t host_time_us(void);

// Microseconds since some moment of the host's, on a clock that nobody sets: it neither steps nor runs back, so that a
// wait can be measured on it.
uint64_t host_monotonic_us(void);

void host_sleep_us(uint64_t duration);

// Runs the program named by arguments[0], looked up in the host's /sbin, /bin, /usr/sbin and /usr/bin, with no shell
// between. Returns its exit status, or -1 when it could not be started or was killed.
int host_run(const char* const arguments[]);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

/*
 * Stands between the program and the system calls that touch files, so that a test can list them,
 * make one fail, or end the process just before one. Each __wrap_ function works out the path the
 * call is about, passes it with the kind of call to shouldFail, and makes the real call only if
 * that returns false. One registry per process holds the counting and the paths of open
 * descriptors, which the open and close wrappers keep up to date. A test calls arm or record
 * first, then runs the code, and disarm hands back the recorded calls.
 */
#include "tests/fault/SyscallFaults.h"

#include <cerrno>
#include <cstdarg>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
// C linkage keeps these names unmangled, as the linker's --wrap option needs: a call to open goes
// to __wrap_open, and __real_open reaches the C library's own. A function added here needs its own
// --wrap option in the build.
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
ssize_t __real_read(int fd, void* data, size_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_unlink(const char* path);
int __real_rename(const char* from, const char* to);
int __real_link(const char* from, const char* to);
int __real_close(int fd);
int __real_mkdir(const char* path, mode_t mode);
int __real_rmdir(const char* path);
int __real_openat(int dir, const char* path, int flags, ...);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);
int __real_unlinkat(int dir, const char* path, int flags);
int __real_mkdirat(int dir, const char* path, mode_t mode);
}

namespace syscallfaults {
namespace {

using Registry = faultinjection::Registry<Call, int, int>;

// Never destroyed: calls made while the process exits still go through the wrappers.
Registry& registry()
{
    static Registry* const r = new Registry;
    return *r;
}

// Counts the call and tells whether it is the one to fail (errno is then set).
bool shouldFail(Call call, const std::string& subject)
{
    const std::optional<int> error = registry().count(call, subject);
    // _exit runs no destructors or exit handlers and flushes no stdio buffers, so the disk stays
    // as the earlier calls left it. The code is negative, hence the minus sign for the exit
    // status.
    if (error && *error == kEndProcess)
        ::_exit(-kEndProcess);
    if (error)
        errno = *error;
    return error.has_value();
}

// The path a name relative to the folder open as `dir` stands for.
std::string pathAt(int dir, const char* name)
{
    // An absolute name ignores the folder, and AT_FDCWD has no descriptor to look up, so a
    // relative name stays relative there.
    if (dir == AT_FDCWD || name[0] == '/')
        return name;
    std::string folder = registry().pathOf(dir);
    // The registry has no path for this descriptor, so the kernel is asked: with dir 7 open on
    // /tmp/a, the link /proc/self/fd/7 reads /tmp/a, and the name x gives /tmp/a/x.
    if (folder.empty()) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(dir);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        // readlink adds no terminating null, so the length must come from its result.
        if (n > 0)
            folder.assign(target, static_cast<std::size_t>(n));
    }
    return folder + "/" + name;
}

} // namespace

const char* nameOf(Call call)
{
    // Indexed by the enumerator's value without a bounds check: the order must match Call's, and a
    // new enumerator needs its name at the same position.
    static const char* const kNames[] = {"open",   "write", "fsync", "fdatasync", "rename", "link",
                                         "unlink", "close", "read",  "mkdir",     "rmdir"};
    return kNames[static_cast<int>(call)];
}

void arm(Call call, int nth, int errorNumber)
{
    // With Call::Rename and nth 3, two renames are carried out and the third is not.
    registry().arm(call, nth, errorNumber);
}

void record()
{
    registry().record();
}

std::vector<Record> disarm()
{
    return registry().disarm();
}

} // namespace syscallfaults

using syscallfaults::Call;
using syscallfaults::pathAt;
using syscallfaults::registry;
using syscallfaults::shouldFail;

extern "C" {

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (shouldFail(Call::Open, path))
        return -1;
    const int fd = __real_open(path, flags, mode);
    // Only a successful open has a descriptor to remember; later reads, writes and syncs are
    // reported under this path.
    if (fd >= 0)
        registry().opened(fd, path);
    return fd;
}

ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    if (shouldFail(Call::Write, registry().pathOf(fd)))
        return -1;
    return __real_write(fd, data, size);
}

ssize_t __wrap_read(int fd, void* data, size_t size)
{
    if (shouldFail(Call::Read, registry().pathOf(fd)))
        return -1;
    return __real_read(fd, data, size);
}

int __wrap_fsync(int fd)
{
    if (shouldFail(Call::Fsync, registry().pathOf(fd)))
        return -1;
    return __real_fsync(fd);
}

int __wrap_fdatasync(int fd)
{
    if (shouldFail(Call::Fdatasync, registry().pathOf(fd)))
        return -1;
    return __real_fdatasync(fd);
}

int __wrap_mkdir(const char* path, mode_t mode)
{
    if (shouldFail(Call::Mkdir, path))
        return -1;
    return __real_mkdir(path, mode);
}

int __wrap_rmdir(const char* path)
{
    if (shouldFail(Call::Rmdir, path))
        return -1;
    return __real_rmdir(path);
}

int __wrap_unlink(const char* path)
{
    if (shouldFail(Call::Unlink, path))
        return -1;
    return __real_unlink(path);
}

int __wrap_rename(const char* from, const char* to)
{
    // The subject is the destination, the name being replaced, whereas link reports its source.
    if (shouldFail(Call::Rename, to))
        return -1;
    return __real_rename(from, to);
}

int __wrap_link(const char* from, const char* to)
{
    if (shouldFail(Call::Link, from))
        return -1;
    return __real_link(from, to);
}

int __wrap_close(int fd)
{
    // Read before closed() makes the registry drop the descriptor. That in turn comes before the
    // real close, after which another thread could be given the same number.
    const std::string subject = registry().pathOf(fd);
    registry().closed(fd);
    if (shouldFail(Call::Close, subject)) {
        // A failed close still releases the descriptor.
        const int why = errno;
        __real_close(fd);
        // The real close may have overwritten errno, and the caller must see the injected error.
        errno = why;
        return -1;
    }
    return __real_close(fd);
}

int __wrap_openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const std::string subject = pathAt(dir, path);
    // Counted as the same kind as plain open, so an nth open counts both.
    if (shouldFail(Call::Open, subject))
        return -1;
    const int fd = __real_openat(dir, path, flags, mode);
    if (fd >= 0)
        registry().opened(fd, subject);
    return fd;
}

int __wrap_mkdirat(int dir, const char* path, mode_t mode)
{
    if (shouldFail(Call::Mkdir, pathAt(dir, path)))
        return -1;
    return __real_mkdirat(dir, path, mode);
}

int __wrap_unlinkat(int dir, const char* path, int flags)
{
    // One system call does two jobs: with AT_REMOVEDIR it removes a folder, so it counts as rmdir.
    if (shouldFail((flags & AT_REMOVEDIR) ? Call::Rmdir : Call::Unlink, pathAt(dir, path)))
        return -1;
    return __real_unlinkat(dir, path, flags);
}

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (shouldFail(Call::Rename, pathAt(toDir, to)))
        return -1;
    return __real_renameat(fromDir, from, toDir, to);
}

} // extern "C"

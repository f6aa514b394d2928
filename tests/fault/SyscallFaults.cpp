#include "tests/fault/SyscallFaults.h"

#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
ssize_t __real_read(int fd, void* data, size_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_unlink(const char* path);
int __real_rename(const char* from, const char* to);
int __real_link(const char* from, const char* to);
int __real_close(int fd);
}

namespace syscallfaults {
namespace {

struct State
{
    bool active = false;
    Call call = Call::Open;
    int nth = 0;
    int errorNumber = 0;
    std::array<int, kCallKinds> counts{};
    std::vector<Record> records;
    std::map<int, std::string> openPaths;
};

State& state()
{
    static State s;
    return s;
}

std::mutex& guard()
{
    static std::mutex m;
    return m;
}

std::string pathOf(int fd)
{
    const std::lock_guard lock(guard());
    const auto found = state().openPaths.find(fd);
    return found == state().openPaths.end() ? std::string() : found->second;
}

// Counts the call and tells whether it is the one to fail (errno is then set).
bool shouldFail(Call call, const std::string& subject)
{
    const std::lock_guard lock(guard());
    State& s = state();
    if (!s.active)
        return false;
    s.records.push_back({call, subject});
    if (++s.counts[static_cast<int>(call)] != s.nth || call != s.call)
        return false;
    s.records.back().failed = true;
    errno = s.errorNumber;
    return true;
}

} // namespace

const char* nameOf(Call call)
{
    static const char* const kNames[] = {"open", "write",  "fsync", "fdatasync", "rename",
                                         "link", "unlink", "close", "read"};
    return kNames[static_cast<int>(call)];
}

void arm(Call call, int nth, int errorNumber)
{
    const std::lock_guard lock(guard());
    State& s = state();
    s = State{};
    s.active = true;
    s.call = call;
    s.nth = nth;
    s.errorNumber = errorNumber;
}

void record()
{
    arm(Call::Open, 0, 0);
}

std::vector<Record> disarm()
{
    const std::lock_guard lock(guard());
    State& s = state();
    s.active = false;
    s.openPaths.clear();
    return std::move(s.records);
}

} // namespace syscallfaults

using syscallfaults::Call;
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
    const std::lock_guard lock(syscallfaults::guard());
    if (fd >= 0 && syscallfaults::state().active)
        syscallfaults::state().openPaths[fd] = path;
    return fd;
}

ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    if (shouldFail(Call::Write, syscallfaults::pathOf(fd)))
        return -1;
    return __real_write(fd, data, size);
}

ssize_t __wrap_read(int fd, void* data, size_t size)
{
    if (shouldFail(Call::Read, syscallfaults::pathOf(fd)))
        return -1;
    return __real_read(fd, data, size);
}

int __wrap_fsync(int fd)
{
    if (shouldFail(Call::Fsync, syscallfaults::pathOf(fd)))
        return -1;
    return __real_fsync(fd);
}

int __wrap_fdatasync(int fd)
{
    if (shouldFail(Call::Fdatasync, syscallfaults::pathOf(fd)))
        return -1;
    return __real_fdatasync(fd);
}

int __wrap_unlink(const char* path)
{
    if (shouldFail(Call::Unlink, path))
        return -1;
    return __real_unlink(path);
}

int __wrap_rename(const char* from, const char* to)
{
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
    const std::string subject = syscallfaults::pathOf(fd);
    {
        const std::lock_guard lock(syscallfaults::guard());
        syscallfaults::state().openPaths.erase(fd);
    }
    if (shouldFail(Call::Close, subject)) {
        // A failed close still releases the descriptor.
        const int why = errno;
        __real_close(fd);
        errno = why;
        return -1;
    }
    return __real_close(fd);
}

} // extern "C"

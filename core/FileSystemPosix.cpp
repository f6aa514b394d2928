// The POSIX form of the core's file-system calls (Linux first; other systems where noted).
#include "core/FileSystem.h"

#include "core/SystemReasons.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#if defined(__linux__) && defined(SYS_openat2) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define VELMORA_OPENAT2 1
#endif

namespace fsys {
namespace {

// Calls waiting for the disk side by side: enough for the file system to fold their waits into
// few commits.
constexpr std::size_t kSideBySide = 8;
// What statfs reports for ext4, whose journal commits every change in order.
constexpr long kExt4Magic = 0xEF53;

// Threads starting files' writes at once, and the files each takes in turn: their writes reach
// the disk together, and far fewer files are open at once than any limit allows.
constexpr std::size_t kWritersAtOnce = 4;
constexpr std::size_t kRun = 64;
// Files from which one sync of a whole file system without a journal beats a sync of each.
constexpr std::size_t kManyFiles = 64;

int fdOf(const File& file)
{
    return static_cast<int>(file.handle());
}

Error lastError()
{
    return errorOf(errno);
}

Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::Other;
}

Error describe(int result, const struct stat& st, Info& info)
{
    info = Info{};
    if (result != 0)
        return errno == ENOENT || errno == ENOTDIR ? Error{} : lastError();
    info.kind = kindOf(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.size = st.st_size;
    return {};
}

// Opens `path` with `flags` (and O_CLOEXEC) as `file`.
Error openFile(const std::string& path, int flags, File& file, mode_t mode = 0)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return lastError();
    file.adopt(fd);
    return {};
}

// Files to sync are named relative to the folder `dir` (AT_FDCWD for paths).
Error openToSync(int dir, const std::string& path, File& file)
{
    const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    file.adopt(fd);
    return {};
}

Error syncData(const File& file)
{
    record({Op::SyncData, {}, {}, file.handle()});
    if (::fdatasync(fdOf(file)) != 0)
        return lastError();
    return {};
}

Error syncOne(int dir, const std::string& path)
{
    File file;
    if (Error error = openToSync(dir, path, file))
        return error;
    return syncData(file);
}

// Calls work(i) for each i below `count`, on up to `most` threads at once (the calling thread
// among them).
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& work,
                std::size_t most = kSideBySide)
{
    if (g_recorder)
        most = 1; // told in one order, from one thread
    std::atomic<std::size_t> next{0};
    const auto loop = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            work(i);
    };
    std::vector<std::thread> threads;
    const std::size_t helpers = std::min(most, count) - (count > 0 ? 1 : 0);
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(loop);
        } catch (const std::system_error&) {
            break; // fewer helpers: the calling thread does the rest
        }
    }
    loop();
    for (std::thread& thread : threads)
        thread.join();
}

// Each file gets its own data sync, several side by side, so that the file system can fold
// their waits into few commits.
Error syncSideBySide(int dir, const std::vector<std::string>& paths, std::size_t& failed)
{
    std::atomic<std::size_t> firstFailed{paths.size()};
    std::vector<Error> errors(paths.size());
    sideBySide(paths.size(), [&](std::size_t i) {
        errors[i] = syncOne(dir, paths[i]);
        std::size_t expected = paths.size();
        while (errors[i] && i < expected && !firstFailed.compare_exchange_weak(expected, i)) {
        }
    });
    failed = firstFailed.load();
    return failed < paths.size() ? errors[failed] : Error{};
}

#ifdef __linux__
// Writes out the data of the files paths[first, end), then waits for them. Clears `sameDevice`
// when one of them is not on `device`.
Error writeOutRun(int dir, const std::vector<std::string>& paths, std::size_t first,
                  std::size_t end, dev_t device, std::atomic<bool>& sameDevice, std::size_t& failed)
{
    std::vector<File> writing(end - first);
    for (std::size_t i = first; i < end; ++i) {
        File& file = writing[i - first];
        struct stat st;
        Error error = openToSync(dir, paths[i], file);
        if (!error && ::fstat(fdOf(file), &st) != 0)
            error = lastError();
        if (error) {
            failed = i;
            return error;
        }
        if (st.st_dev != device)
            sameDevice = false;
        ::sync_file_range(fdOf(file), 0, 0, SYNC_FILE_RANGE_WRITE); // a failure shows below
    }
    for (std::size_t i = first; i < end; ++i) {
        record({Op::WaitWritten, {}, {}, writing[i - first].handle()});
        if (::sync_file_range(fdOf(writing[i - first]), 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            failed = i;
            return lastError();
        }
    }
    return {};
}

// Whether the file system on `device` keeps a journal, which commits every change in the order
// made: the kernel lists each journal in /proc/fs/jbd2 under its device's name and "-8" (vda-8,
// sda1-8, dm-0-8). Where that cannot be told, there is none. An ext4 made without a journal
// writes each file's size and each folder's names back on its own, in no order.
bool keepsJournal(dev_t device)
{
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link, target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return false;
    target.resize(static_cast<std::size_t>(length));
    const std::string name = target.substr(target.rfind('/') + 1);
    struct stat st;
    return !name.empty() && ::stat(("/proc/fs/jbd2/" + name + "-8").c_str(), &st) == 0;
}

// Writes out every file's data and waits for them. Starting each file's writes costs the
// processor more than waiting for them, so runs of files are taken by as many threads as the
// machine has processors (up to kWritersAtOnce). `sameDevice` tells whether all lie on
// `device`; `failed` is the first file that failed.
Error writeOutAll(int dir, const std::vector<std::string>& paths, dev_t device, bool& sameDevice,
                  std::size_t& failed)
{
    const std::size_t runs = (paths.size() + kRun - 1) / kRun;
    std::vector<Error> errors(runs);
    std::vector<std::size_t> failedAt(runs, 0);
    std::atomic<bool> same{true};
    const std::size_t writers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kWritersAtOnce);
    sideBySide(
        runs,
        [&](std::size_t r) {
            errors[r] = writeOutRun(dir, paths, r * kRun, std::min(paths.size(), (r + 1) * kRun),
                                    device, same, failedAt[r]);
        },
        writers);
    for (std::size_t r = 0; r < runs; ++r) {
        if (errors[r]) {
            failed = failedAt[r];
            return errors[r];
        }
    }
    sameDevice = same;
    return {};
}

// Whether every one of `paths` lies on `device`.
bool allOn(int dir, const std::vector<std::string>& paths, dev_t device)
{
    struct stat st;
    return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return ::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device;
    });
}
#endif

} // namespace

// The reason is Japanese in every locale, since it stands under a Japanese message; the system's
// own words (in the locale's language) follow only for a code the table does not know.
std::string reasonFor(int code)
{
    return systemreasons::reasonFor(code, std::error_code(code, std::generic_category()).message());
}

Error errorOf(int code)
{
    return {code, reasonFor(code)};
}

Error lookUp(const std::string& path, Info& info)
{
    struct stat st;
    const int result = ::lstat(path.c_str(), &st);
    return describe(result, st, info);
}

Error lookUpFollowing(const std::string& path, Info& info)
{
    struct stat st;
    const int result = ::stat(path.c_str(), &st);
    return describe(result, st, info);
}

Error readLink(const std::string& path, std::string& target)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return lastError();
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            target = std::move(text);
            return {};
        }
        if (text.size() >= (1u << 20))
            return errorOf(ENAMETOOLONG);
        text.resize(text.size() * 2);
    }
}

std::uint64_t currentUser()
{
    return ::geteuid();
}

bool ownersKept()
{
    return true;
}

bool mayChangeOwner()
{
    return ::geteuid() == 0;
}

unsigned defaultFileMode()
{
    // Read where the system shows it: setting the mask to read it would change it for a moment
    // for every thread of the process.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~mask;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

void File::closeHandle(std::intptr_t handle)
{
    if (handle != kNone)
        ::close(static_cast<int>(handle));
}

Error lookUpOpen(const File& file, Info& info)
{
    struct stat st;
    const int result = ::fstat(fdOf(file), &st);
    if (result != 0)
        return lastError();
    return describe(result, st, info);
}

Error createExclusive(const std::string& path, File& file, unsigned mode)
{
    record({Op::Create, path});
    return openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, file,
                    static_cast<mode_t>(mode & 0777));
}

namespace {

// A file just opened for reading without blocking: kept only if it is a regular file, which then
// reads as usual (blocking).
Error keepIfRegular(File& file)
{
    const int fd = fdOf(file);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const Error error = lastError();
        file.adopt(File::kNone);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        file.adopt(File::kNone);
        return S_ISDIR(st.st_mode) ? errorOf(EISDIR)
                                   : Error{EINVAL, std::string(systemreasons::kNotARegularFile)};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {};
}

} // namespace

Error openForReading(const std::string& path, File& file)
{
    if (Error error = openFile(path, O_RDONLY | O_NONBLOCK, file))
        return error;
    return keepIfRegular(file);
}

Error setAccess(File& file, unsigned mode, const Info* owner)
{
    record({Op::SetAccess, {}, {}, file.handle()});
    const int fd = fdOf(file);
    if (owner && mayChangeOwner() &&
        ::fchown(fd, static_cast<uid_t>(owner->owner), static_cast<gid_t>(owner->group)) != 0)
        return lastError();
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0)
        return lastError();
    return {};
}

Error write(File& file, const void* data, std::size_t size)
{
    record({Op::Write, {}, {}, file.handle(), static_cast<std::int64_t>(size)});
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fdOf(file), bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            return errorOf(EIO);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Error read(File& file, void* data, std::size_t size, std::size_t& got)
{
    for (;;) {
        const ssize_t n = ::read(fdOf(file), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            got = 0;
            return lastError();
        }
        got = static_cast<std::size_t>(n);
        return {};
    }
}

void startWriting(File& file, std::int64_t offset, std::int64_t size)
{
#ifdef __linux__
    ::sync_file_range(fdOf(file), offset, size, SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)offset, (void)size;
#endif
}

Error close(File& file)
{
    record({Op::Close, {}, {}, file.handle()});
    const int fd = static_cast<int>(file.release());
    if (fd >= 0 && ::close(fd) != 0)
        return lastError();
    return {};
}

namespace {

// The recorder is told which way the files are synced: by name (a data sync each, or the
// journal's one commit), or as the whole file system. `handle` is the folder `dir` is, if any.
Error syncFilesIn(int dir, std::intptr_t handle, const std::vector<std::string>& paths,
                  std::size_t& failed, bool& namesToo)
{
    failed = 0;
    namesToo = false;
    const Call byName{Op::SyncFiles, {}, {}, handle, 0, &paths};
    if (paths.size() < 2) {
        record(byName);
        return paths.empty() ? Error{} : syncOne(dir, paths.front());
    }
#ifdef __linux__
    File first;
    struct stat st;
    struct statfs fs
    {};
    Error error = openToSync(dir, paths.front(), first);
    if (!error && (::fstat(fdOf(first), &st) != 0 || ::fstatfs(fdOf(first), &fs) != 0))
        error = lastError();
    if (error) {
        record(byName);
        return error;
    }
    const bool journal = fs.f_type == kExt4Magic && keepsJournal(st.st_dev);
    record(byName);
    if (journal) {
        // The journal commits in order: once every file's data are written (and waited for,
        // which also logs their sizes and blocks), one data sync of any of them commits the
        // journal with every file's metadata, their creation among them, and flushes the disk's
        // cache. That costs about what one sync of the whole file system costs on a quiet disk,
        // but waits for nothing of other programs'.
        bool sameDevice = false;
        if (Error error = writeOutAll(dir, paths, st.st_dev, sameDevice, failed))
            return error;
        if (sameDevice) {
            error = syncData(first);
            namesToo = !error;
            return error;
        }
    } else if (paths.size() >= kManyFiles && allOn(dir, paths, st.st_dev)) {
        // With no journal to keep changes in order, each file would need a sync of its own,
        // each waiting for the disk: for many files one sync of the file system costs less,
        // names included, though it also waits for other programs' unsaved data there.
        record({Op::SyncAll, {}, {}, first.handle()});
        if (::syncfs(fdOf(first)) != 0)
            return lastError();
        namesToo = true;
        return {};
    }
#else
    record(byName);
#endif
    return syncSideBySide(dir, paths, failed);
}

} // namespace

Error syncFiles(const std::vector<std::string>& paths, std::size_t& failed, bool& namesToo)
{
    return syncFilesIn(AT_FDCWD, File::kNone, paths, failed, namesToo);
}

Error syncFolder(const std::string& folder)
{
    record({Op::SyncFolder, folder});
    File file;
    if (Error error = openFile(folder, O_RDONLY | O_DIRECTORY, file))
        return error;
    // Some file systems cannot sync a folder: their names are then made durable otherwise.
    record({Op::SyncEntries, {}, {}, file.handle()});
    if (::fsync(fdOf(file)) != 0 && errno != EINVAL && errno != ENOTSUP)
        return lastError();
    return {};
}

Error replace(const std::string& from, const std::string& to)
{
    record({Op::Replace, from, to});
    if (::rename(from.c_str(), to.c_str()) != 0)
        return lastError();
    return {};
}

Error remove(const std::string& path)
{
    record({Op::Remove, path});
    if (::unlink(path.c_str()) != 0)
        return lastError();
    return {};
}

Error makeFolder(const std::string& path, unsigned mode)
{
    record({Op::MakeFolder, path});
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 0777)) != 0)
        return lastError();
    return {};
}

Error removeFolder(const std::string& path)
{
    record({Op::RemoveFolder, path});
    if (::rmdir(path.c_str()) != 0)
        return lastError();
    return {};
}

namespace {

// The names in the open `dir`, without "." and "..", into `names`; `dir` is closed.
Error readNames(DIR* dir, std::vector<std::string>& names)
{
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int why = errno;
    ::closedir(dir);
    return why != 0 ? errorOf(why) : Error{};
}

} // namespace

Error listFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return lastError();
    return readNames(dir, names);
}

// --- Folders held open ---------------------------------------------------------------------

namespace {

int fdOf(const Folder& folder)
{
    return static_cast<int>(folder.handle());
}

Error describeAt(const Folder& in, const std::string& name, Info& info)
{
    struct stat st;
    const int result = ::fstatat(fdOf(in), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    return describe(result, st, info);
}

// Opens the entry `name` of `in` as a folder, never through a link: where the kernel has
// openat2, no part of the lookup may be a link or leave `in`; elsewhere O_NOFOLLOW refuses a
// link as the last (and only) part.
int openFolderEntry(int in, const std::string& name)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#ifdef VELMORA_OPENAT2
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = kFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, in, name.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return static_cast<int>(fd);
        missing = true; // an older kernel, or a filter that refuses the call
    }
#endif
    return ::openat(in, name.c_str(), kFlags);
}

Error openAt(const Folder& in, const std::string& name, int flags, File& file, mode_t mode = 0)
{
    const int fd = ::openat(fdOf(in), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return lastError();
    file.adopt(fd);
    return {};
}

} // namespace

Error openFolder(const std::string& path, Folder& folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    folder.m_file.adopt(fd);
    folder.m_path = path;
    return {};
}

Error openFolderAt(const Folder& in, const std::string& name, Folder& folder)
{
    const int fd = openFolderEntry(fdOf(in), name);
    if (fd < 0)
        return lastError();
    folder.m_file.adopt(fd);
    folder.m_path = in.path() == "/" ? "/" + name : in.path() + "/" + name;
    return {};
}

Error lookUpAt(const Folder& in, const std::string& name, Info& info)
{
    return describeAt(in, name, info);
}

Error createAt(const Folder& in, const std::string& name, File& file, unsigned mode)
{
    record({Op::Create, name, {}, in.handle()});
    return openAt(in, name, O_WRONLY | O_CREAT | O_EXCL, file, static_cast<mode_t>(mode & 0777));
}

Error openForReadingAt(const Folder& in, const std::string& name, File& file)
{
    if (Error error = openAt(in, name, O_RDONLY | O_NONBLOCK, file))
        return error;
    return keepIfRegular(file);
}

Error replaceAt(const Folder& fromFolder, const std::string& from, const Folder& toFolder,
                const std::string& to)
{
    record({Op::Replace, from, to, fromFolder.handle(), 0, nullptr, toFolder.handle()});
    if (::renameat(fdOf(fromFolder), from.c_str(), fdOf(toFolder), to.c_str()) != 0)
        return lastError();
    return {};
}

Error removeAt(const Folder& in, const std::string& name)
{
    record({Op::Remove, name, {}, in.handle()});
    if (::unlinkat(fdOf(in), name.c_str(), 0) != 0)
        return lastError();
    return {};
}

Error mayReplace(const Folder&, const std::string&)
{
    // A rename over a file needs only the folder's write access, which the staging folder's
    // creation has shown.
    return {};
}

Error makeFolderAt(const Folder& in, const std::string& name, unsigned mode)
{
    record({Op::MakeFolder, name, {}, in.handle()});
    if (::mkdirat(fdOf(in), name.c_str(), static_cast<mode_t>(mode & 0777)) != 0)
        return lastError();
    return {};
}

Error removeFolderAt(const Folder& in, const std::string& name)
{
    record({Op::RemoveFolder, name, {}, in.handle()});
    if (::unlinkat(fdOf(in), name.c_str(), AT_REMOVEDIR) != 0)
        return lastError();
    return {};
}

Error listFolder(const Folder& folder, std::vector<std::string>& names)
{
    names.clear();
    // A copy of the handle, which the listing closes; it shares the position, so it starts
    // from the beginning.
    const int copy = ::fcntl(fdOf(folder), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return lastError();
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const Error error = lastError();
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    return readNames(dir, names);
}

Error syncFiles(const Folder& folder, const std::vector<std::string>& names, std::size_t& failed,
                bool& namesToo)
{
    return syncFilesIn(fdOf(folder), folder.handle(), names, failed, namesToo);
}

Error syncFolder(const Folder& folder)
{
    record({Op::SyncFolder, {}, {}, folder.handle()});
    // Some file systems cannot sync a folder: their names are then made durable otherwise.
    record({Op::SyncEntries, {}, {}, folder.handle()});
    if (::fsync(fdOf(folder)) != 0 && errno != EINVAL && errno != ENOTSUP)
        return lastError();
    return {};
}

bool keepsInodeNumbers(const Folder& folder)
{
#ifdef __linux__
    struct statfs fs
    {};
    if (::fstatfs(fdOf(folder), &fs) != 0)
        return false;
    // The file systems whose inode numbers are stored on the disk (or, for tmpfs and ramfs, live
    // as long as the files do). Everything else, FUSE and the FAT family among it, is not here.
    constexpr unsigned long kKeepers[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // XFS
        0x9123683E, // Btrfs
        0x01021994, // tmpfs
        0x858458F6, // ramfs
        0xF2F52010, // F2FS
        0x2FC12FC1, // ZFS
        0x3153464A, // JFS
        0x52654973, // ReiserFS
        0x3434,     // NILFS
        0xCA451A4E, // bcachefs
    };
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    return std::find(std::begin(kKeepers), std::end(kKeepers), type) != std::end(kKeepers);
#else
    (void)folder;
    return false;
#endif
}

FolderLock::~FolderLock()
{
    unlock();
}

// The lock is the file kLockName in the folder, locked with flock. Its permission bits let only
// the folder's writers open it, and only for writing (so that no reader can hold any lock on it
// either); a file of that name that this user cannot open is taken as held. It is removed while
// held, just before the release, and a lock taken on a file that was removed meanwhile (its name
// now names another file, or none) is given up and taken anew.
Error FolderLock::tryLock(const Folder& folder, bool& taken)
{
    unlock();
    taken = false;
    const std::string name(kLockName);
    struct stat in;
    if (::fstat(fdOf(folder), &in) != 0)
        return lastError();
    const mode_t bits = 0200 | (in.st_mode & 0022);
    for (int attempt = 0; attempt < 100; ++attempt) {
        File file;
        Error error = openAt(folder, name, O_WRONLY | O_CREAT | O_NONBLOCK, file, bits);
        if (error) {
            Info there;
            if (error.code == EACCES && !describeAt(folder, name, there) &&
                there.kind == Kind::Regular)
                return {}; // another writer's lock, held or left by a kill: waited for
            return error;
        }
        struct stat st;
        if (::fstat(fdOf(file), &st) != 0)
            return lastError();
        // A second name of some other file (a hard link planted in a shared folder) is no lock
        // of ours, and its bits are never changed.
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
            return errorOf(EEXIST);
        // Made just now by this user: only the folder's writers may open it. The folder's group
        // writes it where the folder's group may write (allowed where this user is a member).
        if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != bits) {
            // At best: where the group cannot be given, the lock is this user's alone, which
            // only makes the folder's other writers wait for it.
            if ((in.st_mode & 0020) && st.st_gid != in.st_gid) {
                [[maybe_unused]] const int grouped =
                    ::fchown(fdOf(file), static_cast<uid_t>(-1), in.st_gid);
            }
            ::fchmod(fdOf(file), bits);
        }
        bool locks = true;
        while (::flock(fdOf(file), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                return {};
            // A file system without locks (some network mounts) leaves saves unserialised, as
            // every program that writes there is.
            if (errno == ENOLCK || errno == EOPNOTSUPP) {
                locks = false;
                break;
            }
            return lastError();
        }
        struct stat now;
        if (locks && (::fstatat(fdOf(folder), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                      now.st_ino != st.st_ino || now.st_dev != st.st_dev))
            continue; // removed by the holder that just released it: taken anew
        const int copy = ::fcntl(fdOf(folder), F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return lastError();
        m_folder.adopt(copy);
        m_file = std::move(file);
        taken = true;
        return {};
    }
    return {}; // taken and removed by others again and again: waited for
}

void FolderLock::unlock()
{
    if (m_file.isOpen()) {
        // Removed while held: whoever opened it meanwhile finds it gone once they hold it.
        ::unlinkat(static_cast<int>(m_folder.handle()), std::string(kLockName).c_str(), 0);
        ::flock(fdOf(m_file), LOCK_UN);
        m_file.adopt(File::kNone);
        m_folder.adopt(File::kNone);
    }
}

Error randomBytes(void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace fsys

// The explorer's executable is linked with --wrap for the calls that wait for the disk: they
// return at once, having done nothing. What a power cut keeps is the persistence model's to say,
// from the calls the save made (the file-system layer tells its recorder of each), not the
// disk's.
//
// It also wraps the calls by which the save tells what disk it is on, so that a test can show
// it the disk a model stands for (crash::showDisk): the kind of file system (fstatfs), and
// whether the kernel lists a journal for the device (the link under /sys/dev/block that names
// the device, and the entry under /proc/fs/jbd2). Every other use of them passes through.
#include "tests/fault/CrashStateExplorer.h"

#include <atomic>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

std::atomic<crash::Disk> g_disk{crash::Disk::AsItIs};

constexpr long kShownExt4Type = 0xEF53;
constexpr long kShownExFatType = 0x2011BAB0;
constexpr char kDeviceLinks[] = "/sys/dev/block/";
constexpr char kJournals[] = "/proc/fs/jbd2/";
constexpr char kDeviceName[] = "../../devices/virtual/block/velmora-disk";

bool startsWith(const char* path, const char* prefix)
{
    return path && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

crash::Disk shown()
{
    return g_disk.load(std::memory_order_relaxed);
}

bool journalShown()
{
    return shown() == crash::Disk::Ext4WithJournal;
}

} // namespace

void crash::showDisk(Disk disk)
{
    g_disk = disk;
}

extern "C" {

int __real_fstatfs(int, struct statfs*);
int __real_stat(const char*, struct stat*);
ssize_t __real_readlink(const char*, char*, size_t);

int __wrap_fsync(int)
{
    return 0;
}

int __wrap_fdatasync(int)
{
    return 0;
}

int __wrap_syncfs(int)
{
    return 0;
}

int __wrap_sync_file_range(int, off64_t, off64_t, unsigned int)
{
    return 0;
}

int __wrap_fstatfs(int fd, struct statfs* fs)
{
    const int result = __real_fstatfs(fd, fs);
    if (result == 0 && shown() != crash::Disk::AsItIs)
        fs->f_type = journalShown() ? kShownExt4Type : kShownExFatType;
    return result;
}

ssize_t __wrap_readlink(const char* path, char* target, size_t size)
{
    if (!journalShown() || !startsWith(path, kDeviceLinks))
        return __real_readlink(path, target, size);
    const size_t length = std::strlen(kDeviceName);
    std::memcpy(target, kDeviceName, length < size ? length : size);
    return static_cast<ssize_t>(length < size ? length : size);
}

int __wrap_stat(const char* path, struct stat* st)
{
    if (!journalShown() || !startsWith(path, kJournals))
        return __real_stat(path, st);
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0555;
    return 0;
}

} // extern "C"

// The explorer's executable is linked with --wrap for the calls that wait for the disk: they
// return at once, having done nothing. What a power cut keeps is the persistence model's to say,
// not the disk's.
#include <sys/types.h>

extern "C" {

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

} // extern "C"

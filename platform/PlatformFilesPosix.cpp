// The platform layer's file-system calls on POSIX systems (see PlatformFiles.h).
#include "platform/PlatformFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pfiles {

FolderScan::~FolderScan()
{
    close();
}

// Clearing the handle is what turns atEnd() true. It also lets close() run again without effect,
// as when the destructor follows a next() that already reached the end.
void FolderScan::close()
{
    if (m_handle)
        ::closedir(static_cast<DIR*>(m_handle));
    m_handle = nullptr;
}

fsys::Error FolderScan::open(const std::string& folder, bool details)
{
    // Any earlier scan is dropped first, so after a failed open the object is closed and next()
    // returns no entries and no error.
    close();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return fsys::errorOf(errno);
    m_handle = dir;
    m_folder = folder;
    m_details = details;
    return {};
}

fsys::Error FolderScan::next(std::size_t count, std::vector<Entry>& out)
{
    DIR* dir = static_cast<DIR*>(m_handle);
    if (!dir)
        return {};
    const int fd = ::dirfd(dir);
    for (std::size_t taken = 0; taken < count;) {
        // readdir returns null both at the end and on failure. Only an errno cleared beforehand
        // tells them apart, and the fstatat below may have set it in an earlier round.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            // Kept before close(), because closedir may change errno. Entries appended so far stay
            // in `out` even when an error is returned.
            const int error = errno;
            close();
            return error ? fsys::errorOf(error) : fsys::Error{};
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isFile = entry->d_type == DT_REG;
        bool isFolder = entry->d_type == DT_DIR;
        struct stat info;
        bool haveInfo = false;
        if (m_details || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // Looked up relative to the open folder, so a change of the current folder during the
            // scan does not matter. Flags of 0 follow symbolic links. If the call fails for an
            // entry whose type readdir gave as a file or folder, the entry is still listed, with
            // size and time left at -1.
            haveInfo = ::fstatat(fd, name, &info, 0) == 0;
            if (haveInfo) {
                isFile = S_ISREG(info.st_mode);
                isFolder = S_ISDIR(info.st_mode);
            } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                isFile = isFolder = false; // a dangling link, or gone meanwhile
            }
        }
        if (!isFile && !isFolder)
            continue;
        Entry e;
        e.name = name;
        e.folder = isFolder;
        e.hidden = name[0] == '.';
        if (m_details && haveInfo) {
            e.size = isFile ? static_cast<std::int64_t>(info.st_size) : -1;
            e.modified = static_cast<std::int64_t>(info.st_mtime);
        }
        out.push_back(std::move(e));
        // Skipped entries do not count towards `count`.
        ++taken;
    }
    return {};
}

fsys::Error changeFolder(const std::string& folder)
{
    return ::chdir(folder.c_str()) == 0 ? fsys::Error{} : fsys::errorOf(errno);
}

fsys::Error currentFolder(std::string& folder)
{
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::strlen(buffer.c_str()));
            folder = std::move(buffer);
            return {};
        }
        if (errno != ERANGE)
            return fsys::errorOf(errno);
        // A path of 300 bytes fails with ERANGE at 256 and fits at 512.
        buffer.resize(buffer.size() * 2);
    }
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}

std::string mountInfoText()
{
    std::ifstream file("/proc/self/mountinfo", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> driveRoots()
{
    return {};
}

DriveKind driveKind(const std::string&)
{
    return DriveKind::Unknown;
}

std::string userFolder(UserFolder)
{
    return {}; // the desktop's folders are named in user-dirs.dirs (Places)
}

int nameProblem(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return EINVAL;
    // The limit is in bytes: where NAME_MAX is 255, 86 characters of three UTF-8 bytes each make
    // 258 and are refused.
    return name.size() > NAME_MAX ? ENAMETOOLONG : 0;
}

} // namespace pfiles

// The platform layer's file-system calls on Windows (see PlatformFiles.h), through the ANSI
// (...A) API, so names are the code page bytes the rest of the program holds.
#include "platform/PlatformFiles.h"

#include "core/PathForm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <windows.h>

#include <shlobj.h>

namespace pfiles {

namespace {

// The open search and the entry it found but nobody took yet.
struct Search
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA found{};
    // True while `found` holds an entry that next() has not looked at. It is needed because
    // FindFirstFileA delivers the first entry together with the handle.
    bool pending = false;
};

// Several system codes share one errno value, and any code not listed becomes EINVAL.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_READY:
        return EIO;
    default:
        return EINVAL;
    }
}

fsys::Error lastError()
{
    return fsys::errorOf(errnoOf(::GetLastError()));
}

// FILETIME counts steps of 100 nanoseconds since 1601. Dividing gives whole seconds, and the
// subtraction moves the start to 1970: 116444736010000000 ticks are 11644473601 seconds, which
// gives 1.
std::int64_t unixSeconds(const FILETIME& time)
{
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

} // namespace

FolderScan::~FolderScan()
{
    close();
}

// m_handle owns the Search, so the system handle and the object are released together. A null
// handle means closed, which is what atEnd() tests.
void FolderScan::close()
{
    auto* search = static_cast<Search*>(m_handle);
    if (search) {
        ::FindClose(search->handle);
        delete search;
    }
    m_handle = nullptr;
}

fsys::Error FolderScan::open(const std::string& folder, bool details)
{
    close();
    // A name's last byte may be the second byte 0x5C of a double-byte character, no separator.
    std::string pattern = folder;
    // `C:\data` becomes `C:\data\*`, while `C:\` gets only the star. An empty folder becomes `*`,
    // which searches the current folder.
    if (!pattern.empty() && FolderPartLength(pattern, PathForm::Windows) != pattern.size())
        pattern += '\\';
    pattern += '*';
    auto* search = new Search;
    search->handle = ::FindFirstFileA(pattern.c_str(), &search->found);
    if (search->handle == INVALID_HANDLE_VALUE) {
        // Read before the delete, since freeing memory may change the thread's last error.
        const fsys::Error error = lastError();
        delete search;
        return error;
    }
    search->pending = true;
    m_handle = search;
    m_folder = folder;
    m_details = details;
    return {};
}

fsys::Error FolderScan::next(std::size_t count, std::vector<Entry>& out)
{
    auto* search = static_cast<Search*>(m_handle);
    for (std::size_t taken = 0; search && taken < count;) {
        // The first round after open() uses the entry already fetched; fetching here regardless
        // would lose it.
        if (!search->pending) {
            if (!::FindNextFileA(search->handle, &search->found)) {
                // Saved before close(), whose FindClose may overwrite it. Running out of entries
                // is reported as success, with atEnd() true.
                const DWORD error = ::GetLastError();
                close();
                return error == ERROR_NO_MORE_FILES ? fsys::Error{} : fsys::errorOf(errnoOf(error));
            }
        }
        // Cleared before the filter below, so that a skipped entry is not examined again forever.
        search->pending = false;
        const WIN32_FIND_DATAA& data = search->found;
        const std::string name = data.cFileName;
        if (name == "." || name == ".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
            continue;
        Entry e;
        e.name = name;
        e.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.hidden = name.front() == '.' || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        // The search has already returned size and time, so details need no further system call
        // here. A folder's size stays -1.
        if (m_details) {
            if (!e.folder)
                e.size = static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
            e.modified = unixSeconds(data.ftLastWriteTime);
        }
        out.push_back(std::move(e));
        ++taken;
    }
    return {};
}

fsys::Error changeFolder(const std::string& folder)
{
    return ::SetCurrentDirectoryA(folder.c_str()) ? fsys::Error{} : lastError();
}

fsys::Error currentFolder(std::string& folder)
{
    // With no buffer the call returns the size including the final zero; the second call returns
    // the length without it. For `C:\data` these are 8 and 7, so a length that reaches `size`
    // means the path did not fit.
    const DWORD size = ::GetCurrentDirectoryA(0, nullptr);
    if (size == 0)
        return lastError();
    std::string buffer(size, '\0');
    const DWORD length = ::GetCurrentDirectoryA(size, buffer.data());
    if (length == 0 || length >= size)
        return lastError();
    buffer.resize(length);
    folder = std::move(buffer);
    return {};
}

std::string homeFolder()
{
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return profile;
    // Used only when USERPROFILE is unset or empty. Both parts must exist, since either alone is
    // no full path: `C:` and `\Users\me` join to `C:\Users\me`.
    const char* drive = std::getenv("HOMEDRIVE");
    const char* path = std::getenv("HOMEPATH");
    return drive && path ? std::string(drive) + path : std::string();
}

std::string mountInfoText()
{
    return {};
}

std::vector<std::string> driveRoots()
{
    // The roots one after another, each ended by a zero byte; drives may come and go between
    // the two calls.
    std::string buffer;
    for (DWORD size = 128;;) {
        buffer.assign(size, '\0');
        const DWORD length = ::GetLogicalDriveStringsA(size, buffer.data());
        if (length == 0)
            return {};
        // On success the length leaves out the last zero byte and is below `size`. Otherwise it is
        // the room needed, and the loop tries again with one byte more.
        if (length < size) {
            buffer.resize(length);
            break;
        }
        size = length + 1;
    }
    std::vector<std::string> roots;
    for (std::size_t start = 0; start < buffer.size();) {
        const std::size_t end = std::min(buffer.find('\0', start), buffer.size());
        if (end > start)
            roots.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

DriveKind driveKind(const std::string& root)
{
    switch (::GetDriveTypeA(root.c_str())) {
    case DRIVE_REMOVABLE:
        return DriveKind::Removable;
    case DRIVE_FIXED:
        return DriveKind::Fixed;
    case DRIVE_REMOTE:
        return DriveKind::Remote;
    case DRIVE_CDROM:
        return DriveKind::CdRom;
    case DRIVE_RAMDISK:
        return DriveKind::RamDisk;
    default:
        return DriveKind::Unknown;
    }
}

std::string userFolder(UserFolder which)
{
    char path[MAX_PATH];
    const int folder = which == UserFolder::Desktop ? CSIDL_DESKTOPDIRECTORY : CSIDL_PERSONAL;
    if (FAILED(::SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

int nameProblem(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return EINVAL;
    // Code page 932: a lead byte and the byte after it are one character, whatever that byte is.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Skipping the second byte keeps names such as ソ (0x83 0x5C) valid, whose second byte
        // would otherwise be refused as a backslash.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            ++i;
            continue;
        }
        if (c < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return EINVAL;
    }
    // Counted in bytes, so a double-byte character counts twice.
    return name.size() > MAX_PATH ? ENAMETOOLONG : 0;
}

} // namespace pfiles

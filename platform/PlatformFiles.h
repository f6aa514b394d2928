#pragma once

#include "core/FileSystem.h"

#include <cstdint>
#include <string>
#include <vector>

// The file-system calls of the platform layer (folder lists, the current folder, the home
// folder, the mounted volumes), one file per system: PlatformFilesPosix.cpp, or on Windows
// PlatformFilesWin32.cpp. No other file of platform/ includes a system header; what core's
// fsys offers (lookUp, lookUpFollowing) is used from there. Paths and names are the system's
// bytes, never converted; failures are fsys::Error codes (errno-style).
namespace pfiles {

// One entry of a folder: a regular file or a folder (a symbolic link counts as what it names;
// anything else is left out).
struct Entry
{
    std::string name;
    bool folder = false;
    bool hidden = false;        // a name starting with '.' (on Windows also the hidden attribute)
    std::int64_t size = -1;     // bytes, for files; -1 when not asked for or not known
    std::int64_t modified = -1; // seconds since 1970 (UTC); -1 when not asked for or not known
};

// Reads a folder a piece at a time, so that a caller can list a huge folder between other work.
//
//     FolderScan scan;
//     if (fsys::Error e = scan.open(folder, true)) ...
//     while (!scan.atEnd()) if (fsys::Error e = scan.next(500, entries)) ...
class FolderScan
{
public:
    FolderScan() = default;
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    // Starts reading `folder`. With `details`, each entry gets its size and modification time
    // (one more system call per entry).
    fsys::Error open(const std::string& folder, bool details);
    // Appends up to `count` more entries to `out`; at the end of the folder atEnd() turns true.
    fsys::Error next(std::size_t count, std::vector<Entry>& out);
    bool atEnd() const { return m_handle == nullptr; }
    void close();

private:
    void* m_handle = nullptr; // the system's folder handle
    std::string m_folder;
    bool m_details = false;
};

// Makes `folder` the process's current folder.
fsys::Error changeFolder(const std::string& folder);
fsys::Error currentFolder(std::string& folder);
// The running user's home folder, or an empty string when the system does not tell.
std::string homeFolder();
// The system's mount table in the mountinfo form (empty where the system has none).
std::string mountInfoText();
// The roots of the system's drives ("C:\"), in the order of their letters, where volumes are
// drive letters; empty elsewhere.
std::vector<std::string> driveRoots();
// What kind of drive the root `root` of driveRoots() is (Unknown elsewhere).
enum class DriveKind
{
    Unknown,
    Removable,
    Fixed,
    Remote,
    CdRom,
    RamDisk,
};
DriveKind driveKind(const std::string& root);
// A folder the system keeps for the user (on Windows the desktop and the documents folder), or
// an empty string where the system names none.
enum class UserFolder
{
    Desktop,
    Documents,
};
std::string userFolder(UserFolder which);
// Whether `name` can be the name of a file here: 0, or the errno-style code that says why not
// (ENAMETOOLONG, EINVAL for a character the system does not allow in names).
int nameProblem(const std::string& name);

} // namespace pfiles

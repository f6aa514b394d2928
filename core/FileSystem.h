#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every file-system call the core makes, in one small set of primitives that each system can
// provide: the POSIX form lives in FileSystemPosix.cpp, the only file of the core that includes
// system headers. Paths are byte strings passed through unchanged. A call that fails returns an
// Error holding an errno-style code (the <cerrno> constants) and its reason text (reasonFor). How a
// save uses them to stay safe is core/SaveTransaction.h's matter.
namespace fsys {

struct Error
{
    int code = 0; // 0: no error
    std::string reason;

    explicit operator bool() const { return code != 0; }
};

// The reason to show for an errno-style code, under a Japanese message: Japanese text from
// core/SystemReasons where it has the code (on POSIX systems; Windows keeps its own texts, which
// are in the user's language), with the system's text after it otherwise.
std::string reasonFor(int code);
Error errorOf(int code);

enum class Kind
{
    Missing,
    Regular,
    Directory,
    Link,
    Other, // a FIFO, a device, a socket
};

struct Info
{
    Kind kind = Kind::Missing;
    unsigned mode = 0; // permission bits with set-id and sticky bits (07777)
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0; // with `device`, tells one file from every other while it exists
    std::int64_t size = 0;
};

// What `path` is, without following a link in its last part (the link itself is described).
// A missing file is no error: its kind is Missing.
Error lookUp(const std::string& path, Info& info);
// The same, but a link in the last part is followed.
Error lookUpFollowing(const std::string& path, Info& info);
// The text of the symbolic link at `path`.
Error readLink(const std::string& path, std::string& target);

// The user this process acts as, comparable with Info::owner.
std::uint64_t currentUser();
// True where files carry an owner and permission bits that say who else may write them (POSIX);
// false where access control lists decide (Windows), which this code does not read.
bool ownersKept();
// True when this process may give a file to another owner and group (as root).
bool mayChangeOwner();
// The permission bits a newly created file gets by default (0666 less the creation mask).
unsigned defaultFileMode();

// An open file, closed when the object is destroyed. Moves, never copies.
class File
{
public:
    File() = default;
    ~File() { closeHandle(m_handle); }
    File(File&& other) noexcept : m_handle(other.release()) {}
    File& operator=(File&& other) noexcept
    {
        if (this != &other)
            adopt(other.release());
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return m_handle != kNone; }
    std::intptr_t handle() const { return m_handle; }
    void adopt(std::intptr_t handle)
    {
        closeHandle(m_handle);
        m_handle = handle;
    }
    std::intptr_t release() { return std::exchange(m_handle, kNone); }

    static constexpr std::intptr_t kNone = -1;

private:
    // Closes `handle` unless it is kNone, ignoring any error; each system's file defines it.
    static void closeHandle(std::intptr_t handle);

    std::intptr_t m_handle = kNone;
};

// What the open `file` is.
Error lookUpOpen(const File& file, Info& info);

// Creates `path` for writing; fails with EEXIST if any file (or link) is already there. The new
// file gets the permission bits `mode` less the creation mask: by default its owner alone may
// read and write it.
Error createExclusive(const std::string& path, File& file, unsigned mode = 0600);
// Opens an existing regular file for reading; anything else (a folder, a FIFO, a device) fails
// without blocking.
Error openForReading(const std::string& path, File& file);
// Gives an open file the permission bits `mode` and, when `owner` is set and mayChangeOwner(),
// that owner and group. Owner and group go first, since changing them may clear set-id bits.
Error setAccess(File& file, unsigned mode, const Info* owner);
// Writes all of `size` bytes.
Error write(File& file, const void* data, std::size_t size);
// Reads up to `size` bytes; `got` is 0 at the end of the file.
Error read(File& file, void* data, std::size_t size, std::size_t& got);
// A hint that the bytes just written from `offset` may go to the disk now; never waits.
void startWriting(File& file, std::int64_t offset, std::int64_t size);
Error close(File& file);

// Makes the data of each named file durable, and the metadata needed to read it back. Only these
// files are waited for, never other programs' unsaved data, except where the disk keeps no
// journal and the files are many: there one sync of the file system is cheaper than a sync
// each, and waits for everything unsaved on that disk.
// On failure `failed` is the index of a file that could not be synced. `namesToo` tells whether
// the files' names (their creation in their folders) were made durable as well.
Error syncFiles(const std::vector<std::string>& paths, std::size_t& failed, bool& namesToo);
// Makes the names in `folder` durable (renames, creations, removals). Does nothing where the
// system makes renames durable itself.
Error syncFolder(const std::string& folder);

// Puts `from` in the place of `to` in one step: `to` names either its old file or the new one at
// every instant. Both are in one folder, or at least on one file system. Fails with EISDIR when
// `to` is a folder.
Error replace(const std::string& from, const std::string& to);
Error remove(const std::string& path);
// Makes the folder `path` with the permission bits `mode` (less the creation mask); fails with
// EEXIST if anything is there.
Error makeFolder(const std::string& path, unsigned mode);
// Removes the empty folder `path`.
Error removeFolder(const std::string& path);
// The names in `folder`, without "." and "..".
Error listFolder(const std::string& folder, std::vector<std::string>& names);

// A folder held open, so that the calls below act on the folder that was opened and checked,
// whatever its name comes to mean meanwhile. Names given with it are plain names in it.
// Moves, never copies.
class Folder
{
public:
    bool isOpen() const { return m_file.isOpen(); }
    std::intptr_t handle() const { return m_file.handle(); }
    const File& file() const { return m_file; }
    // The path it was opened by: for messages, and for systems whose calls take paths only.
    const std::string& path() const { return m_path; }
    void close()
    {
        m_file.adopt(File::kNone);
        m_path.clear();
    }

private:
    friend Error openFolder(const std::string& path, Folder& folder);
    friend Error openFolderAt(const Folder& in, const std::string& name, Folder& folder);

    File m_file;
    std::string m_path;
};

// Opens the folder `path` (links in it are followed: it is the path the user chose).
Error openFolder(const std::string& path, Folder& folder);
// Opens the folder `name` in `in`; fails (ELOOP or ENOTDIR) unless that entry is itself a folder:
// a symbolic link, a junction or any other reparse point is never followed. On Windows the
// folder is held so that nobody can rename or remove it while it is open.
Error openFolderAt(const Folder& in, const std::string& name, Folder& folder);
// What the entry `name` in `in` is, a link described as itself; missing is no error.
Error lookUpAt(const Folder& in, const std::string& name, Info& info);
// As createExclusive, the new file `name` in `in`.
Error createAt(const Folder& in, const std::string& name, File& file, unsigned mode = 0600);
// As openForReading, the file `name` in `in`; a link there is refused (ELOOP).
Error openForReadingAt(const Folder& in, const std::string& name, File& file);
// As replace: the entry `from` in `fromFolder` takes the place of `to` in `toFolder`.
Error replaceAt(const Folder& fromFolder, const std::string& from, const Folder& toFolder,
                const std::string& to);
// Removes the entry `name` (not a folder) from `in`.
Error removeAt(const Folder& in, const std::string& name);
// Whether the existing file `name` in `in` can be replaced now, as far as can be told without
// replacing it (Windows refuses read-only files and files held open by others).
Error mayReplace(const Folder& in, const std::string& name);
// Makes the folder `name` in `in`, as makeFolder.
Error makeFolderAt(const Folder& in, const std::string& name, unsigned mode);
// Removes the empty folder `name` from `in`.
Error removeFolderAt(const Folder& in, const std::string& name);
// The names in the open folder, without "." and "..".
Error listFolder(const Folder& folder, std::vector<std::string>& names);
// As syncFiles, for files named in one folder.
Error syncFiles(const Folder& folder, const std::vector<std::string>& names, std::size_t& failed,
                bool& namesToo);
// As syncFolder, for the open folder.
Error syncFolder(const Folder& folder);

// Whether the file system holding `folder` keeps a file's device and inode number for as long
// as the file exists, across a remount: decided by the kind of file system, from a list of
// those known to keep them (on Linux: ext2/3/4, XFS, Btrfs, tmpfs, F2FS and a few more; on
// Windows: NTFS and ReFS). Every other one is taken as the FAT family, whose numbers last only
// while a file is in the system's cache. A FUSE mount is never on the list: its numbers are
// whatever its program makes up.
bool keepsInodeNumbers(const Folder& folder);

// An exclusive lock on a folder, for one save at a time in it. Released when the object is
// destroyed. Only those who may write the folder can take it: a user who may only read it
// cannot open the lock at all (on POSIX systems the lock is an empty file ".velmora-lock" in the
// folder, which its owner alone can read and which only the folder's writers can open, made
// while the lock is held and removed before it is released; after a kill it stays, empty,
// until the next save into the folder takes it and removes it).
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool isHeld() const { return m_file.isOpen(); }
    // Takes the lock if it is free, without waiting; `taken` tells whether it was. A file system
    // without locks (some network mounts) counts as free.
    Error tryLock(const Folder& folder, bool& taken);
    void unlock();

private:
    File m_file;
    File m_folder; // where the lock lies, while it is held
};

// The name of the lock in a folder (POSIX systems).
inline constexpr std::string_view kLockName = ".velmora-lock";

// Fills `data` from the system's random source (suited for names others must not predict).
Error randomBytes(void* data, std::size_t size);

// The calls above that change what is on the disk, as a recorder is told of them.
enum class Op
{
    Create,       // createExclusive: path
    Write,        // write: handle, size
    SetAccess,    // setAccess: handle
    Close,        // close: handle
    SyncFiles,    // syncFiles: paths
    SyncFolder,   // syncFolder: path
    Replace,      // replace: path (from), other (to)
    Remove,       // remove: path
    MakeFolder,   // makeFolder: path
    RemoveFolder, // removeFolder: path
    // The system calls that wait for the disk, as the calls above make them (in whichever way
    // syncFiles chooses), each told with the open file or folder it is made on.
    WaitWritten, // a file's data written to the disk, nothing flushed (sync_file_range): handle
    SyncData,    // a file's data and size made durable (fdatasync): handle
    SyncEntries, // a folder's entries made durable (fsync of the folder): handle
    SyncAll,     // everything on the file system made durable (syncfs): handle of a file on it
};

// One changing call, as it is about to be made. Views into the caller's arguments, valid only
// during Recorder::before(). A call on an open file gives its handle; a call that names files
// relative to an open folder gives the folder's handle and the names.
struct Call
{
    Op op;
    std::string_view path = {};
    std::string_view other = {};
    std::intptr_t handle = File::kNone;
    std::int64_t size = 0;
    const std::vector<std::string>* paths = nullptr;
    std::intptr_t otherHandle = File::kNone; // the folder `other` is in, when it is named so
};

// Told of each changing call just before it is made, for tests that replay a save's calls (as a
// power cut would have left them). None by default; the calls then cost one test of a pointer.
// Set only while no save runs. While one is set, calls that would run side by side on threads
// run one after the other, so that it is told of them in one order, from one thread.
class Recorder
{
public:
    virtual ~Recorder() = default;
    virtual void before(const Call& call) = 0;
};

inline Recorder* g_recorder = nullptr;

inline void setRecorder(Recorder* recorder)
{
    g_recorder = recorder;
}

inline void record(const Call& call)
{
    if (g_recorder)
        g_recorder->before(call);
}

} // namespace fsys

// The Windows form of the core's file-system calls. Every call is an ANSI ("...A") function, so
// a path is taken as the bytes the core holds, in the ANSI code page (932 on the program's home
// system): a double-byte character whose second byte is 0x5C stays one character. Errors carry
// the errno-style code the portable code tests and the system's own text from FormatMessageA.
#include "core/FileSystem.h"

#include "core/SystemReasons.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>

namespace fsys {
namespace {

// The largest piece handed to one ReadFile or WriteFile call (they count in 32 bits).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

HANDLE handleOf(const File& file)
{
    return reinterpret_cast<HANDLE>(file.handle());
}

std::intptr_t valueOf(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

// How system errors and errno-style codes stand for each other, so that portable code can tell
// the cases apart. codeFor() takes the first row with a system error (EIO when none has it);
// systemErrorFor() the first row with a code. A row marked `spellOnly` only names the system
// error for its code.
struct ErrorRow
{
    DWORD error;
    int code;
    bool spellOnly = false;
};

constexpr ErrorRow kErrorRows[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_CANNOT_MAKE, EACCES},
    {ERROR_ACCESS_DENIED, EPERM, true},
    {ERROR_ACCESS_DENIED, EISDIR, true}, // what Windows itself says when a folder is opened
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP, true},
    {ERROR_IO_DEVICE, EIO, true},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_INVALID_FUNCTION, ENOTSUP},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_TOO_MANY_LINKS, EMLINK},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
};

// The errno-style code for a system error.
int codeFor(DWORD error)
{
    for (const ErrorRow& row : kErrorRows) {
        if (row.error == error && !row.spellOnly)
            return row.code;
    }
    return EIO;
}

// The system error that stands for an errno-style code raised by portable code.
DWORD systemErrorFor(int code)
{
    for (const ErrorRow& row : kErrorRows) {
        if (row.code == code)
            return row.error;
    }
    return ERROR_SUCCESS;
}

// The system's text for `error` in the user's language and the ANSI code page, without its line
// end; "" when the system has none.
std::string systemText(DWORD error)
{
    char* buffer = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text(buffer ? buffer : "", buffer ? n : 0);
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

Error errorOfSystem(DWORD error)
{
    std::string text = systemText(error);
    if (text.empty()) // the table's text for the code it maps to, with the Windows number
        text = systemreasons::reasonFor(codeFor(error), "(Windows " + std::to_string(error) + ")");
    return {codeFor(error), std::move(text)};
}

Error lastError()
{
    return errorOfSystem(::GetLastError());
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Describes `path`. A reparse point (a symbolic link or a junction) in the last part is
// described itself unless `follow`: Windows programs replace such a name, they do not write
// through it, so it counts as "another kind of file".
Error describe(const std::string& path, bool follow, Info& info)
{
    info = Info{};
    const HANDLE handle = ::CreateFileA(
        path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    BY_HANDLE_FILE_INFORMATION about{};
    if (handle != INVALID_HANDLE_VALUE) {
        File file;
        file.adopt(valueOf(handle));
        const BOOL ok = ::GetFileInformationByHandle(handle, &about);
        const DWORD type = ::GetFileType(handle);
        const DWORD error = ::GetLastError();
        if (!ok)
            return errorOfSystem(error);
        if (type != FILE_TYPE_DISK) {
            info.kind = Kind::Other;
            return {};
        }
    } else {
        // Some files cannot be opened even for their attributes (a file being deleted, say).
        const DWORD error = ::GetLastError();
        if (isMissing(error))
            return {};
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
            return isMissing(::GetLastError()) ? Error{} : errorOfSystem(error);
        about.dwFileAttributes = data.dwFileAttributes;
        about.nFileSizeHigh = data.nFileSizeHigh;
        about.nFileSizeLow = data.nFileSizeLow;
    }
    const DWORD attributes = about.dwFileAttributes;
    if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        info.kind = Kind::Other;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = Kind::Directory;
    else
        info.kind = Kind::Regular;
    info.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    info.device = about.dwVolumeSerialNumber;
    info.inode = (std::uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
    info.size =
        static_cast<std::int64_t>((std::uint64_t{about.nFileSizeHigh} << 32) | about.nFileSizeLow);
    return {};
}

} // namespace

// Windows words its own errors in the user's language already (FormatMessage with the default
// language), so its text is kept; the Japanese table answers only for a code that has no Windows
// error of its own, where the C run time's text would be English.
std::string reasonFor(int code)
{
    if (const DWORD error = systemErrorFor(code)) {
        std::string text = systemText(error);
        if (!text.empty())
            return text;
    }
    return systemreasons::reasonFor(code, std::error_code(code, std::generic_category()).message());
}

Error errorOf(int code)
{
    return {code, reasonFor(code)};
}

Error lookUp(const std::string& path, Info& info)
{
    return describe(path, false, info);
}

Error lookUpFollowing(const std::string& path, Info& info)
{
    return describe(path, true, info);
}

Error readLink(const std::string&, std::string&)
{
    // lookUp() never reports a link here, so nothing asks for one's text.
    return errorOf(EINVAL);
}

std::uint64_t currentUser()
{
    return 0;
}

bool ownersKept()
{
    return false;
}

bool mayChangeOwner()
{
    return false;
}

unsigned defaultFileMode()
{
    return 0666;
}

void File::closeHandle(std::intptr_t handle)
{
    if (handle != kNone)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

Error lookUpOpen(const File& file, Info& info)
{
    info = Info{};
    BY_HANDLE_FILE_INFORMATION about{};
    if (!::GetFileInformationByHandle(handleOf(file), &about))
        return lastError();
    info.kind =
        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
    info.mode = (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    info.device = about.dwVolumeSerialNumber;
    info.inode = (std::uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
    info.size =
        static_cast<std::int64_t>((std::uint64_t{about.nFileSizeHigh} << 32) | about.nFileSizeLow);
    return {};
}

Error createExclusive(const std::string& path, File& file, unsigned)
{
    // Shared as POSIX files are, since the portable code syncs, renames and removes files by
    // name while they may still be open; who may open the file at all is the folder's access
    // control list's matter.
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    file.adopt(valueOf(handle));
    return {};
}

Error openForReading(const std::string& path, File& file)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return errorOf(EISDIR);
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    file.adopt(valueOf(handle));
    // A device name (CON, NUL, COM1, a pipe) opens, but is no file to read a playlist from.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        file.adopt(File::kNone);
        return {EINVAL, std::string(systemreasons::kNotARegularFile)};
    }
    return {};
}

Error setAccess(File&, unsigned, const Info*)
{
    // Windows files have no permission bits to copy; their access comes from the folder. A
    // read-only target is refused where it would be replaced (see replace()).
    return {};
}

Error write(File& file, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        if (!::WriteFile(handleOf(file), bytes, piece, &written, nullptr))
            return lastError();
        if (written == 0)
            return errorOf(EIO);
        bytes += written;
        size -= written;
    }
    return {};
}

Error read(File& file, void* data, std::size_t size, std::size_t& got)
{
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (!::ReadFile(handleOf(file), data, piece, &n, nullptr)) {
        got = 0;
        return lastError();
    }
    got = n;
    return {};
}

void startWriting(File&, std::int64_t, std::int64_t)
{
    // The system writes behind on its own; nothing to ask for.
}

Error close(File& file)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file.release());
    if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle))
        return lastError();
    return {};
}

Error syncFiles(const std::vector<std::string>& paths, std::size_t& failed, bool& namesToo)
{
    failed = 0;
    namesToo = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // FlushFileBuffers needs a handle with write access.
        File file;
        file.adopt(valueOf(::CreateFileA(paths[i].c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
        Error error;
        if (!file.isOpen() || !::FlushFileBuffers(handleOf(file)))
            error = lastError();
        if (error) {
            failed = i;
            return error;
        }
    }
    return {};
}

Error syncFolder(const std::string&)
{
    // Each rename is written through (MOVEFILE_WRITE_THROUGH): the names are durable already.
    return {};
}

Error replace(const std::string& from, const std::string& to)
{
    // Windows refuses to replace a read-only file; say so the same way wherever the file lies
    // (some file systems and emulations would let it be replaced).
    const DWORD attributes = ::GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return errorOf(EISDIR);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return errorOfSystem(ERROR_ACCESS_DENIED);
    if (!::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastError();
    return {};
}

Error remove(const std::string& path)
{
    if (!::DeleteFileA(path.c_str()))
        return lastError();
    return {};
}

Error makeFolder(const std::string& path, unsigned)
{
    if (!::CreateDirectoryA(path.c_str(), nullptr))
        return lastError();
    return {};
}

Error removeFolder(const std::string& path)
{
    if (!::RemoveDirectoryA(path.c_str()))
        return lastError();
    return {};
}

Error listFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Error{} : errorOfSystem(error);
    }
    do {
        const std::string_view name = found.cFileName;
        if (name != "." && name != "..")
            names.emplace_back(name);
    } while (::FindNextFileA(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Error{} : errorOfSystem(error);
}

// --- Folders held open ---------------------------------------------------------------------
//
// Windows calls take paths, so a held folder is named by the path it was opened by; what makes
// that safe is the handle itself: it is opened without FILE_SHARE_DELETE, so that nobody can
// rename or remove the folder (or put a junction at its name) while it is held.

namespace {

std::string inside(const Folder& folder, const std::string& name)
{
    // The folder's path never ends in a separator (but for a drive's root): a last byte 0x5C
    // is the second byte of a double-byte character.
    std::string path = folder.path();
    if (!path.empty() && path != "\\" && path != "/" && !(path.size() == 3 && path[1] == ':'))
        path += '\\';
    return path + name;
}

HANDLE openHeld(const std::string& path, bool reparsePoint)
{
    return ::CreateFileA(
        path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (reparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

} // namespace

Error openFolder(const std::string& path, Folder& folder)
{
    const HANDLE handle = openHeld(path, false);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    folder.m_file.adopt(valueOf(handle));
    BY_HANDLE_FILE_INFORMATION about{};
    if (!::GetFileInformationByHandle(handle, &about)) {
        const Error error = lastError();
        folder.close();
        return error;
    }
    if (!(about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder.close();
        return errorOf(ENOTDIR);
    }
    folder.m_path = path;
    return {};
}

Error openFolderAt(const Folder& in, const std::string& name, Folder& folder)
{
    const std::string path = inside(in, name);
    const HANDLE handle = openHeld(path, true);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    File held;
    held.adopt(valueOf(handle));
    BY_HANDLE_FILE_INFORMATION about{};
    if (!::GetFileInformationByHandle(handle, &about))
        return lastError();
    if (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return errorOf(ELOOP);
    if (!(about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return errorOf(ENOTDIR);
    folder.m_file = std::move(held);
    folder.m_path = path;
    return {};
}

Error lookUpAt(const Folder& in, const std::string& name, Info& info)
{
    return describe(inside(in, name), false, info);
}

Error createAt(const Folder& in, const std::string& name, File& file, unsigned mode)
{
    return createExclusive(inside(in, name), file, mode);
}

Error openForReadingAt(const Folder& in, const std::string& name, File& file)
{
    Info info;
    if (Error error = describe(inside(in, name), false, info))
        return error;
    if (info.kind == Kind::Other)
        return errorOf(ELOOP);
    return openForReading(inside(in, name), file);
}

Error replaceAt(const Folder& fromFolder, const std::string& from, const Folder& toFolder,
                const std::string& to)
{
    return replace(inside(fromFolder, from), inside(toFolder, to));
}

Error removeAt(const Folder& in, const std::string& name)
{
    return remove(inside(in, name));
}

Error mayReplace(const Folder& in, const std::string& name)
{
    // Windows refuses to replace a read-only file, or one another program holds open without
    // letting others delete it: said before anything is replaced.
    const std::string path = inside(in, name);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return errorOfSystem(ERROR_ACCESS_DENIED);
    File probe;
    probe.adopt(valueOf(::CreateFileA(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    return probe.isOpen() ? Error{} : lastError();
}

Error makeFolderAt(const Folder& in, const std::string& name, unsigned mode)
{
    return makeFolder(inside(in, name), mode);
}

Error removeFolderAt(const Folder& in, const std::string& name)
{
    return removeFolder(inside(in, name));
}

Error listFolder(const Folder& folder, std::vector<std::string>& names)
{
    return listFolder(folder.path(), names);
}

Error syncFiles(const Folder& folder, const std::vector<std::string>& names, std::size_t& failed,
                bool& namesToo)
{
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names)
        paths.push_back(inside(folder, name));
    return syncFiles(paths, failed, namesToo);
}

Error syncFolder(const Folder&)
{
    // Each rename is written through (MOVEFILE_WRITE_THROUGH): the names are durable already.
    return {};
}

bool keepsInodeNumbers(const Folder& folder)
{
    // NTFS and ReFS keep a file's index for as long as the file exists; FAT and exFAT volumes
    // make it up from where the file's entry lies. A volume that cannot be asked is taken as FAT.
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(handleOf(folder.file()), nullptr, 0, nullptr, nullptr,
                                         nullptr, name, MAX_PATH + 1))
        return false;
    const std::wstring_view system(name);
    return system == L"NTFS" || system == L"ReFS";
}

FolderLock::~FolderLock()
{
    unlock();
}

// A folder cannot be locked on Windows, so the lock is a named mutex for the folder's full
// path, spelled as the system spells it, case folded: one save at a time among the programs
// of this machine, and nothing left in the folder. A mutex whose holder died is taken over.
Error FolderLock::tryLock(const Folder& folder, bool& taken)
{
    unlock();
    taken = false;
    char full[MAX_PATH * 2];
    DWORD n = ::GetFullPathNameA(folder.path().c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full)
        return n == 0 ? lastError() : errorOf(ENAMETOOLONG);
    std::string name(full, n);
    ::CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
    while (name.size() > 3 && (name.back() == '\\' || name.back() == '/'))
        name.pop_back();
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char mutexName[64];
    std::snprintf(mutexName, sizeof mutexName, "velmora-folder-%016llx",
                  static_cast<unsigned long long>(hash));

    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, (std::string("Global\\") + mutexName).c_str());
    if (!mutex)
        mutex = ::CreateMutexA(nullptr, FALSE, (std::string("Local\\") + mutexName).c_str());
    if (!mutex)
        return lastError();
    File file;
    file.adopt(valueOf(mutex));
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT)
        return {};
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return lastError();
    m_file = std::move(file);
    taken = true;
    return {};
}

void FolderLock::unlock()
{
    if (m_file.isOpen()) {
        ::ReleaseMutex(handleOf(m_file));
        m_file.adopt(File::kNone);
    }
}

Error randomBytes(void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(size < kMaxTransfer ? size : kMaxTransfer);
        if (::BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return errorOf(EIO);
        bytes += piece;
        size -= piece;
    }
    return {};
}

} // namespace fsys

#pragma once

// File and folder helpers shared by the tests, the fault campaign and the fuzz targets. Plain
// C++ and POSIX (or, on Windows, the ANSI file API, so that names are the code page bytes the
// core holds), so that code built without GoogleTest can use them too.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <random>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testfiles {

// The file's bytes; `whenMissing` when it cannot be opened.
inline std::string readFile(const std::string& path, const std::string& whenMissing = "")
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return whenMissing;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file at `path` with `bytes`. False when any of it could not be written.
inline bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

#ifdef _WIN32

// The system's text for `error`, without the line end it comes with.
inline std::string systemText(DWORD error)
{
    char buffer[512];
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               error, 0, buffer, sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' '))
        --n;
    return std::string(buffer, n);
}

inline bool exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool isFolder(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool makeFolder(const std::string& path)
{
    return ::CreateDirectoryA(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

inline bool isRegularFile(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// The names in `folder`, "." and ".." left out, sorted.
inline std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#else

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline bool isFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool makeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

inline bool isRegularFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names in `folder`, "." and ".." left out, sorted.
inline std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#endif

// Names in `folder` that the safe replacement uses for its temporary, backup and record files,
// and files it wrote in place and left unfinished (readable by their owner only: 0400).
inline std::vector<std::string> leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : listFolder(folder)) {
        if (name.rfind(".velmora-", 0) == 0) {
            found.push_back(name);
            continue;
        }
#ifndef _WIN32
        struct stat st;
        if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 07777) == 0400)
            found.push_back(name);
#endif
    }
    return found;
}

#ifdef _WIN32

// A new folder named `prefix` and six random characters. "" when it cannot be made.
inline std::string makeTempFolder(const std::string& prefix)
{
    static std::mt19937 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string folder = prefix;
        for (int i = 0; i < 6; ++i)
            folder += "abcdefghijklmnopqrstuvwxyz0123456789"[generator() % 36];
        if (::CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return std::string();
}

// Removes `path` with everything in it; read-only files too.
inline void removeTree(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const std::string& name : listFolder(path))
            removeTree(path + "\\" + name);
        ::RemoveDirectoryA(path.c_str());
    } else {
        ::DeleteFileA(path.c_str());
    }
}

#else

// A new folder named `prefix` and six random characters. "" when it cannot be made, with the
// reason in errno.
inline std::string makeTempFolder(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

namespace detail {

// Removes `name` in the folder `at` with everything in it, without following links. A folder is
// made the owner's to change first, so that read-only folders go too.
inline void removeAt(int at, const char* name)
{
    struct stat st;
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(at, name, 0);
        return;
    }
    [[maybe_unused]] const int unlocked = ::fchmodat(at, name, 0700, 0); // else openat fails
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            for (const std::string& entry : names)
                removeAt(::dirfd(dir), entry.c_str());
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(at, name, AT_REMOVEDIR);
}

} // namespace detail

// Removes `path` with everything in it, without following links; read-only folders too.
inline void removeTree(const std::string& path)
{
    detail::removeAt(AT_FDCWD, path.c_str());
}

#endif

// Removes everything in `folder`, keeping the folder.
inline void emptyFolder(const std::string& folder)
{
    for (const std::string& name : listFolder(folder))
        removeTree(folder + "/" + name);
}

// Every entry of a folder (not descending) by name: its kind and, for files, its bytes; for
// links, their target. Two equal snapshots mean nothing in the folder changed.
inline std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const std::string& name : listFolder(folder)) {
#ifdef _WIN32
        const std::string path = folder + "\\" + name;
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            entries[name] = "special";
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            entries[name] = "folder";
        else
            entries[name] = "file:" + readFile(path);
#else
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            entries[name] = "file:" + readFile(path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            entries[name] = "link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            entries[name] = S_ISDIR(st.st_mode) ? "folder" : "special";
        }
#endif
    }
    return entries;
}

// A new folder named `prefix` and six random characters, removed with everything in it (read-only
// files and folders too) when this goes. path() is "" when it could not be made; errno (on
// Windows, GetLastError()) tells why.
class TempFolder
{
public:
    // `separator` joins the folder and a name in path(name).
    explicit TempFolder(const std::string& prefix, char separator = '/')
        : m_path(makeTempFolder(prefix)), m_separator(separator)
    {}
    ~TempFolder()
    {
        if (!m_path.empty())
            removeTree(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string path(const std::string& name) const { return m_path + m_separator + name; }

private:
    std::string m_path;
    char m_separator;
};

// Copies the files under `from` into the new folder `to`, for comparing what two runs wrote:
// each name byte outside printable ASCII (and '%') becomes %XX, so that the copy's names are
// the same bytes on every system, and every occurrence of `own` in a file's bytes becomes
// `shown`, so that a test's own folder path does not count as a difference. Anything but a
// folder or a regular file is copied as a file saying so.
inline bool copyForComparison(const std::string& from, const std::string& to,
                              const std::string& own, const std::string& shown)
{
    if (!makeFolder(to))
        return false;
    bool ok = true;
    for (const std::string& name : listFolder(from)) {
        std::string encoded;
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7f || c == '%' || c == '\\' || c == ':') {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", byte);
                encoded += hex;
            } else {
                encoded += c;
            }
        }
        const std::string source = from + "/" + name;
        if (isFolder(source)) {
            ok = copyForComparison(source, to + "/" + encoded, own, shown) && ok;
            continue;
        }
        // Links, FIFOs and devices are named, never opened: a FIFO would block.
        std::string bytes = isRegularFile(source) ? readFile(source) : "<not a regular file>";
        for (std::size_t at = 0; !own.empty() && (at = bytes.find(own, at)) != std::string::npos;
             at += shown.size())
            bytes.replace(at, own.size(), shown);
        ok = writeFile(to + "/" + encoded, bytes) && ok;
    }
    return ok;
}

} // namespace testfiles

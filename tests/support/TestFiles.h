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
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testfiles {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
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

// Names in `folder` that the safe replacement uses for its temporary and backup files.
inline std::vector<std::string> leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : listFolder(folder))
        if (name.rfind(".velmora-", 0) == 0)
            found.push_back(name);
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

// Removes `path` with everything in it, without following links.
inline void removeTree(const std::string& path)
{
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

#endif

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

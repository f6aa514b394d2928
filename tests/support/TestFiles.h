#pragma once

// File and folder helpers shared by the tests, the fault campaign and the fuzz targets. Plain
// C++ and POSIX only, so that code built without GoogleTest can use them too.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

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

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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

// Names in `folder` that the safe replacement uses for its temporary and backup files.
inline std::vector<std::string> leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : listFolder(folder))
        if (name.rfind(".velmora-", 0) == 0)
            found.push_back(name);
    return found;
}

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

} // namespace testfiles

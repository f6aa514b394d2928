#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzsupport {

// A finding: libFuzzer stops on the abort and keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// One folder per fuzz process, on tmpfs where there is one (every input writes real files),
// removed with its contents when the process ends normally.
class ScratchFolder
{
public:
    static const std::string& path()
    {
        static ScratchFolder folder;
        return folder.m_path;
    }

    // Removes every file in the folder.
    static void clear()
    {
        for (const std::string& name : listFolder(path()))
            ::unlink((path() + "/" + name).c_str());
    }

private:
    ScratchFolder()
    {
        struct stat st;
        const char* base =
            ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/velmora-fuzz-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "cannot create a scratch folder");
        m_path = pattern;
    }

    ~ScratchFolder()
    {
        ::nftw(
            m_path.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    std::string m_path;
};

// Reads the fuzz input front to back; past its end every read gives 0.
class ByteReader
{
public:
    ByteReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    unsigned char next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace fuzzsupport

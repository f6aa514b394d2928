#pragma once

#include "tests/support/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// `bytes` with every byte outside printable ASCII as \xHH, for messages.
inline std::string escaped(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

using testfiles::listFolder;
using testfiles::readFile;

// One folder per fuzz process, on tmpfs where there is one (every input writes real files),
// removed with its contents when the process ends normally.
class ScratchFolder
{
public:
    static const std::string& path()
    {
        static const testfiles::TempFolder folder(base() + "/velmora-fuzz-");
        check(!folder.path().empty(), "cannot create a scratch folder");
        return folder.path();
    }

    // Removes everything in the folder.
    static void clear() { testfiles::emptyFolder(path()); }

private:
    static std::string base()
    {
        struct stat st;
        return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    }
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

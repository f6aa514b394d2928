#include "Playlist.h"

#include "FileReplacer.h"
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kWriteChunk = 1 << 20;

// The first byte that a playlist line cannot hold (CR, LF, NUL, 0x1A), or npos. All four are
// below 0x20, so eight bytes at a time are first tested for any byte below 0x20.
std::size_t findUnstorable(std::string_view s)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (((word - kOnes * 0x20) & ~word & kHigh) != 0)
            break;
    }
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r' || c == '\n' || c == '\0' || c == '\x1a')
            return i;
    }
    return std::string_view::npos;
}

} // namespace

WriteResult WritePlaylist(const TWorkList& workList, int count, const std::string& path,
                          const SaveProgress& progress)
{
    const int n = std::max(0, std::min(count, workList.Count()));
    const auto& prefixes = workList.Prefixes();
    const auto& names = workList.Names();

    const auto total = static_cast<std::size_t>(n);
    const auto goOn = [&](int done) {
        return !progress || progress(static_cast<std::size_t>(done), total);
    };

    FileReplacer file(FileReplacer::Links::WriteThrough);
    if (!goOn(0)) {
        file.cancel();
        return file.commit();
    }
    if (!file.begin(path))
        return file.error();
    // Lines are gathered here in pieces of about kWriteChunk bytes, so that the replacer sees a
    // few large writes instead of three small ones per entry. Each full path is checked where
    // it was just copied; a refused entry abandons the temporary file, so the target is never
    // touched.
    std::string chunk;
    chunk.reserve(kWriteChunk + 4096);
    for (int i = 0; i < n; ++i) {
        const std::size_t start = chunk.size();
        chunk += prefixes[i];
        chunk += names[i];
        if (findUnstorable(std::string_view(chunk).substr(start)) != std::string_view::npos) {
            return WriteResult::failure(
                workList.FullPath(i),
                "entry " + std::to_string(i + 1) +
                    " holds a line break, NUL or end-of-file byte, which a playlist line "
                    "cannot store");
        }
        chunk += "\r\n";
        if (chunk.size() >= kWriteChunk) {
            if (!file.write(chunk))
                break;
            chunk.clear();
            if (!goOn(i + 1)) {
                file.cancel();
                break;
            }
        }
    }
    if (!chunk.empty())
        file.write(chunk);
    if (!goOn(n))
        file.cancel();
    return file.commit();
}

bool PlaylistParser::feed(std::string_view bytes)
{
    if (m_ended)
        return false;
    if (const void* eof = std::memchr(bytes.data(), '\x1a', bytes.size())) {
        bytes =
            bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(eof) - bytes.data()));
        m_ended = true;
    }
    while (!bytes.empty()) {
        const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data())
               : bytes.size();
        std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(lf ? end + 1 : end);

        // Everything but CR counts as content of the line, a NUL included.
        while (!piece.empty()) {
            const void* cr = std::memchr(piece.data(), '\r', piece.size());
            const std::size_t run =
                cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - piece.data())
                   : piece.size();
            if (run > 0) {
                m_pending = true;
                if (!m_cutAtNul) {
                    const std::string_view text = piece.substr(0, run);
                    const void* nul = std::memchr(text.data(), '\0', text.size());
                    if (nul) {
                        m_line.append(text.data(), static_cast<const char*>(nul) - text.data());
                        m_cutAtNul = true;
                    } else {
                        m_line.append(text);
                    }
                }
            }
            piece.remove_prefix(cr ? run + 1 : run);
        }
        if (lf) {
            m_out.push_back(std::move(m_line));
            m_line.clear();
            m_cutAtNul = false;
            m_pending = false;
        }
    }
    if (m_ended)
        finish();
    return !m_ended;
}

void PlaylistParser::finish()
{
    if (m_pending)
        m_out.push_back(std::move(m_line));
    m_line.clear();
    m_cutAtNul = false;
    m_pending = false;
}

std::vector<std::string> ParsePlaylist(std::string_view bytes)
{
    std::vector<std::string> entries;
    PlaylistParser parser(entries);
    parser.feed(bytes);
    parser.finish();
    return entries;
}

PlaylistReadResult ReadPlaylist(const std::string& path)
{
    PlaylistReadResult result;
    fsys::File file;
    if (const fsys::Error error = fsys::openForReading(path, file)) {
        result.reason = error.reason;
        return result;
    }
    result.opened = true;

    // A rough guess of the entry count saves most of the vector's regrowth.
    fsys::Info info;
    if (!fsys::lookUpFollowing(path, info))
        result.entries.reserve(
            static_cast<std::size_t>(std::min<std::int64_t>(info.size / 64, 1 << 22)));
    PlaylistParser parser(result.entries);
    const std::unique_ptr<char[]> chunk(new char[kReadChunk]); // no need to clear it first
    for (;;) {
        std::size_t got = 0;
        if (const fsys::Error error = fsys::read(file, chunk.get(), kReadChunk, got))
            result.reason = error.reason;
        if (got == 0 || !parser.feed(std::string_view(chunk.get(), got)))
            break;
    }
    parser.finish();
    fsys::close(file);
    return result;
}

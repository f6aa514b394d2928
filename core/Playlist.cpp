#include "core/Playlist.h"

#include "core/FileSystem.h"
#include "core/SaveTransaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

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

WriteResult refusedEntry(const TWorkList& workList, int i)
{
    return WriteResult::failure(workList.FullPath(i),
                                std::to_string(i + 1) +
                                    " 番目の名前に改行、NUL または Ctrl-Z の文字があり、"
                                    "演奏リストの 1 行にできません。");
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
        return !progress || progress(SavePhase::Writing, static_cast<std::size_t>(done), total);
    };

    SaveTransaction file(progress);
    const auto stop = [&] {
        if (file.result().ok)
            file.abandon();
        file.commit();
        return file.result();
    };
    if (!goOn(0) || !file.open({{path, SaveLinks::WriteThrough}}) ||
        !file.begin(path, SaveLinks::WriteThrough))
        return stop();
    // Lines are gathered here in pieces of about kWriteChunk bytes, so that the transaction
    // sees a few large writes instead of three small ones per entry. Each full path is checked
    // where it was just copied; a refused entry abandons the save, so the target is never
    // touched.
    std::string chunk;
    chunk.reserve(kWriteChunk + 4096);
    for (int i = 0; i < n; ++i) {
        const std::size_t start = chunk.size();
        chunk += prefixes[i];
        chunk += names[i];
        if (findUnstorable(std::string_view(chunk).substr(start)) != std::string_view::npos) {
            file.abandon();
            return refusedEntry(workList, i);
        }
        chunk += "\r\n";
        if (chunk.size() >= kWriteChunk) {
            if (!file.write(chunk) || !goOn(i + 1))
                return stop();
            chunk.clear();
        }
    }
    // The last stop is heard once the file is on the disk, just before it is put in place.
    if ((!chunk.empty() && !file.write(chunk)) || !file.end() || !file.prepare() || !goOn(n))
        return stop();
    file.commit();
    return file.result();
}

PlaylistParser::PlaylistParser(std::vector<std::string>& out)
    : m_sink([&out](std::string&& entry) { out.push_back(std::move(entry)); })
{}

void PlaylistParser::appendToLine(std::string_view text)
{
    if (m_line.size() + text.size() > m_line.capacity() && m_remaining > 0 &&
        m_line.size() + text.size() > kReadChunk) {
        // A line longer than a read: it cannot outgrow what is left of the file, so it takes
        // that room at once rather than doubling (which would hold old and new text together).
        const std::uint64_t most = m_line.size() + text.size() + m_remaining;
        if (most <= m_line.max_size())
            m_line.reserve(static_cast<std::size_t>(most));
    }
    m_line.append(text);
}

void PlaylistParser::endLine()
{
    // Room taken for the rest of the file and not used is given back when it is much.
    if (m_line.capacity() > kReadChunk && m_line.capacity() - m_line.size() > m_line.size() / 4)
        m_line.shrink_to_fit();
    m_sink(std::move(m_line));
    m_line = std::string();
    m_cutAtNul = false;
    m_pending = false;
}

void PlaylistParser::appendLineContent(std::string_view piece)
{
    // Everything but CR counts as content of the line, a NUL included; what follows a NUL is
    // dropped up to the line's end.
    while (!piece.empty()) {
        const std::size_t run = std::min(piece.find('\r'), piece.size());
        if (run > 0) {
            m_pending = true;
            if (!m_cutAtNul) {
                const std::string_view text = piece.substr(0, run);
                const std::size_t nul = text.find('\0');
                m_cutAtNul = nul != std::string_view::npos;
                appendToLine(text.substr(0, nul));
            }
        }
        piece.remove_prefix(run < piece.size() ? run + 1 : run);
    }
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

void PlaylistParser::feedLines(std::string_view bytes)
{
    while (!bytes.empty()) {
        const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data())
               : bytes.size();
        std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(lf ? end + 1 : end);

        appendLineContent(piece);
        if (lf)
            endLine();
    }
}

std::string_view PlaylistParser::skipByteOrderMark(std::string_view bytes)
{
    while (!bytes.empty() && m_markBytes < kByteOrderMark.size() &&
           bytes.front() == kByteOrderMark[m_markBytes]) {
        ++m_markBytes;
        bytes.remove_prefix(1);
    }
    if (m_markBytes < kByteOrderMark.size() && bytes.empty())
        return bytes; // the rest of a mark may follow
    m_pastStart = true;
    if (m_markBytes < kByteOrderMark.size())
        feedLines(kByteOrderMark.substr(0, m_markBytes)); // no mark: those bytes are text
    return bytes;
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
    if (!m_pastStart)
        bytes = skipByteOrderMark(bytes);
    feedLines(bytes);
    if (m_ended)
        finish();
    return !m_ended;
}

void PlaylistParser::finish()
{
    if (!m_pastStart) { // the input ended within what could have been a mark
        m_pastStart = true;
        feedLines(kByteOrderMark.substr(0, m_markBytes));
    }
    if (m_pending)
        endLine();
    m_line = std::string();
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

namespace {

struct OpenedPlaylist
{
    fsys::File file;
    std::uint64_t size = 0;
    std::string reason;
};

// Opens a regular file for reading without blocking on anything else (a FIFO, a device).
OpenedPlaylist openPlaylist(const std::string& path)
{
    OpenedPlaylist opened;
    if (const fsys::Error error = fsys::openForReading(path, opened.file)) {
        opened.reason = error.reason;
        return opened;
    }
    // The size only sizes the parser's room and the progress; the read goes to the file's end.
    fsys::Info info;
    if (!fsys::lookUpFollowing(path, info) && info.size > 0)
        opened.size = static_cast<std::uint64_t>(info.size);
    return opened;
}

enum class Streamed
{
    Ended,
    Cancelled,
};

// Feeds the file to the parser in large reads. A read error ends the file; its reason is kept.
Streamed streamPlaylist(OpenedPlaylist& file, PlaylistParser& parser, std::string& reason,
                        const ProgressFunction& progress)
{
    const std::unique_ptr<char[]> chunk(new char[kReadChunk]); // no need to clear it first
    std::uint64_t done = 0;
    if (progress && !progress(0, file.size))
        return Streamed::Cancelled;
    for (;;) {
        parser.expectAtMost(file.size > done ? file.size - done : 0);
        std::size_t got = 0;
        if (const fsys::Error error = fsys::read(file.file, chunk.get(), kReadChunk, got))
            reason = error.reason;
        if (got == 0 || !parser.feed(std::string_view(chunk.get(), got)))
            break;
        done += got;
        if (progress && !progress(std::min(done, file.size), file.size))
            return Streamed::Cancelled;
    }
    parser.finish();
    return Streamed::Ended;
}

} // namespace

PlaylistReadResult ReadPlaylist(const std::string& path)
{
    PlaylistReadResult result;
    OpenedPlaylist file = openPlaylist(path);
    if (!file.file.isOpen()) {
        result.reason = file.reason;
        return result;
    }
    result.opened = true;
    // A rough guess of the entry count saves most of the vector's regrowth.
    result.entries.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size / 64, 1 << 22)));
    PlaylistParser parser(result.entries);
    streamPlaylist(file, parser, result.reason, {});
    fsys::close(file.file);
    return result;
}

PlaylistLoadResult LoadPlaylist(const std::string& path, TWorkList& workList,
                                const ProgressFunction& progress)
{
    PlaylistLoadResult result;
    OpenedPlaylist file = openPlaylist(path);
    if (!file.file.isOpen()) {
        result.reason = file.reason;
        return result;
    }
    const int before = workList.Count();
    try {
        PlaylistParser parser(
            [&workList](std::string&& entry) { workList.Append(std::string(), std::move(entry)); });
        const Streamed streamed = streamPlaylist(file, parser, result.reason, progress);
        result.outcome = streamed == Streamed::Ended ? PlaylistLoadResult::Outcome::Loaded
                                                     : PlaylistLoadResult::Outcome::Cancelled;
    } catch (const std::bad_alloc&) {
        result.outcome = PlaylistLoadResult::Outcome::OutOfMemory;
    } catch (const std::length_error&) { // more entries than the list can count
        result.outcome = PlaylistLoadResult::Outcome::OutOfMemory;
    }
    fsys::close(file.file);
    if (result.outcome != PlaylistLoadResult::Outcome::Loaded)
        workList.Truncate(before); // frees only: cannot fail
    result.appended = workList.Count() - before;
    return result;
}

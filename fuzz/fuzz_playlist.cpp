// Playlist bytes, read, written and read again.
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzzsupport::check;

// The length is given because the set holds a NUL: taken as a plain C string it would end after CR
// LF, and NUL and 0x1A would go unnoticed.
bool storableInLine(const std::string& entry)
{
    return entry.find_first_of(std::string_view("\r\n\0\x1a", 4)) == std::string::npos;
}

// The file reader feeds the parser in chunks: cutting the same bytes elsewhere must not change
// the entries, whatever falls on a cut (a CR, a NUL, the 0x1A).
std::vector<std::string> parseInPieces(std::string_view bytes, std::size_t piece)
{
    std::vector<std::string> entries;
    PlaylistParser parser(entries);
    bool sawEnd = false;
    while (!bytes.empty()) {
        // The last chunk may be shorter. `piece` must be at least 1, or nothing would be removed
        // and the loop would not end.
        const std::string_view chunk = bytes.substr(0, piece);
        bytes.remove_prefix(chunk.size());
        // Stays set, so feeding goes on after the 0x1A and feed() must keep returning false.
        sawEnd = sawEnd || chunk.find('\x1a') != std::string_view::npos;
        check(parser.feed(chunk) == !sawEnd, "feed() must return false exactly once 0x1A is seen");
    }
    parser.finish();
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = ParsePlaylist(bytes);
    for (const std::string& entry : entries)
        check(storableInLine(entry), "a parsed entry holds CR, LF, NUL or 0x1A");
    check(parseInPieces(bytes, size > 0 ? 1 + data[0] % 7 : 1) == entries,
          "parsing in pieces gives other entries");

    TWorkList list;
    std::string expected;
    for (const std::string& entry : entries) {
        list.Append("", entry);
        expected += entry;
        expected += "\r\n";
    }
    const std::string& folder = fuzzsupport::ScratchFolder::path();
    const std::string path = folder + "/list.m3u";
    const WriteResult written = WritePlaylist(list, list.Count(), path);
    check(written.ok, "the writer refused entries that the reader gave");
    check(fuzzsupport::readFile(path) == expected,
          "the playlist's bytes are not the entries' lines");

    const PlaylistReadResult read = ReadPlaylist(path);
    check(read.opened && read.reason.empty(), "the written playlist cannot be read");
    // A byte-order mark at the file's start is dropped on reading: a first entry that starts
    // with one comes back without it.
    std::vector<std::string> reread = entries;
    if (!reread.empty() && reread.front().rfind("\xEF\xBB\xBF", 0) == 0)
        reread.front().erase(0, 3);
    check(read.entries == reread, "read, write, read gives other entries");
    check(fuzzsupport::listFolder(folder) == std::vector<std::string>{"list.m3u"},
          "a temporary file was left behind");
    return 0;
}

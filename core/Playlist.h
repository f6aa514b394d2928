#pragma once

#include "core/TWorkList.h"
#include "core/WriteResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The playlist file: one line per entry, the entry's full path followed by CR LF, nothing
// else. This function should always be used when saving a playlist: it replaces the file
// atomically (one SaveTransaction, core/SaveTransaction.h), keeps the target's permission bits,
// writes through a symbolic link to the file it names, and leaves the old file untouched on any
// failure. An entry whose full path holds CR, LF, NUL or 0x1A
// cannot be stored in a line and makes the whole save fail before anything is written.
// `progress`, if given, is told how many of the entries are written, now and then, and asked
// while the save waits and finishes; returning false cancels the save (see SaveProgress).
WriteResult WritePlaylist(const TWorkList& workList, int count, const std::string& path,
                          const SaveProgress& progress = {});

// Cuts playlist bytes into entry texts: a UTF-8 byte-order mark at the very start is dropped (as
// Windows tools write one before ".m3u8" playlists; it is no part of a path), every CR is
// dropped, the first 0x1A ends the input, a line feed ends an entry, a NUL ends that line's text,
// a last line without a line end is kept whole and a final line end gives no extra entry. Lines
// are never cut by length.
//
// Each entry text is handed to the sink as it is complete, moved, never copied: a reader that
// passes it on keeps one copy of the text in memory.
class PlaylistParser
{
public:
    using Sink = std::function<void(std::string&& entry)>;

    explicit PlaylistParser(Sink sink) : m_sink(std::move(sink)) {}
    // Collects the entries in `out`.
    explicit PlaylistParser(std::vector<std::string>& out);
    // Returns false once a 0x1A has been seen; further input is ignored.
    bool feed(std::string_view bytes);
    void finish();
    // How many more bytes at most will follow; lets a long line take its room in one step
    // instead of doubling its way up. Optional.
    void expectAtMost(std::uint64_t bytes) { m_remaining = bytes; }

private:
    void feedLines(std::string_view bytes);
    // Takes what belongs to a byte-order mark off the input's start; returns the rest.
    std::string_view skipByteOrderMark(std::string_view bytes);
    void appendLineContent(std::string_view piece);
    void appendToLine(std::string_view text);
    void endLine();

    Sink m_sink;
    std::string m_line;
    std::uint64_t m_remaining = 0;
    bool m_cutAtNul = false;
    bool m_pending = false; // the current line holds a byte other than CR
    bool m_ended = false;
    bool m_pastStart = false;    // the input's first bytes were checked for a byte-order mark
    std::size_t m_markBytes = 0; // the bytes of a mark seen so far at the start
};

std::vector<std::string> ParsePlaylist(std::string_view bytes);

struct PlaylistReadResult
{
    bool opened = false;
    std::vector<std::string> entries;
    std::string reason; // why it could not be opened, or why reading stopped early
};

// Reads the playlist at `path` by the rules of PlaylistParser. A read error in the middle of
// the file ends reading as the end of the file would. Anything but a regular file (a folder,
// a FIFO, a device) counts as a file that cannot be opened; nothing blocks.
PlaylistReadResult ReadPlaylist(const std::string& path);

// Told how far a long operation is: `done` of `total` units. Returns false to stop it.
using ProgressFunction = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct PlaylistLoadResult
{
    enum class Outcome
    {
        Loaded,      // every entry text was appended (a read error ends the file, as above)
        NotOpened,   // the file cannot be opened; nothing was appended
        Cancelled,   // the progress function said stop; nothing was appended
        OutOfMemory, // the entries did not fit in memory; nothing was appended
    };
    Outcome outcome = Outcome::NotOpened;
    int appended = 0;
    std::string reason;
};

// Appends the entry texts of the playlist at `path` to `workList`, each as an entry with an
// empty folder prefix, in file order, by the rules of ReadPlaylist. Each text goes straight
// into the list, with no copy kept on the side. `progress`, if given, is told the bytes read
// of the file's size now and then and may cancel. A cancelled load, or one that runs out of
// memory, takes back what it appended: the list is as before, and the program goes on.
PlaylistLoadResult LoadPlaylist(const std::string& path, TWorkList& workList,
                                const ProgressFunction& progress = {});

#pragma once

#include "TWorkList.h"
#include "WriteResult.h"

#include <string>
#include <string_view>
#include <vector>

// The playlist file: one line per entry, the entry's full path followed by CR LF, nothing
// else. This function should always be used when saving a playlist: it replaces the file
// atomically (a temporary file beside the target, synced, then renamed over it), keeps the
// target's permission bits, writes through a symbolic link to the file it names, and leaves
// the old file untouched on any failure. An entry whose full path holds CR, LF, NUL or 0x1A
// cannot be stored in a line and makes the whole save fail before anything is written.
// `progress`, if given, is told how many of the entries are written, now and then; returning
// false cancels the save before the target is touched (see SaveProgress).
WriteResult WritePlaylist(const TWorkList& workList, int count, const std::string& path,
                          const SaveProgress& progress = {});

// Cuts playlist bytes into entry texts: every CR is dropped, the first 0x1A ends the input, a
// line feed ends an entry, a NUL ends that line's text, a last line without a line end is kept
// whole and a final line end gives no extra entry. Lines are never cut by length.
class PlaylistParser
{
public:
    explicit PlaylistParser(std::vector<std::string>& out) : m_out(out) {}
    // Returns false once a 0x1A has been seen; further input is ignored.
    bool feed(std::string_view bytes);
    void finish();

private:
    std::vector<std::string>& m_out;
    std::string m_line;
    bool m_cutAtNul = false;
    bool m_pending = false; // the current line holds a byte other than CR
    bool m_ended = false;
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

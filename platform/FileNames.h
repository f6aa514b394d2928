#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Rules for file names kept as the file system's bytes: wildcard matching, the list order and the
// text shown for a name. Nothing here converts the bytes themselves.
namespace FileNames {

// '*' matches any run of bytes, '?' one character (one UTF-8 sequence, else one byte); ASCII
// letters match either case, every other byte only itself.
bool matches(std::string_view name, std::string_view pattern);

// The patterns of a mask such as "*.mid;*.mp3", in order; empty patterns are dropped.
std::vector<std::string> splitMask(std::string_view mask);

// The list order: bytes compared with ASCII letters folded to lower case; names equal that way are
// ordered by their raw bytes, so the order is total and does not depend on the locale.
bool less(std::string_view a, std::string_view b);

// The text shown for a name or a path. On POSIX systems a path is decoded piece by piece, the
// pieces being what lies between '/' separators (a byte 0x2F is never part of a code page 932
// character): each piece as UTF-8 where it is valid UTF-8, else as code page 932 (names written on
// Japanese Windows) where it decodes without error, else as Latin-1. So a code page 932 folder
// holding a UTF-8 name shows both right. On Windows the system's ANSI code page decodes the whole
// path: every name there is in it (Latin-1 where even that fails).
QString display(std::string_view bytes);
// The same for the start of a longer name or path, cut at any byte: a character that the cut
// splits is left out.
QString displayCut(std::string_view start);

// The legacy decoder that display() falls back on, for the pieces that are not UTF-8: code page
// 932 as Qt converts it (through ICU), else as the C library converts it (iconv), else none
// (Latin-1 is shown). Tests choose one to check that each decodes the same.
enum class LegacyDecoder
{
    Best, // the first of the others that works here
    Qt,
    Iconv,
    None,
};
// Which one display() uses now.
LegacyDecoder legacyDecoder();
// Chooses one; Best restores the default. Returns false when the one asked for does not work
// here (display() then uses Best).
bool setLegacyDecoderForTesting(LegacyDecoder decoder);
// `bytes` decoded as code page 932, or nothing when they are not code page 932 or no decoder works.
std::optional<QString> decodeLegacy(std::string_view bytes);

// The bytes of a name the user typed: UTF-8 (QFile::encodeName); on Windows the ANSI code page's,
// or nothing when that code page cannot hold one of its characters.
std::optional<std::string> encode(const QString& text);

} // namespace FileNames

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

// The text shown for a name: UTF-8 if the bytes are valid UTF-8, else code page 932 (names written
// on Japanese Windows) if they decode without error, else Latin-1. On Windows, where names are
// the ANSI code page's bytes, the text in that code page.
QString display(std::string_view bytes);

// The bytes of a name the user typed: UTF-8 (QFile::encodeName); on Windows the ANSI code page's,
// or nothing when that code page cannot hold one of its characters.
std::optional<std::string> encode(const QString& text);

} // namespace FileNames

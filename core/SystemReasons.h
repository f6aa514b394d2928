#pragma once

#include <string>
#include <string_view>

// The reasons shown under the program's Japanese messages, in Japanese whatever the locale: a
// table of texts for the system error codes (the <cerrno> constants) that a save or a load can
// meet. Texts are UTF-8. Portable C++ with no system header, so that every system's file-system
// layer can use it; each layer decides which codes it words itself (see fsys::reasonFor).
namespace systemreasons {

// The Japanese text for `code`, or an empty view where the table has none.
std::string_view japanese(int code);

// The reason for `code`: its Japanese text, or, where the table has none, a Japanese sentence
// that names the code with `systemText` (the system's own words for it) after it.
std::string reasonFor(int code, std::string_view systemText);

// A file was needed where the path names something else: a pipe, a device or a socket.
extern const std::string_view kNotARegularFile;

} // namespace systemreasons

#pragma once

#include <QString>

#include <string_view>

// Texts the system words itself (its error messages), which reach the program as bytes: the
// program's own texts and those of the C library in a UTF-8 locale are UTF-8; Windows's own
// (FormatMessageA) are in the ANSI code page.
namespace SystemText {

// `bytes` as text: UTF-8 where the bytes are valid UTF-8, else in the system's code page (code
// page 932 text never is: its lead bytes cannot start a UTF-8 sequence).
QString decode(std::string_view bytes);

} // namespace SystemText

#pragma once

#include <cstddef>
#include <string_view>

// How folder paths are spelled. The Windows form separates with '\' (and accepts '/') and reads
// names as code page 932 (a lead byte and the byte after it are one character, so the second
// byte of a double-byte character is never a separator). The POSIX form separates with '/' and
// takes names as the file system's bytes; no UTF-8 multibyte character contains '/'.
enum class PathForm
{
    Windows,
    Posix,
};

#ifdef _WIN32
inline constexpr PathForm kNativePathForm = PathForm::Windows;
#else
inline constexpr PathForm kNativePathForm = PathForm::Posix;
#endif

constexpr char separatorOf(PathForm form)
{
    return form == PathForm::Windows ? '\\' : '/';
}

// The one way paths are split, for every part of the program that splits them.

// Offset of the first byte of the last character of `s` (0 for an empty string), read in code
// page 932 in the Windows form and byte by byte in the POSIX form.
std::size_t LastCharacterStart(std::string_view s, PathForm form);

// The length of the folder part of `path`: everything up to and including its last separator,
// or 0 when it has none. A byte that is the second byte of a code page 932 character (in the
// Windows form) is never taken for a separator.
std::size_t FolderPartLength(std::string_view path, PathForm form);

// The folder holding the last part of `path`: its folder part without the last separator, but
// with it where it is the root's ("/", "C:\\" in the Windows form); empty when there is none.
std::string_view ParentPart(std::string_view path, PathForm form);

// The length of the root that `path` starts with, or 0 when it starts with none: "/" in the
// POSIX form; in the Windows form a drive's root ("C:\", "c:/"), the root of a network share
// ("\\server\share\", or without the last separator when nothing follows it) or the root of the
// current drive ("\" alone).
std::size_t RootLength(std::string_view path, PathForm form);

// Whether `path` names the same place whatever the current folder is: a POSIX path from "/", a
// Windows path from a drive's or a share's root (not "\" alone, not "C:name").
bool IsAbsolutePath(std::string_view path, PathForm form);

// The offset of the first separator at or after `from` (which starts a character), or npos.
std::size_t NextSeparator(std::string_view path, std::size_t from, PathForm form);

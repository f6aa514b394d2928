#pragma once

// How folder paths are spelled. The Windows form separates with '\' and reads names as
// code page 932 (a lead byte and the byte after it are one character, so the second byte of
// a double-byte character is never a separator). The POSIX form separates with '/' and takes
// names as the file system's bytes; no UTF-8 multibyte character contains '/'.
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

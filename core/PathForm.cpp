/*
 * Splits path strings into folder part, parent and root by scanning bytes, without asking the file
 * system. In the Windows form the scans run forward from a known character start, because a byte
 * seen alone cannot be told from the second half of a double-byte character. ParentPart builds on
 * FolderPartLength, and IsAbsolutePath on RootLength, which finds the ends of share names through
 * NextSeparator. Returned views point into the caller's string, which must outlive them.
 */
#include "core/PathForm.h"

namespace {

bool isCp932LeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Calls `visit(offset)` with the first offset of each character of `s`, in order.
template <typename Visit> void forEachCharacter(std::string_view s, PathForm form, Visit visit)
{
    for (std::size_t i = 0; i < s.size();) {
        visit(i);
        // A lead byte that ends the string counts as a character by itself, so the step never
        // passes the end.
        const bool pair = form == PathForm::Windows &&
                          isCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
        i += pair ? 2 : 1;
    }
}

} // namespace

std::size_t LastCharacterStart(std::string_view s, PathForm form)
{
    if (form == PathForm::Posix)
        return s.empty() ? 0 : s.size() - 1;
    std::size_t start = 0;
    forEachCharacter(s, form, [&](std::size_t i) { start = i; });
    return start;
}

std::size_t FolderPartLength(std::string_view path, PathForm form)
{
    if (form == PathForm::Posix) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? 0 : slash + 1;
    }
    std::size_t length = 0;
    // The last hit wins. The bytes 61 5C 83 5C are visited at 0, 1 and 2, giving 2; a backward
    // search would stop at the final 5C and give 4.
    forEachCharacter(path, form, [&](std::size_t i) {
        if (path[i] == '\\' || path[i] == '/')
            length = i + 1;
    });
    return length;
}

std::string_view ParentPart(std::string_view path, PathForm form)
{
    const std::size_t length = FolderPartLength(path, form);
    // A length of 1 is a lone leading separator, kept as the root. Leaving here also keeps `length
    // - 2` below in range.
    if (length <= 1)
        return path.substr(0, length);
    const bool driveRoot = form == PathForm::Windows && path[length - 2] == ':';
    return path.substr(0, driveRoot ? length : length - 1);
}

namespace {

bool isSeparator(char c, PathForm form)
{
    return c == '/' || (form == PathForm::Windows && c == '\\');
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::size_t NextSeparator(std::string_view path, std::size_t from, PathForm form)
{
    for (std::size_t i = from; i < path.size();) {
        if (isSeparator(path[i], form))
            return i;
        const bool pair = form == PathForm::Windows &&
                          isCp932LeadByte(static_cast<unsigned char>(path[i])) &&
                          i + 1 < path.size();
        i += pair ? 2 : 1;
    }
    return std::string_view::npos;
}

std::size_t RootLength(std::string_view path, PathForm form)
{
    // Empty paths leave here in both forms, so the last line may read path[0].
    if (path.empty() || form == PathForm::Posix)
        return !path.empty() && path.front() == '/' ? 1 : 0;
    if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && isSeparator(path[2], form))
        return 3;
    if (path.size() >= 2 && isSeparator(path[0], form) && isSeparator(path[1], form)) {
        // \\server\share\: the server's name and the share's, each up to its separator.
        const std::size_t server = NextSeparator(path, 2, form);
        if (server == std::string_view::npos || server == 2)
            return 0;
        const std::size_t share = NextSeparator(path, server + 1, form);
        if (share == server + 1)
            return 0;
        // For "\\srv\pub\x", server is 5 and share is 9, so the root is 10 bytes long.
        return share == std::string_view::npos ? path.size() : share + 1;
    }
    return isSeparator(path[0], form) ? 1 : 0;
}

bool IsAbsolutePath(std::string_view path, PathForm form)
{
    const std::size_t root = RootLength(path, form);
    // In the Windows form a root of 1 is a lone separator, which still depends on the current
    // drive.
    return form == PathForm::Posix ? root == 1 : root > 1;
}

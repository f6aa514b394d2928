#include "core/Album.h"

#include "core/FileReplacer.h"

#include <cstdio>

namespace {

struct LinkTexts
{
    std::string_view previous;
    std::string_view next;
    std::string_view top;
};

// Code page 932 bytes for the Windows form, UTF-8 for the POSIX form.
constexpr LinkTexts kCp932Texts{
    "\x91\x4f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
    "\x8e\x9f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
    "\x83\x67\x83\x62\x83\x76\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
};
constexpr LinkTexts kUtf8Texts{
    "\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xb8",
    "\xe6\xac\xa1\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xb8",
    "\xe3\x83\x88\xe3\x83\x83\xe3\x83\x97\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3"
    "\x81\xb8",
};

// The length of the well-formed UTF-8 character at the start of `s` (as a browser's UTF-8
// decoder reads it: no overlong forms, no surrogates, nothing above U+10FFFF), or 0 if `s` does
// not start with one. Only for bytes from 0x80 up.
std::size_t utf8Length(std::string_view s)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
}

bool isAsciiAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Appends `path` for use inside a double-quoted SRC or HREF, so that a browser resolves it to
// exactly these bytes:
// - '"', '<', '>' become entities, and so does a '&' that could start a character reference
//   (one followed by a letter or digit: '#' is always percent-encoded); any other '&' stays;
// - '%', '#', '?', control bytes, a space at either end of the value (which URL parsing would
//   drop) and, in the POSIX form, '\' are percent-encoded;
// - in the POSIX form, a byte that is not part of a well-formed UTF-8 character is
//   percent-encoded, so a page holds only UTF-8 and a legacy name beside UTF-8 names still
//   names its own bytes; a UTF-8 name stays readable as it is. The Windows form keeps code page
//   932 bytes as they are (none of the bytes above can be the second byte of a character).
void appendPathAttribute(std::string& out, std::string_view path, PathForm form)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t firstNonSpace = path.find_first_not_of(' ');
    const std::size_t lastNonSpace = path.find_last_not_of(' ');
    const auto percent = [&](unsigned char c) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char ch = path[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "&quot;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '&':
            if (i + 1 < path.size() && isAsciiAlphanumeric(path[i + 1]))
                out += "&amp;";
            else
                out += ch;
            continue;
        case ' ':
            if (i < firstNonSpace || firstNonSpace == std::string_view::npos || i > lastNonSpace)
                percent(c);
            else
                out += ch;
            continue;
        default:
            break;
        }
        if (c >= 0x80 && form == PathForm::Posix) {
            const std::size_t length = utf8Length(path.substr(i));
            if (length == 0) {
                percent(c);
            } else {
                out.append(path.substr(i, length));
                i += length - 1;
            }
            continue;
        }
        const bool encode = c == '%' || c == '#' || c == '?' || (c >= 0x01 && c <= 0x1F) ||
                            c == 0x7F || (c == '\\' && form == PathForm::Posix);
        if (encode)
            percent(c);
        else
            out += ch;
    }
}

void appendNumber(std::string& out, const char* format, int value)
{
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, format, value);
    out.append(digits, static_cast<std::size_t>(n));
}

void appendPage(std::string& page, int p, const TWorkList& workList, int& j, int rows, int columns,
                bool originalSize, std::string_view topTarget, const LinkTexts& texts,
                PathForm form)
{
    const int n = workList.Count();
    page += "<HTML>\r\n\t<TITLE>\r\n";
    appendNumber(page, "%d", p);
    page += "\r\n\t</TITLE>\r\n\t<BODY>\r\n";
    page += "\t\t<TABLE BORDER = 0>\r\n";
    for (int row = 0; row < rows; ++row) {
        page += "\t\t\t<TR>\r\n";
        for (int column = 0; column < columns && j < n; ++column, ++j) {
            page += "\t\t\t\t<TD>\r\n\t\t\t\t\t<IMG SRC = \"";
            appendPathAttribute(page, workList.Prefixes()[j], form);
            appendPathAttribute(page, workList.Names()[j], form);
            page += originalSize ? "\">\r\n" : "\" HEIGHT = \"240\" WIDTH = \"320\">\r\n";
            page += "\t\t\t\t</TD>\r\n";
        }
        page += "\t\t\t</TR>\r\n";
    }
    page += "\t\t</TABLE>\r\n";
    if (p > 0) {
        page += "\t\t<A HREF = \"";
        appendNumber(page, "%03d.html", p - 1);
        page += "\">";
        page += texts.previous;
        page += "</A><P>\r\n";
    }
    if (j < n) {
        page += "\t\t<A HREF = \"";
        appendNumber(page, "%03d.html", p + 1);
        page += "\">";
        page += texts.next;
        page += "</A><P>\r\n";
    }
    page += "\t\t<A HREF = \"";
    page += topTarget;
    page += "\">";
    page += texts.top;
    page += "</A><P>\r\n";
    page += "\t</BODY>\r\n</HTML>\r\n";
}

} // namespace

std::string AlbumPageName(int page)
{
    std::string name;
    appendNumber(name, "%03d.html", page);
    return name;
}

WriteResult WriteAlbum(const std::string& indexPath, const TWorkList& workList, int rows,
                       int columns, bool originalSize, PathForm form, const SaveProgress& progress)
{
    if (workList.Count() < 1 || rows < 1 || columns < 1)
        return WriteResult::failure(indexPath, "an album needs at least one picture, one row "
                                               "and one column");

    const LinkTexts& texts = form == PathForm::Windows ? kCp932Texts : kUtf8Texts;
    const std::string folder = indexPath.substr(0, FolderPartLength(indexPath, form));
    std::string topTarget;
    appendPathAttribute(topTarget, indexPath, form);

    const int perPage = rows * columns;
    const std::size_t pages = static_cast<std::size_t>((workList.Count() + perPage - 1) / perPage);
    const std::size_t total = pages + 1;
    const auto goOn = [&](std::size_t done) { return !progress || progress(done, total); };

    FileReplacer files(FileReplacer::Links::Replace);
    std::string page;
    int p = 0;
    for (int j = 0; j < workList.Count(); ++p) {
        if (!goOn(static_cast<std::size_t>(p))) {
            files.cancel();
            return files.commit();
        }
        page.clear();
        appendPage(page, p, workList, j, rows, columns, originalSize, topTarget, texts, form);
        if (!files.begin(folder + AlbumPageName(p)) || !files.write(page) || !files.end())
            return files.commit();
    }

    page.clear();
    page += "<HTML>\r\n\t<TITLE>\r\n</TITLE>\r\n\t<BODY>\r\n";
    for (int k = 0; k < p; ++k) {
        const std::string name = AlbumPageName(k);
        page += "\t\t<A HREF = \"";
        page += name;
        page += "\">";
        page += name;
        page += "</A><P>\r\n";
    }
    page += "\t</BODY>\r\n</HTML>\r\n";
    // The index page is the file the user chose: a link there is written through, like a
    // playlist's, while page files are always replaced.
    if (files.begin(indexPath, FileReplacer::Links::WriteThrough) && files.write(page))
        files.end();
    if (!goOn(total))
        files.cancel();
    return files.commit();
}

#include "core/Album.h"

#include "core/SaveTransaction.h"

#include <cstdio>
#include <string>
#include <vector>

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

// The entity that stands for the byte at `i` of a SRC or HREF value, or nullptr where the byte
// is safe as it is. A '&' is only written as an entity where it could start a character
// reference: followed by a letter or digit ('#' is always percent-encoded).
const char* entityFor(std::string_view path, std::size_t i)
{
    switch (path[i]) {
    case '"':
        return "&quot;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return i + 1 < path.size() && isAsciiAlphanumeric(path[i + 1]) ? "&amp;" : nullptr;
    default:
        return nullptr;
    }
}

bool mustPercentEncode(unsigned char c, PathForm form)
{
    return c == '%' || c == '#' || c == '?' || (c >= 0x01 && c <= 0x1F) || c == 0x7F ||
           ((c == '\\' || c == '|') && form == PathForm::Posix);
}

void appendPercent(std::string& out, unsigned char c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Appends `path` for use inside a double-quoted SRC or HREF, so that a browser resolves it to
// exactly these bytes:
// - '"', '<', '>' become entities, and so does a '&' that could start a character reference;
// - '%', '#', '?', control bytes, a space at either end of the value (which URL parsing would
//   drop) and, in the POSIX form, '\' and '|' (which after a letter reads as a drive) are
//   percent-encoded;
// - in the POSIX form, a byte that is not part of a well-formed UTF-8 character is
//   percent-encoded, so a page holds only UTF-8 and a legacy name beside UTF-8 names still
//   names its own bytes; a UTF-8 name stays readable as it is. The Windows form keeps code page
//   932 bytes as they are (none of the bytes above but '\' and '|' can be the second byte of a
//   character, and those two are kept there).
void appendPathAttribute(std::string& out, std::string_view path, PathForm form)
{
    const std::size_t firstNonSpace = path.find_first_not_of(' ');
    const std::size_t lastNonSpace = path.find_last_not_of(' ');
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (const char* entity = entityFor(path, i)) {
            out += entity;
        } else if (c == ' ') {
            const bool atEdge =
                firstNonSpace == std::string_view::npos || i < firstNonSpace || i > lastNonSpace;
            if (atEdge)
                appendPercent(out, c);
            else
                out += ' ';
        } else if (c >= 0x80 && form == PathForm::Posix) {
            const std::size_t length = utf8Length(path.substr(i));
            if (length == 0) {
                appendPercent(out, c);
            } else {
                out.append(path.substr(i, length));
                i += length - 1;
            }
        } else if (mustPercentEncode(c, form)) {
            appendPercent(out, c);
        } else {
            out += path[i];
        }
    }
}

void appendNumber(std::string& out, const char* format, int value)
{
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, format, value);
    out.append(digits, static_cast<std::size_t>(n));
}

// One link line of a page: `target` is already in its attribute form.
void appendLink(std::string& page, std::string_view target, std::string_view text)
{
    page += "\t\t<A HREF = \"";
    page += target;
    page += "\">";
    page += text;
    page += "</A><P>\r\n";
}

// What every page of one album shares.
struct PageLayout
{
    int rows = 1;
    int columns = 1;
    bool originalSize = false;
    std::string topTarget; // the index page, in its attribute form
    const LinkTexts* texts = &kUtf8Texts;
    PathForm form = kNativePathForm;
};

// The picture's SRC is the entry's full path escaped as one value: a prefix may end anywhere
// (in a '&', a blank or a character's first bytes), so the escaping must see both pieces at once.
// `path` is scratch room, kept between calls so that a page allocates once.
void appendPicture(std::string& page, std::string& path, const TWorkList& workList, int j,
                   const PageLayout& layout)
{
    const std::string& prefix = workList.Prefixes()[j];
    const std::string& name = workList.Names()[j];
    path.assign(prefix);
    path += name;
    page += "\t\t\t\t<TD>\r\n\t\t\t\t\t<IMG SRC = \"";
    appendPathAttribute(page, path, layout.form);
    page += layout.originalSize ? "\">\r\n" : "\" HEIGHT = \"240\" WIDTH = \"320\">\r\n";
    page += "\t\t\t\t</TD>\r\n";
}

// Appends page `p`, which shows the pictures from entry `first` on; returns the first entry of
// the next page.
int appendPage(std::string& page, int p, int first, const TWorkList& workList,
               const PageLayout& layout)
{
    const int n = workList.Count();
    int j = first;
    std::string path;
    page += "<HTML>\r\n\t<TITLE>\r\n";
    appendNumber(page, "%d", p);
    page += "\r\n\t</TITLE>\r\n\t<BODY>\r\n";
    page += "\t\t<TABLE BORDER = 0>\r\n";
    for (int row = 0; row < layout.rows; ++row) {
        page += "\t\t\t<TR>\r\n";
        for (int column = 0; column < layout.columns && j < n; ++column, ++j)
            appendPicture(page, path, workList, j, layout);
        page += "\t\t\t</TR>\r\n";
    }
    page += "\t\t</TABLE>\r\n";
    if (p > 0)
        appendLink(page, AlbumPageName(p - 1), layout.texts->previous);
    if (j < n)
        appendLink(page, AlbumPageName(p + 1), layout.texts->next);
    appendLink(page, layout.topTarget, layout.texts->top);
    page += "\t</BODY>\r\n</HTML>\r\n";
    return j;
}

std::string indexPage(int pages)
{
    std::string page = "<HTML>\r\n\t<TITLE>\r\n</TITLE>\r\n\t<BODY>\r\n";
    for (int k = 0; k < pages; ++k) {
        const std::string name = AlbumPageName(k);
        appendLink(page, name, name);
    }
    page += "\t</BODY>\r\n</HTML>\r\n";
    return page;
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
        return WriteResult::failure(indexPath, "アルバムには画像が 1 つ以上と、1 行 1 列以上が"
                                               "必要です。");

    PageLayout layout{
        rows, columns, originalSize, {}, form == PathForm::Windows ? &kCp932Texts : &kUtf8Texts,
        form};
    appendPathAttribute(layout.topTarget, indexPath, form);
    const std::string folder = indexPath.substr(0, FolderPartLength(indexPath, form));
    const int perPage = rows * columns;
    const int pages = (workList.Count() + perPage - 1) / perPage;
    const auto total = static_cast<std::size_t>(pages) + 1;
    const auto goOn = [&](int done) {
        return !progress || progress(SavePhase::Writing, static_cast<std::size_t>(done), total);
    };

    // Page files are always replaced; the index page is the file the user chose: a link there
    // is written through, like a playlist's.
    SaveTransaction files(progress);
    const auto stop = [&] {
        if (files.result().ok)
            files.abandon();
        files.commit();
        return files.result();
    };
    if (!files.open({{folder + AlbumPageName(0), SaveLinks::Replace},
                     {indexPath, SaveLinks::WriteThrough}}))
        return stop();
    std::string page;
    for (int p = 0, j = 0; p < pages; ++p) {
        if (!goOn(p))
            return stop();
        page.clear();
        j = appendPage(page, p, j, workList, layout);
        if (!files.begin(folder + AlbumPageName(p), SaveLinks::Replace) || !files.write(page) ||
            !files.end())
            return stop();
    }
    if (!files.begin(indexPath, SaveLinks::WriteThrough) || !files.write(indexPage(pages)) ||
        !files.end() || !files.prepare() || !goOn(pages + 1))
        return stop();
    files.commit();
    return files.result();
}

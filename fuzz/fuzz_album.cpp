// The album writer over random work lists: every page must parse back, with a strict tokenizer,
// to exactly the entries' full paths, and hold nothing the page templates do not have.
#include "Album.h"
#include "FuzzSupport.h"
#include "TWorkList.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using fuzzsupport::check;

// Pieces of names. No piece holds ';', so no run of pieces can spell a character reference:
// a '&' in a path stays a '&' for the browser as well.
const std::vector<std::string> kPieces = {
    "a",
    "Z",
    "0",
    ".",
    " ",
    "-",
    "_",
    ".jpg",
    ".gif",
    "\"",
    "<",
    ">",
    "&",
    "#",
    "%",
    "?",
    "\\",
    "'",
    "=",
    "%41",
    "\x01",
    "\t",
    "\n",
    "\r",
    "\x1f",
    "\x7f",
    "\x83\x5c",
    "\x95\x5c",
    "\x82\xa0",
    "\xe3\x82\xbd",
    "\xf0\x9f\x98\x80",
    "\x83",
    "\xe3",
    "\xc3",
    "\xff",
    "\x80",
    "<script>",
    "\"onerror=x",
    "</A>",
    " = ",
    "/",
    "&amp",
};

struct LinkTexts
{
    std::string previous;
    std::string next;
    std::string top;
};

const LinkTexts kCp932Texts{"\x91\x4f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
                            "\x8e\x9f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
                            "\x83\x67\x83\x62\x83\x76\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6"};
const LinkTexts kUtf8Texts{
    "\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xb8",
    "\xe6\xac\xa1\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xb8",
    "\xe3\x83\x88\xe3\x83\x83\xe3\x83\x97\xe3\x81\xae\xe3\x83\x9a\xe3\x83"
    "\xbc\xe3\x82\xb8\xe3\x81\xb8"};

struct Tag
{
    std::string name; // "/TD" for an end tag
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct Token
{
    bool isTag = false;
    Tag tag;
    std::string text;
};

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Markup as the templates write it: '<' ['/'] NAME { ' ' NAME ' = ' ( '"' value '"' | digits ) }
// '>', and text between tags. Anything else is a finding.
std::vector<Token> tokenize(std::string_view page)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    const auto word = [&](bool (*accept)(char)) {
        const std::size_t start = i;
        while (i < page.size() && accept(page[i]))
            ++i;
        return std::string(page.substr(start, i - start));
    };
    while (i < page.size()) {
        Token token;
        if (page[i] != '<') {
            const std::size_t end = std::min(page.find('<', i), page.size());
            token.text = std::string(page.substr(i, end - i));
            tokens.push_back(std::move(token));
            i = end;
            continue;
        }
        ++i;
        token.isTag = true;
        if (i < page.size() && page[i] == '/') {
            token.tag.name = "/";
            ++i;
        }
        const std::string name = word(isUpper);
        check(!name.empty(), "a tag without a name");
        token.tag.name += name;
        for (;;) {
            check(i < page.size(), "a tag runs to the end of the file");
            if (page[i] == '>') {
                ++i;
                break;
            }
            check(page[i] == ' ', "something other than a blank before an attribute");
            ++i;
            std::string attribute = word(isUpper);
            check(!attribute.empty(), "an attribute without a name");
            check(page.substr(i, 3) == " = ", "an attribute without ' = '");
            i += 3;
            std::string value;
            if (i < page.size() && page[i] == '"') {
                const std::size_t close = page.find('"', i + 1);
                check(close != std::string_view::npos, "an attribute value is not closed");
                value = std::string(page.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                value = word(isDigit);
                check(!value.empty(), "an attribute value neither quoted nor a number");
            }
            token.tag.attributes.emplace_back(std::move(attribute), std::move(value));
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool mustEncode(unsigned char c, PathForm form)
{
    return c == '%' || c == '#' || c == '?' || (c >= 0x01 && c <= 0x1F) || c == 0x7F ||
           (c == '\\' && form == PathForm::Posix);
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// What a browser reads from a SRC or HREF value; every byte must be spelled the one way the
// writer spells it.
std::string decodeAttribute(std::string_view value, PathForm form)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '&') {
            const std::string_view rest = value.substr(i);
            if (rest.substr(0, 6) == "&quot;") {
                out += '"';
                i += 5;
            } else if (rest.substr(0, 4) == "&lt;" || rest.substr(0, 4) == "&gt;") {
                out += rest[1] == 'l' ? '<' : '>';
                i += 3;
            } else {
                out += '&';
            }
        } else if (c == '%') {
            check(i + 2 < value.size(), "a '%' without two hex digits");
            const int high = hexValue(value[i + 1]);
            const int low = hexValue(value[i + 2]);
            check(high >= 0 && low >= 0, "a '%' without two upper-case hex digits");
            const auto decoded = static_cast<unsigned char>(high * 16 + low);
            check(mustEncode(decoded, form), "a byte is percent-encoded that needs no encoding");
            out += static_cast<char>(decoded);
            i += 2;
        } else {
            check(!mustEncode(c, form) && c != '<' && c != '>',
                  "a byte that a path attribute must not hold stands unescaped");
            out += static_cast<char>(c);
        }
    }
    return out;
}

void checkLineEnds(std::string_view page)
{
    check(page.size() >= 2 && page.substr(page.size() - 2) == "\r\n",
          "the last line does not end in CR LF");
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\n')
            check(i > 0 && page[i - 1] == '\r', "a LF without a CR before it");
        if (page[i] == '\r')
            check(i + 1 < page.size() && page[i + 1] == '\n', "a CR without a LF after it");
    }
}

bool onlyLineSpace(const std::string& text)
{
    return text.find_first_not_of("\r\n\t") == std::string::npos;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// What a page or the index page says, read through the tokenizer.
struct Reading
{
    std::vector<std::string> sources;
    std::vector<std::string> links;
    std::vector<std::string> linkTexts;
    std::string title;
    int rows = 0;
    int cells = 0;
};

Reading readPage(std::string_view page, PathForm form, bool originalSize)
{
    checkLineEnds(page);
    static const std::set<std::string> kPlainTags = {"HTML",   "/HTML", "TITLE", "/TITLE", "BODY",
                                                     "/BODY",  "TR",    "/TR",   "TD",     "/TD",
                                                     "/TABLE", "/A",    "P"};
    const std::vector<Token> tokens = tokenize(page);
    check(!tokens.empty() && tokens.front().isTag && tokens.front().tag.name == "HTML",
          "the page does not start with <HTML>");
    Reading reading;
    std::string previousTag;
    for (const Token& token : tokens) {
        if (!token.isTag) {
            if (previousTag == "TITLE")
                reading.title = token.text;
            else if (previousTag == "A")
                reading.linkTexts.push_back(token.text);
            else
                check(onlyLineSpace(token.text), "text outside the title and the links");
            continue;
        }
        const Tag& tag = token.tag;
        previousTag = tag.name;
        if (kPlainTags.count(tag.name)) {
            check(tag.attributes.empty(), "an attribute on a tag that has none");
            reading.rows += tag.name == "TR";
            reading.cells += tag.name == "TD";
        } else if (tag.name == "TABLE") {
            check(tag.attributes == Attributes{{"BORDER", "0"}}, "TABLE with other attributes");
        } else if (tag.name == "IMG") {
            check(!tag.attributes.empty() && tag.attributes[0].first == "SRC", "IMG without SRC");
            const Attributes size{tag.attributes.begin() + 1, tag.attributes.end()};
            check(originalSize ? size.empty()
                               : size == Attributes{{"HEIGHT", "240"}, {"WIDTH", "320"}},
                  "IMG with other attributes than its size choice gives");
            reading.sources.push_back(decodeAttribute(tag.attributes[0].second, form));
        } else if (tag.name == "A") {
            check(tag.attributes.size() == 1 && tag.attributes[0].first == "HREF",
                  "A with other attributes than HREF");
            reading.links.push_back(decodeAttribute(tag.attributes[0].second, form));
        } else {
            fuzzsupport::fail("an element that the templates do not have");
        }
    }
    const Token& last = tokens[tokens.size() - (tokens.back().isTag ? 1 : 2)];
    check(tokens.size() >= 2 && last.isTag && last.tag.name == "/HTML",
          "the page does not end with </HTML>");
    return reading;
}

std::string pieces(fuzzsupport::ByteReader& in, std::size_t count,
                   bool (*allowed)(const std::string&))
{
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string& piece = kPieces[in.next() % kPieces.size()];
        if (allowed(piece))
            out += piece;
    }
    return out;
}

bool anyPiece(const std::string&)
{
    return true;
}

bool fileNamePiece(const std::string& piece)
{
    return piece.find('/') == std::string::npos;
}

bool windowsFileNamePiece(const std::string& piece)
{
    return piece.find_first_of("/\\") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::ByteReader in(data, size);
    const int rows = 1 + in.next() % 5;
    const int columns = 1 + in.next() % 3;
    const unsigned char flags = in.next();
    const bool originalSize = flags & 1;
    const PathForm form = flags & 2 ? PathForm::Windows : PathForm::Posix;

    std::string indexName;
    switch ((flags >> 2) & 3) {
    case 0:
        indexName = "index.html";
        break;
    case 1:
        indexName = "000.html";
        break;
    default:
        indexName = pieces(in, in.next() % 8,
                           form == PathForm::Windows ? windowsFileNamePiece : fileNamePiece) +
                    ".html";
    }
    const std::string& folder = fuzzsupport::ScratchFolder::path();
    const std::string indexPath = folder + "/" + indexName;

    TWorkList list(form);
    const std::string root = form == PathForm::Windows ? "C:\\" : "/";
    const char separator = form == PathForm::Windows ? '\\' : '/';
    while (!in.empty() && list.Count() < 48) {
        const unsigned char shape = in.next();
        std::string prefix = root;
        if (shape & 3)
            prefix += pieces(in, shape & 3, anyPiece) + separator;
        list.Append(std::move(prefix), pieces(in, 1 + ((shape >> 2) & 7), anyPiece));
    }
    if (list.Count() == 0)
        list.Append(root, "a.jpg");

    fuzzsupport::ScratchFolder::clear();
    const WriteResult result = WriteAlbum(indexPath, list, rows, columns, originalSize, form);
    check(result.ok, "the album could not be written");

    const int n = list.Count();
    const int perPage = rows * columns;
    const int pages = (n + perPage - 1) / perPage;
    const LinkTexts& texts = form == PathForm::Windows ? kCp932Texts : kUtf8Texts;

    std::vector<std::string> expectedFiles{indexName};
    for (int p = 0; p < pages; ++p) {
        const std::string name = AlbumPageName(p);
        if (name == indexName)
            continue; // written first, then replaced by the index page
        expectedFiles.push_back(name);

        const Reading page =
            readPage(fuzzsupport::readFile(folder + "/" + name), form, originalSize);
        check(page.title == "\r\n" + std::to_string(p) + "\r\n\t",
              "the page title is not its number");
        std::vector<std::string> paths;
        for (int i = p * perPage; i < std::min(n, (p + 1) * perPage); ++i)
            paths.push_back(list.FullPath(i));
        check(page.sources == paths, "the pictures are not the entries' full paths in order");
        check(page.rows == rows, "the page has another number of rows");
        check(page.cells == static_cast<int>(paths.size()), "the page has another number of cells");

        std::vector<std::string> links;
        std::vector<std::string> linkTexts;
        if (p > 0) {
            links.push_back(AlbumPageName(p - 1));
            linkTexts.push_back(texts.previous);
        }
        if (p < pages - 1) {
            links.push_back(AlbumPageName(p + 1));
            linkTexts.push_back(texts.next);
        }
        links.push_back(indexPath);
        linkTexts.push_back(texts.top);
        check(page.links == links, "the page links to other targets");
        check(page.linkTexts == linkTexts, "the page's link texts differ");
    }

    const Reading index = readPage(fuzzsupport::readFile(indexPath), form, originalSize);
    std::vector<std::string> pageNames;
    for (int p = 0; p < pages; ++p)
        pageNames.push_back(AlbumPageName(p));
    check(index.title == "\r\n", "the index page has a title");
    check(index.sources.empty() && index.rows == 0, "the index page holds a table");
    check(index.links == pageNames && index.linkTexts == pageNames,
          "the index page does not list exactly the pages");

    std::sort(expectedFiles.begin(), expectedFiles.end());
    expectedFiles.erase(std::unique(expectedFiles.begin(), expectedFiles.end()),
                        expectedFiles.end());
    check(fuzzsupport::listFolder(folder) == expectedFiles,
          "the folder holds other files than the album (a temporary left behind?)");
    return 0;
}

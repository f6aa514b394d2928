// The album writer over random work lists: every page must parse back, with a strict tokenizer,
// to exactly the entries' full paths, and hold nothing the page templates do not have. Each SRC
// and HREF is read as a browser reads it: character references (legacy ones without ';'
// included), then URL parsing (blanks at the ends dropped, tabs and line breaks removed, '\'
// a separator, '?' and '#' ending the path, dot segments resolved), then percent-decoding.
#include "core/Album.h"
#include "core/TWorkList.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using fuzzsupport::check;

// Pieces of names, among them the makings of character references and of bytes that are not
// UTF-8.
const std::vector<std::string> kPieces = {
    ";",
    "&amp;",
    "&lt",
    "&sol;",
    "&#47;",
    "&#x2F",
    "&not",
    "&AMP",
    "&quot;",
    "amp",
    "%2e",
    "..",
    "\xed\xa0\x80",
    "\xc0\xaf",
    "\xf4\x90\x80\x80",
    "\xe9",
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

// The wording of a page's links in one encoding. The bytes are compared as they stand with the
// text tokens that readPage collects, so no character reference is decoded in them.
struct LinkTexts
{
    std::string previous;
    std::string next;
    std::string top;
};

// Expected when the list has the Windows form. The texts are spelled as byte escapes, so the
// encoding of this source file cannot change what is compared.
const LinkTexts kCp932Texts{"\x91\x4f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
                            "\x8e\x9f\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6",
                            "\x83\x67\x83\x62\x83\x76\x82\xcc\x83\x79\x81\x5b\x83\x57\x82\xd6"};
const LinkTexts kUtf8Texts{
    "\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xb8",
    "\xe6\xac\xa1\xe3\x81\xae\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8\xe3\x81\xb8",
    "\xe3\x83\x88\xe3\x83\x83\xe3\x83\x97\xe3\x81\xae\xe3\x83\x9a\xe3\x83"
    "\xbc\xe3\x82\xb8\xe3\x81\xb8"};

// One start or end tag. Attributes stay in page order and repeats are kept, so readPage can
// compare them with an exact list.
struct Tag
{
    std::string name; // "/TD" for an end tag
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Either a tag or the text between two tags: `tag` is filled only when isTag is set, `text` only
// when it is not.
struct Token
{
    bool isTag = false;
    Tag tag;
    std::string text;
};

// ASCII only and independent of the locale. tokenize reads names with it, so a tag in small
// letters comes out nameless and is a finding.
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
    // No text token is ever empty and two never follow each other, since a text runs up to the
    // next '<' or the end. readPage relies on this when it ties a text to the tag before it.
    std::vector<Token> tokens;
    std::size_t i = 0;
    // Takes the longest run of accepted characters from `i` and moves `i` past it. The run may be
    // empty, so each caller checks for that itself.
    const auto word = [&](bool (*accept)(char)) {
        const std::size_t start = i;
        while (i < page.size() && accept(page[i]))
            ++i;
        return std::string(page.substr(start, i - start));
    };
    while (i < page.size()) {
        Token token;
        if (page[i] != '<') {
            // find gives npos when no '<' is left; the minimum turns that into the page's end, so
            // `i` lands on size() and the loop stops.
            const std::size_t end = std::min(page.find('<', i), page.size());
            token.text = std::string(page.substr(i, end - i));
            tokens.push_back(std::move(token));
            i = end;
            continue;
        }
        ++i;
        token.isTag = true;
        // The slash becomes the first character of the name, so an end tag is told from its start
        // tag by name alone.
        if (i < page.size() && page[i] == '/') {
            token.tag.name = "/";
            ++i;
        }
        const std::string name = word(isUpper);
        check(!name.empty(), "a tag without a name");
        token.tag.name += name;
        // Each pass ends the tag at '>' or takes one blank and one whole attribute. The check at
        // the top must come first, because an attribute may have ended exactly at the page's end
        // and page[i] is read next.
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
            // `i` is at most size() here, so substr cannot throw; near the end it gives a shorter
            // piece, which compares unequal.
            check(page.substr(i, 3) == " = ", "an attribute without ' = '");
            i += 3;
            std::string value;
            if (i < page.size() && page[i] == '"') {
                // The value ends at the first quote and is stored undecoded. A quote left bare
                // inside a path would cut the value short, and what follows would then have to
                // pass as a blank or '>'.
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

// The digit's value, or -1 for any other character. Decimal digits give 0 to 9, so readReference
// uses it for both number bases.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool isAlphanumeric(char c)
{
    return isDigit(c) || isUpper(c) || (c >= 'a' && c <= 'z');
}

// Appends one code point as UTF-8. Zero, surrogates and values above 0x10FFFF become U+FFFD, as in
// HTML. For example 0xAC takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x2C give C2 AC.
void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Named references this oracle knows, with whether a browser also takes them without ';'.
struct NamedReference
{
    std::string_view name;
    unsigned long codePoint;
    bool legacy;
};
// The order of the rows does not matter, since readReference looks at all of them and keeps the
// longest match: "&notin;" is read as "notin", not as "not" with "in;" after it.
constexpr NamedReference kNamed[] = {
    {"amp", '&', true},    {"AMP", '&', true},     {"lt", '<', true},        {"LT", '<', true},
    {"gt", '>', true},     {"GT", '>', true},      {"quot", '"', true},      {"QUOT", '"', true},
    {"not", 0xAC, true},   {"sol", '/', false},    {"notin", 0x2209, false}, {"nbsp", 0xA0, true},
    {"copy", 0xA9, true},  {"num", '#', false},    {"percnt", '%', false},   {"quest", '?', false},
    {"bsol", '\\', false}, {"period", '.', false},
};

// Reads a character reference at `value[i]` (a '&') as an attribute value's tokenizer does.
// Returns how many bytes it took (0: the '&' stands for itself).
std::size_t readReference(std::string_view value, std::size_t i, std::string& out)
{
    const std::string_view rest = value.substr(i + 1);
    if (!rest.empty() && rest[0] == '#') {
        const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
        // Index in `rest` of the first digit: 1 after "#", 2 after "#x".
        std::size_t k = hex ? 2 : 1;
        unsigned long cp = 0;
        const std::size_t digitsFrom = k;
        // The value is held at 0x110000, just past the last code point, so a long run of digits
        // cannot overflow and wrap round to a valid character; appendUtf8 then writes U+FFFD for
        // it.
        for (; k < rest.size() && (hex ? hexValue(rest[k]) >= 0 : isDigit(rest[k])); ++k)
            cp = std::min<unsigned long>(cp * (hex ? 16 : 10) + hexValue(rest[k]), 0x110000);
        if (k == digitsFrom)
            return 0;
        appendUtf8(out, cp);
        // Counts the '&', the k bytes of `rest` and a ';' if there is one. "&#47;" leaves k at 3,
        // so 1 + 3 + 1 = 5 bytes are taken and '/' is appended.
        return 1 + k + (k < rest.size() && rest[k] == ';');
    }
    // A '&' at the end of the value or before punctuation or a blank cannot start a named
    // reference and stays as it is.
    if (rest.empty() || !isAlphanumeric(rest[0]))
        return 0;
    // The longest known name that matches; a name this oracle does not know might be one a
    // browser knows, so a '&' before a letter or digit is a finding unless it is known.
    const NamedReference* best = nullptr;
    for (const NamedReference& named : kNamed) {
        if (rest.substr(0, named.name.size()) != named.name)
            continue;
        const bool semicolon = rest.size() > named.name.size() && rest[named.name.size()] == ';';
        if (!semicolon) {
            if (!named.legacy)
                continue;
            // In an attribute, a legacy name followed by '=' or a letter or digit is not read.
            const char next = rest.size() > named.name.size() ? rest[named.name.size()] : '\0';
            // At the end of the value `next` is '\0', so a closing "&lt" is read as '<', while
            // "&lt=" and "&lta" do not match this row.
            if (next == '=' || isAlphanumeric(next))
                continue;
        }
        if (!best || named.name.size() > best->name.size())
            best = &named;
    }
    check(best != nullptr, "a '&' before a letter or digit that a browser may read as a reference");
    appendUtf8(out, best->codePoint);
    const bool semicolon = rest.size() > best->name.size() && rest[best->name.size()] == ';';
    // The ';' is looked up again for the winning row, because the flag in the loop belonged to
    // whichever row was tried there. "&amp;" takes 1 + 3 + 1 = 5 bytes.
    return 1 + best->name.size() + semicolon;
}

// Whether `s` is well-formed UTF-8 throughout, as a browser's decoder reads it.
bool isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        // Bounds for the second byte, narrower after four lead bytes: E0 and F0 would otherwise
        // allow overlong forms, ED surrogates, and F4 values above 0x10FFFF. So ED A0 80 fails, as
        // A0 is above 9F.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            n = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        // `n` is still 0 for a stray continuation byte and for leads that are never valid (C0, C1,
        // F5 and up). The length test has to stand before the reads of the following bytes.
        if (n == 0 || i + n > s.size())
            return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < low || b1 > high)
            return false;
        for (std::size_t k = 2; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// In a URL an encoded dot counts too; in a file system path "%2e" is an ordinary name.
bool isSingleDot(std::string_view segment, bool url)
{
    return segment == "." || (url && (segment == "%2e" || segment == "%2E"));
}

// With `url` set, each dot may be plain or encoded, with the 'e' in either case, which gives the
// nine spellings listed.
bool isDoubleDot(std::string_view segment, bool url)
{
    if (!url)
        return segment == "..";
    for (std::string_view dots :
         {"..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E", "%2E%2e"})
        if (segment == dots)
            return true;
    return false;
}

// Resolves "." and ".." segments the way URL parsing does (`url`: "%2e" counts as a dot) or
// the way the file system does for the folders they pass through.
std::string resolveDots(std::string_view path, char separator, bool url)
{
    // The segments are views into `path` and are joined into a string of their own before
    // returning. An absolute path has its root as the first segment: empty for "/a", "C:" for
    // "C:\a".
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // Runs one step past the end so that the last segment is handled like the others.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // With '\' as the separator, '/' splits as well, and the join below writes '\' for both:
        // "C:\a/b" becomes "C:\a\b".
        if (i < path.size() && path[i] != separator && !(separator == '\\' && path[i] == '/'))
            continue;
        const std::string_view segment = path.substr(start, i - start);
        const bool last = i == path.size();
        if (isDoubleDot(segment, url)) {
            // The first segment is never removed, so ".." at the root stays at the root: "/../a"
            // gives "/a".
            if (segments.size() > 1)
                segments.pop_back();
            // A path ending in a dot segment names a folder; the empty segment keeps its trailing
            // separator, so "/a/b/.." gives "/a/" and not "/a".
            if (last)
                segments.emplace_back();
        } else if (isSingleDot(segment, url)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
        start = i + 1;
    }
    std::string out;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (k > 0)
            out += separator;
        out += segments[k];
    }
    return out;
}

// What a browser reads from a SRC or HREF value: the bytes of the file it names.
std::string decodeAttribute(std::string_view value, PathForm form)
{
    // The tokenizer: character references.
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Tested on the undecoded value, so "&lt;" passes here and a bare '<' does not.
        check(c != '<' && c != '>' && c != '"', "markup stands unescaped in a path attribute");
        if (c == '&') {
            const std::size_t taken = readReference(value, i, text);
            if (taken > 0) {
                // The loop's own increment adds the last one. When nothing was taken, the '&'
                // falls through and is copied like any other byte.
                i += taken - 1;
                continue;
            }
        }
        text += c;
    }
    // Only the Posix form is held to UTF-8. The test needs the decoded text, because a reference
    // may have added characters of its own.
    if (form == PathForm::Posix)
        check(isUtf8(text), "bytes that are not UTF-8 stand unescaped: the page cannot keep them");
    // URL parsing.
    check(text.find_first_of("\t\n\r") == std::string::npos,
          "a tab or line break that URL parsing removes");
    // This and the checks around it look at the text after references are decoded, since URL
    // parsing works on that: a blank written as "&#32;" at an end is caught like a plain one,
    // while "%20" passes. The empty test comes first, so front() and back() are valid.
    check(!text.empty() && static_cast<unsigned char>(text.front()) > 0x20 &&
              static_cast<unsigned char>(text.back()) > 0x20,
          "a blank or control byte at an end, which URL parsing drops");
    check(text.find_first_of("?#") == std::string::npos, "a '?' or '#' ends the path");
    for (const char c : text)
        check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
              "a control byte stands unescaped");
    if (form == PathForm::Posix) {
        check(text.find('\\') == std::string::npos, "a '\\' that a browser reads as '/'");
        check(text.find('|') == std::string::npos, "a '|' that a browser reads as a drive's ':'");
    }
    const char separator = form == PathForm::Windows ? '\\' : '/';
    // Must come before percent-decoding: "%2F" is still three ordinary bytes here and splits
    // nothing, while "%2e" already counts as a dot.
    text = resolveDots(text, separator, true);
    // Percent-decoding, when the file is opened.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes in a single pass and never looks at its own output, so "%2541" becomes "%41" and
        // not "A". A '%' without two hex digits after it is kept.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Requires CR and LF to occur only as pairs, over the whole page and attribute values too, so a
// lone line break that came out of a name is also found.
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

// A space is not among the accepted characters, so even a blank between two tags is a finding.
bool onlyLineSpace(const std::string& text)
{
    return text.find_first_not_of("\r\n\t") == std::string::npos;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// What a page or the index page says, read through the tokenizer.
struct Reading
{
    // SRC and HREF values go through decodeAttribute first; title and link texts are the page's
    // raw bytes.
    std::vector<std::string> sources;
    std::vector<std::string> links;
    std::vector<std::string> linkTexts;
    std::string title;
    int rows = 0;
    int cells = 0;
};

// Walks the tokens once, rejects whatever the templates do not write and collects the parts that
// vary, which the caller compares with the list. It serves both kinds of page; `originalSize`
// decides whether an IMG must have no size or exactly the fixed one.
Reading readPage(std::string_view page, PathForm form, bool originalSize)
{
    checkLineEnds(page);
    // Tags that must stand without attributes. TABLE, IMG and A carry some and have branches of
    // their own below.
    static const std::set<std::string> kPlainTags = {"HTML",   "/HTML", "TITLE", "/TITLE", "BODY",
                                                     "/BODY",  "TR",    "/TR",   "TD",     "/TD",
                                                     "/TABLE", "/A",    "P"};
    const std::vector<Token> tokens = tokenize(page);
    check(!tokens.empty() && tokens.front().isTag && tokens.front().tag.name == "HTML",
          "the page does not start with <HTML>");
    Reading reading;
    // The last tag seen, which decides what a text means: a title after TITLE, a link's text after
    // A, and otherwise nothing but line breaks and tabs.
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
            // Everything after SRC. The check before it aborts on an empty list, so begin() + 1 is
            // valid.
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
    // Steps over one closing text, the line end after </HTML>. The index cannot run below zero:
    // the first token is known to be a tag, so a text at the back means at least two tokens.
    const Token& last = tokens[tokens.size() - (tokens.back().isTag ? 1 : 2)];
    check(tokens.size() >= 2 && last.isTag && last.tag.name == "/HTML",
          "the page does not end with </HTML>");
    return reading;
}

// Builds a string from `count` input bytes, one table entry for each. A piece that is not allowed
// is dropped and not drawn again, so the result may be shorter or empty. Past the input's end each
// read gives 0, the first piece.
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

// For names of real files in the scratch folder: a '/' would lead into a subfolder.
bool fileNamePiece(const std::string& piece)
{
    return piece.find('/') == std::string::npos;
}

// Also drops the two-byte pieces whose second byte is 0x5C, since it looks at single bytes.
bool windowsFileNamePiece(const std::string& piece)
{
    return piece.find_first_of("/\\") == std::string::npos;
}

} // namespace

// Turns the input into a layout, an index name and a list, writes the album into the emptied
// scratch folder, then reads back every page, the index page and the folder's listing. A finding
// aborts inside check, so returning means that all of them matched.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::ByteReader in(data, size);
    const int rows = 1 + in.next() % 5;
    const int columns = 1 + in.next() % 3;
    const unsigned char flags = in.next();
    const bool originalSize = flags & 1;
    const PathForm form = flags & 2 ? PathForm::Windows : PathForm::Posix;

    std::string indexName;
    // Bits 2 and 3 of the flags: two fixed names, and for the two remaining values a made-up one.
    // If all its pieces are dropped, that name is just ".html".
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
    // Joined with '/' in both forms, because the scratch folder is a real POSIX folder whatever
    // form the list has.
    const std::string indexPath = folder + "/" + indexName;

    TWorkList list(form);
    const std::string root = form == PathForm::Windows ? "C:\\" : "/";
    const char separator = form == PathForm::Windows ? '\\' : '/';
    // One `shape` byte per entry: bits 0-1 give the prefix's pieces (0 to 3), bits 2-4 the name's
    // pieces less one, and bit 5 leaves out the closing separator. 0x25 means one prefix piece,
    // two name pieces and no separator.
    while (!in.empty() && list.Count() < 48) {
        const unsigned char shape = in.next();
        // A prefix from the program ends in a separator; Append takes any, so some do not (the
        // name then continues the prefix's last folder name: "x&" + "amp;y.jpg").
        std::string prefix = root;
        if (shape & 3)
            prefix += pieces(in, shape & 3, anyPiece);
        if ((shape & 3) && !(shape & 0x20))
            prefix += separator;
        list.Append(std::move(prefix), pieces(in, 1 + ((shape >> 2) & 7), anyPiece));
    }
    // At least one entry, so that there is at least one page to check.
    if (list.Count() == 0)
        list.Append(root, "a.jpg");

    // Files from an earlier input would otherwise show up in the folder comparison at the end.
    fuzzsupport::ScratchFolder::clear();
    const WriteResult result = WriteAlbum(indexPath, list, rows, columns, originalSize, form);
    check(result.ok, "the album could not be written");

    const int n = list.Count();
    const int perPage = rows * columns;
    // Rounds up: 7 entries at 6 a page give (7 + 5) / 6 = 2 pages.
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
        // Prefixes from the program never hold "." or ".." folders; made-up ones may, and
        // name the same file for a browser and for the file system.
        for (int i = p * perPage; i < std::min(n, (p + 1) * perPage); ++i)
            paths.push_back(resolveDots(list.FullPath(i), separator, false));
        // Prints the pairs that differ before the check below aborts. The shorter length bounds
        // the loop, as the two lists may differ in size.
        for (std::size_t k = 0; k < std::min(page.sources.size(), paths.size()); ++k)
            if (page.sources[k] != paths[k])
                std::fprintf(stderr, "read  %s\nwant  %s\n",
                             fuzzsupport::escaped(page.sources[k]).c_str(),
                             fuzzsupport::escaped(paths[k]).c_str());
        check(page.sources == paths, "the pictures are not the entries' full paths in order");
        // A short last page still has all its rows but cells only for its entries: with 2 rows of
        // 3 and 7 entries, the second page has 2 TR and 1 TD.
        check(page.rows == rows, "the page has another number of rows");
        check(page.cells == static_cast<int>(paths.size()), "the page has another number of cells");

        std::vector<std::string> links;
        std::vector<std::string> linkTexts;
        // Links are expected in the order previous, next, top. The first page has no previous and
        // the last no next, so a single page has only the top link.
        if (p > 0) {
            links.push_back(AlbumPageName(p - 1));
            linkTexts.push_back(texts.previous);
        }
        if (p < pages - 1) {
            links.push_back(AlbumPageName(p + 1));
            linkTexts.push_back(texts.next);
        }
        // In the Windows form this also turns the '/' of indexPath into '\', just as
        // decodeAttribute does with the link it read.
        links.push_back(resolveDots(indexPath, separator, false));
        linkTexts.push_back(texts.top);
        check(page.links == links, "the page links to other targets");
        check(page.linkTexts == linkTexts, "the page's link texts differ");
    }

    // When the index shares its name with a page, this also shows that the index page is the one
    // left on the disk.
    const Reading index = readPage(fuzzsupport::readFile(indexPath), form, originalSize);
    std::vector<std::string> pageNames;
    for (int p = 0; p < pages; ++p)
        pageNames.push_back(AlbumPageName(p));
    check(index.title == "\r\n", "the index page has a title");
    check(index.sources.empty() && index.rows == 0, "the index page holds a table");
    // Each link on the index page shows its target's name, so one list serves for both
    // comparisons.
    check(index.links == pageNames && index.linkTexts == pageNames,
          "the index page does not list exactly the pages");

    // The comparison below goes element by element, so the order of the names matters.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    expectedFiles.erase(std::unique(expectedFiles.begin(), expectedFiles.end()),
                        expectedFiles.end());
    check(fuzzsupport::listFolder(folder) == expectedFiles,
          "the folder holds other files than the album (a temporary left behind?)");
    return 0;
}

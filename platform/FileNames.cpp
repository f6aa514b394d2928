/*
 * Matches, orders and decodes file names that are kept as bytes. Matching and ordering fold ASCII
 * letters only and need no decoding. For display, text is tried as UTF-8 first, then through a
 * legacy decoder, then as Latin-1, which accepts any byte; on Windows the UTF-8 step is left out.
 * The legacy decoder is picked by testing the candidates on known bytes, and that result and the
 * override for tests are the only state kept between calls.
 */
#include "platform/FileNames.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>

#ifndef Q_OS_WIN
#include <iconv.h>
#endif

namespace {

// Works on unsigned values, so bytes from 0x80 up sort after ASCII whether char is signed or not.
unsigned char foldAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Length of the UTF-8 sequence at `pos`, or 1 when the bytes there are not one.
std::size_t characterLength(std::string_view s, std::size_t pos)
{
    // Bytes that cannot lead a sequence, such as 0x80 to 0xC1 or 0xF5 and up, keep length 1.
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // A sequence cut off by the end counts as one byte, so matches() never steps past the end of
    // the name.
    if (pos + length > s.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

} // namespace

namespace FileNames {

// Walks both strings once and goes back only to the latest '*', which is enough because an earlier
// one never needs to take more. For "ab.mid" and "*.mid" the star first takes nothing, fails on
// 'a', takes "a", fails on 'b', takes "ab", and then ".mid" matches to the end.
bool matches(std::string_view name, std::string_view pattern)
{
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = kNone;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starPattern = ++p;
                starName = n;
                continue;
            }
            if (pattern[p] == '?') {
                n += characterLength(name, n);
                ++p;
                continue;
            }
            if (foldAscii(pattern[p]) == foldAscii(name[n])) {
                ++p;
                ++n;
                continue;
            }
        }
        // Without a star to fall back on, a mismatch or a pattern that is used up is final.
        if (starPattern == kNone)
            return false;
        p = starPattern;
        n = ++starName;
    }
    // Stars left over match an empty run, so "*" matches an empty name and "a**" matches "a";
    // anything else left over fails.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> splitMask(std::string_view mask)
{
    std::vector<std::string> patterns;
    std::size_t start = 0;
    // The start may equal the size, after a trailing ';' or for an empty mask; that last round
    // finds an empty piece and drops it. An empty mask therefore gives no patterns.
    while (start <= mask.size()) {
        std::size_t end = mask.find(';', start);
        if (end == std::string_view::npos)
            end = mask.size();
        if (end > start)
            patterns.emplace_back(mask.substr(start, end - start));
        start = end + 1;
    }
    return patterns;
}

bool less(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ca = foldAscii(a[i]);
        const unsigned char cb = foldAscii(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    // The shorter name comes first when it is the start of the other: "ab" before "ABC".
    if (a.size() != b.size())
        return a.size() < b.size();
    // Reached only when the names differ at most in case: "A.mid" comes before "a.mid", as 'A' is
    // the smaller byte. Only identical names compare equal.
    return a < b;
}

namespace {

std::optional<QString> decodeWithQt(std::string_view bytes)
{
    // A fresh decoder each time: an ICU decoder keeps its error mark through resetState().
    QStringDecoder cp932("windows-31j", QStringConverter::Flag::Stateless);
    // Qt may have no converter of this name, depending on how it was built.
    if (!cp932.isValid())
        return std::nullopt;
    QString text = cp932.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (cp932.hasError())
        return std::nullopt;
    return text;
}

#ifndef Q_OS_WIN
std::optional<QString> decodeWithIconv(std::string_view bytes)
{
    // Naming the byte order keeps iconv from writing a byte order mark into the text.
    const iconv_t converter = ::iconv_open("UTF-16LE", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Code page 932 gives at most one UTF-16 unit per byte.
    std::u16string out(bytes.size(), u'\0');
    char* in = const_cast<char*>(bytes.data()); // iconv's signature; the bytes are only read
    std::size_t inLeft = bytes.size();
    char* to = reinterpret_cast<char*>(out.data());
    std::size_t toLeft = out.size() * sizeof(char16_t);
    const std::size_t done = ::iconv(converter, &in, &inLeft, &to, &toLeft);
    ::iconv_close(converter);
    // An invalid or incomplete character gives -1, so a name is decoded whole or not at all.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // iconv lowers toLeft by the bytes it writes. The two bytes 0x83 0x5C reserve two units; one
    // is written, 2 bytes are left, and 2 - 1 = 1 unit is used.
    const std::size_t units = out.size() - toLeft / sizeof(char16_t);
    return QString::fromUtf16(out.data(), static_cast<qsizetype>(units));
}
#endif

// Whether `decode` reads code page 932 as it is: a few characters with the second bytes that
// decoders get wrong (0x5C, 0x7C, 0x7E) and the vendor rows.
bool works(std::optional<QString> (*decode)(std::string_view))
{
    // Here 0x83 0x5C must become the single character ソ; a decoder that reads 0x5C as a backslash
    // of its own fails the comparison, as does one that returns nothing.
    const std::optional<QString> text = decode("\x83\x5C\x83\x7C\x81\x60\x87\x40\xFA\x40~\\");
    return text && *text == QStringLiteral("ソポ～①ⅰ~\\");
}

LegacyDecoder& chosen()
{
    static LegacyDecoder decoder = LegacyDecoder::Best;
    return decoder;
}

LegacyDecoder best()
{
#ifdef Q_OS_WIN
    return LegacyDecoder::Qt; // the system's ANSI code page, which needs no test
#else
    // Tested once, at the first call, and kept for the run; iconv is tried only when Qt's decoder
    // fails.
    static const LegacyDecoder found = works(decodeWithQt)      ? LegacyDecoder::Qt
                                       : works(decodeWithIconv) ? LegacyDecoder::Iconv
                                                                : LegacyDecoder::None;
    return found;
#endif
}

#ifndef Q_OS_WIN
QString decodeUtf8(QByteArrayView view, bool& ok)
{
    // Stateless makes a sequence cut off at the end an error at once instead of waiting for more
    // bytes, which displayCut() relies on. ConvertInitialBom keeps a leading byte order mark in
    // the text, since it is part of the name.
    const auto flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder utf8(QStringConverter::Utf8, flags);
    QString text = utf8.decode(view);
    ok = !utf8.hasError();
    return text;
}

// One piece of a path: UTF-8, else code page 932, else Latin-1.
QString displayPiece(std::string_view piece)
{
    const QByteArrayView view(piece.data(), static_cast<qsizetype>(piece.size()));
    bool utf8 = false;
    QString text = decodeUtf8(view, utf8);
    if (utf8)
        return text;
    if (std::optional<QString> legacy = decodeLegacy(piece))
        return *std::move(legacy);
    return QString::fromLatin1(view);
}
#endif

} // namespace

LegacyDecoder legacyDecoder()
{
    return chosen() == LegacyDecoder::Best ? best() : chosen();
}

bool setLegacyDecoderForTesting(LegacyDecoder decoder)
{
    // Reset first, so each early return below leaves Best in force.
    chosen() = LegacyDecoder::Best;
    switch (decoder) {
    case LegacyDecoder::Best:
    case LegacyDecoder::None:
        break;
    case LegacyDecoder::Qt:
        if (!works(decodeWithQt))
            return false;
        break;
    case LegacyDecoder::Iconv:
#ifdef Q_OS_WIN
        return false;
#else
        if (!works(decodeWithIconv))
            return false;
        break;
#endif
    }
    chosen() = decoder;
    return true;
}

std::optional<QString> decodeLegacy(std::string_view bytes)
{
    switch (legacyDecoder()) {
    case LegacyDecoder::Qt:
#ifdef Q_OS_WIN
    {
        QStringDecoder ansi(QStringConverter::System, QStringConverter::Flag::Stateless);
        QString text =
            ansi.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        if (ansi.hasError())
            return std::nullopt;
        return text;
    }
#else
        return decodeWithQt(bytes);
#endif
    case LegacyDecoder::Iconv:
#ifndef Q_OS_WIN
        return decodeWithIconv(bytes);
#else
        break;
#endif
    // legacyDecoder() has already resolved Best, so only None gets here in practice.
    case LegacyDecoder::Best:
    case LegacyDecoder::None:
        break;
    }
    return std::nullopt;
}

QString display(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
#ifdef Q_OS_WIN
    // Every name here is in the ANSI code page, also one whose bytes happen to be UTF-8.
    if (std::optional<QString> legacy = decodeLegacy(bytes))
        return *std::move(legacy);
    return QString::fromLatin1(view);
#else
    bool utf8 = false;
    QString text = decodeUtf8(view, utf8);
    if (utf8)
        return text;                                 // the common case: one pass
    if (bytes.find('/') == std::string_view::npos) { // a name: one piece, not UTF-8
        if (std::optional<QString> legacy = decodeLegacy(bytes))
            return *std::move(legacy);
        return QString::fromLatin1(view);
    }
    // The failed decoding of the whole path is thrown away and the text built again, so one piece
    // that is not UTF-8 does not spoil the others.
    text.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = bytes.find('/', start);
        // For the last piece slash is npos, and substr() cuts the oversized length to what is
        // left. Empty pieces add nothing, so "a//b" keeps both slashes.
        text += displayPiece(bytes.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        text += QLatin1Char('/');
        start = slash + 1;
    }
    return text;
#endif
}

QString displayCut(std::string_view start)
{
    // Where the last piece ends in the first bytes of a character (at most 3 of UTF-8's 4, or
    // a lead byte of code page 932) and decodes without them, they are dropped.
#ifdef Q_OS_WIN
    const std::size_t pieceStart = 0;
#else
    // Only the last piece can be cut inside a character; the earlier ones were ended by their
    // slash.
    const std::size_t slash = start.rfind('/');
    const std::size_t pieceStart = slash == std::string_view::npos ? 0 : slash + 1;
#endif
    const std::string_view piece = start.substr(pieceStart);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(piece[i]); };
#ifndef Q_OS_WIN
    bool utf8 = false;
    decodeUtf8(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())), utf8);
    if (utf8)
        return display(start);
    // Looks back for a lead byte followed by fewer bytes than it calls for. With "ab" 0xE3 0x81,
    // dropping one byte finds 0x81, which is no lead; dropping two finds 0xE3, which needs three
    // bytes and has two, and "ab" is valid, so "ab" is shown.
    for (std::size_t drop = 1; drop <= std::min<std::size_t>(3, piece.size()); ++drop) {
        const std::size_t at = piece.size() - drop;
        bool begun = byte(at) >= 0xC2 && byte(at) <= 0xF4 &&
                     drop < (byte(at) >= 0xF0   ? 4u
                             : byte(at) >= 0xE0 ? 3u
                                                : 2u);
        for (std::size_t i = at + 1; begun && i < piece.size(); ++i)
            begun = byte(i) >= 0x80 && byte(i) <= 0xBF;
        const std::string_view kept = piece.substr(0, at);
        if (begun)
            decodeUtf8(QByteArrayView(kept.data(), static_cast<qsizetype>(kept.size())), utf8);
        if (utf8)
            return display(start.substr(0, start.size() - drop));
    }
#endif
    // Tried only after UTF-8 has failed with and without the cut bytes, and before anything is
    // dropped for the legacy encoding.
    if (decodeLegacy(piece))
        return display(start);
    if (!piece.empty()) {
        const unsigned char last = byte(piece.size() - 1);
        // A lead value alone proves nothing, as the same byte can end a character; the rest must
        // also decode without it. For 0x83 0x5C 0x83 the last byte goes and ソ is shown.
        const bool lead = (last >= 0x81 && last <= 0x9F) || (last >= 0xE0 && last <= 0xFC);
        if (lead && decodeLegacy(piece.substr(0, piece.size() - 1)))
            return display(start.substr(0, start.size() - 1));
    }
    // No cut explains the bytes, so all of them are shown, the last piece by way of the Latin-1
    // fallback.
    return display(start);
}

#ifndef Q_OS_WIN // FileNamesWin32.cpp
std::optional<std::string> encode(const QString& text)
{
    // Always holds a value here; the empty result exists for the Windows code page.
    return QFile::encodeName(text).toStdString();
}
#endif

} // namespace FileNames

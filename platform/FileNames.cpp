#include "platform/FileNames.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace {

unsigned char foldAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Length of the UTF-8 sequence at `pos`, or 1 when the bytes there are not one.
std::size_t characterLength(std::string_view s, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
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
        if (starPattern == kNone)
            return false;
        p = starPattern;
        n = ++starName;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> splitMask(std::string_view mask)
{
    std::vector<std::string> patterns;
    std::size_t start = 0;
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
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

#ifndef Q_OS_WIN // FileNamesWin32.cpp
QString display(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const auto flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder utf8(QStringConverter::Utf8, flags);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    // Needs Qt's ICU support; without it the decoder is invalid and Latin-1 is shown.
    QStringDecoder cp932("windows-31j", flags);
    if (cp932.isValid()) {
        text = cp932.decode(view);
        if (!cp932.hasError())
            return text;
    }
    return QString::fromLatin1(view);
}

std::optional<std::string> encode(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}
#endif

} // namespace FileNames

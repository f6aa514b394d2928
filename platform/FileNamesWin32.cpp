// The text of names on Windows, where the file system's bytes are the ANSI code page's (code page
// 932 on a Japanese system): Qt's system converter reads and writes that code page without ICU.
#include "platform/FileNames.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

namespace FileNames {

QString display(std::string_view bytes)
{
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<std::string> encode(const QString& text)
{
    // The system converter puts a near character or '?' where the code page has none and says
    // nothing: a name that does not come back the same from its bytes is refused.
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError() ||
        display(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) !=
            text)
        return std::nullopt;
    return bytes.toStdString();
}

} // namespace FileNames

// Typed names on Windows, where the file system's bytes are the ANSI code page's (code page 932 on
// a Japanese system): Qt's system converter writes that code page without ICU (display() reads
// it, FileNames.cpp).
#include "platform/FileNames.h"

#include <QStringEncoder>

namespace FileNames {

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

/*
 * Decodes bytes as UTF-8 and, if that meets an error, decodes the same bytes afresh in the
 * system's encoding.
 */
#include "platform/SystemText.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace SystemText {

QString decode(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Stateless counts a sequence cut off at the end as an error.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    QStringDecoder system(QStringConverter::System, QStringConverter::Flag::Stateless);
    return system.decode(view);
}

} // namespace SystemText

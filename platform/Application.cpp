#include "Application.h"

#include "SystemUi.h"

#include <QFont>

namespace {
const QString kWindowFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    QFont::insertSubstitutions(kWindowFontFamily,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP")});
}

QFont Application::windowFont()
{
    QFont font(kWindowFontFamily);
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}

void Application::ShowException(const std::exception& error)
{
    SystemUi::messageBox(activeWindow(), QString::fromUtf8(error.what()), applicationName(),
                         Mb::kOk | Mb::kIconError);
}

void Application::ShowUnknownException()
{
    SystemUi::messageBox(activeWindow(), QStringLiteral("予期しないエラーが発生しました。"),
                         applicationName(), Mb::kOk | Mb::kIconError);
}

void Application::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowUnknownException();
    }
}

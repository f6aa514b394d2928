#include "platform/Application.h"

#include "platform/Accessibility.h"
#include "platform/FileChooser.h"
#include "platform/InOutError.h"
#include "platform/ListRowDelegate.h"
#include "platform/SystemUi.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QToolButton>
#include <QTranslator>

#include <new>
#include <stdexcept>

namespace {
QString& titleStore()
{
    static QString title;
    return title;
}

const QString kWindowFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// Qt's own texts (the standard buttons, the file dialogs, their questions) in Japanese, whatever
// the user's locale: the program speaks one language. Looked up where Qt keeps its catalogues,
// then beside the executable, where a program folder without an installed Qt keeps them.
void loadJapaneseQtTexts(QCoreApplication* app)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    auto* translator = new QTranslator(app);
    for (const QString& folder :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    delete translator;
}
} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    QFont::insertSubstitutions(kWindowFontFamily,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP")});
    loadJapaneseQtTexts(this);
    const QString name = applicationName();
    titleStore() = name.left(1) + name.mid(1).toLower();
    setApplicationVersion(QStringLiteral(VELMORA_VERSION));
#ifdef Q_OS_WIN
    // A window without a caption of its own (the finished message) shows the application's
    // title, which on Windows is the program's: the executable's name.
    setApplicationName(titleStore());
#else
    // Qt takes the X11 window class from the application name.
    setApplicationName(QLatin1String(kDesktopId));
    setDesktopFileName(QLatin1String(kDesktopId));
#endif
    SystemUi::setFileChooser(&FileChooser::choose);
    Accessibility::install();
}

QString Application::title()
{
    return titleStore();
}

QFont Application::windowFont()
{
    QFont font(kWindowFontFamily);
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

// The screen of a list whose rows ListRowDelegate draws.
bool isListViewport(QObject* receiver)
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    auto* view = widget ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
    return view && view->viewport() == widget &&
           qobject_cast<ListRowDelegate*>(view->itemDelegate());
}

} // namespace

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Only tool buttons show tooltips, and the platform lists' rows that are cut (their
    // delegate shows the whole text); other controls show none, whatever their models offer.
    if (event->type() == QEvent::ToolTip && !qobject_cast<QToolButton*>(receiver) &&
        !isListViewport(receiver)) {
        event->ignore();
        return true;
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}

QString Application::textFor(const std::exception& error)
{
    // The program's own errors speak Japanese already; the standard library's speak English.
    if (dynamic_cast<const InOutError*>(&error))
        return QString::fromUtf8(error.what());
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("メモリが足りないため、操作を最後まで行えませんでした。");
    if (dynamic_cast<const std::length_error*>(&error))
        return QStringLiteral("作業リストにこれ以上追加できません。");
    return QStringLiteral("予期しないエラーが発生しました。\n%1")
        .arg(QString::fromUtf8(error.what()));
}

void Application::ShowException(const std::exception& error)
{
    SystemUi::messageBox(activeWindow(), textFor(error), title(), MessageButtons::Ok,
                         MessageIcon::Error);
}

void Application::ShowUnknownException()
{
    SystemUi::messageBox(activeWindow(), QStringLiteral("予期しないエラーが発生しました。"),
                         title(), MessageButtons::Ok, MessageIcon::Error);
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

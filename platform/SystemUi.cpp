#include "platform/SystemUi.h"

#include "platform/NativeWindow.h"
#ifdef Q_OS_WIN
#include "platform/FileNames.h"
#include "platform/ShellOpen.h"
#endif

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

struct Script
{
    bool active = false;
    std::deque<MessageAnswer> answers;
    std::deque<std::optional<std::string>> fileNames;
    std::deque<std::function<void(QDialog*)>> modalScripts;
    std::vector<SystemUi::Message> messages;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<std::string> opened;
    std::vector<QString> unexpected;
};

Script& script()
{
    static Script s;
    return s;
}

SystemUi::FileChooserHook& chooserHook()
{
    static SystemUi::FileChooserHook hook;
    return hook;
}

// A question that only its buttons can answer: Esc and the window's close command do nothing,
// where a plain QMessageBox would take them for "No".
class AnswerOnlyBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// A message box is as wide as its text and buttons; a longer caption would be cut short in the
// title bar ("ソングリ… を保存"). A strut as wide as the caption, and the title bar's buttons
// beside it, keeps it whole.
void keepCaptionWhole(QMessageBox* box, const QString& caption)
{
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid || caption.isEmpty())
        return;
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int titleButtons = 4 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int width = metrics.horizontalAdvance(caption) + titleButtons;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// The scripted answer to a message box: the next one preloaded, else Ok, or No for a question.
MessageAnswer scriptedAnswer(Script& s, const SystemUi::Message& message)
{
    s.messages.push_back(message);
    if (!s.answers.empty()) {
        const MessageAnswer answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    if (message.buttons == MessageButtons::YesNo) {
        s.unexpected.push_back(QStringLiteral("unanswered question: ") + message.text);
        return MessageAnswer::No;
    }
    return MessageAnswer::Ok;
}

// The message box as the user meets it, and the button that answered it.
MessageAnswer shownAnswer(QWidget* owner, const SystemUi::Message& message)
{
    const bool yesNo = message.buttons == MessageButtons::YesNo;
    std::unique_ptr<QMessageBox> box =
        yesNo ? std::make_unique<AnswerOnlyBox>(owner) : std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(message.caption);
#ifdef Q_OS_WIN
    // Windows draws a close box unless the title bar is asked for the caption alone.
    if (yesNo)
        box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
#endif
    NativeWindow::showEmptyTitle(box.get());
    box->setText(message.text);
    keepCaptionWhole(box.get(), message.caption);
    box->setIcon(message.icon == MessageIcon::Error     ? QMessageBox::Critical
                 : message.icon == MessageIcon::Warning ? QMessageBox::Warning
                                                        : QMessageBox::NoIcon);
    if (yesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setWindowFlag(Qt::WindowCloseButtonHint, false);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    const int pressed = box->exec();
    if (pressed == QMessageBox::Yes)
        return MessageAnswer::Yes;
    if (pressed == QMessageBox::No)
        return MessageAnswer::No;
    return MessageAnswer::Ok;
}

} // namespace

MessageAnswer SystemUi::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                   MessageButtons buttons, MessageIcon icon)
{
    const Message message{text, caption, buttons, icon};
    Script& s = script();
    return s.active ? scriptedAnswer(s, message) : shownAnswer(owner, message);
}

std::optional<std::string> SystemUi::fileDialog(QWidget* owner, const FileDialogRequest& request)
{
    Script& s = script();
    std::optional<std::string> chosen;
    if (s.active) {
        s.fileDialogs.push_back(request);
        if (s.fileNames.empty()) {
            s.unexpected.push_back(QStringLiteral("unanswered file dialog: ") + request.title);
            return std::nullopt;
        }
        chosen = s.fileNames.front();
        s.fileNames.pop_front();
    } else if (chooserHook()) {
        chosen = chooserHook()(owner, request);
    }
    return chosen;
}

int SystemUi::showModal(QDialog* dialog)
{
    Script& s = script();
    if (s.active) {
        if (s.modalScripts.empty()) {
            s.unexpected.push_back(QStringLiteral("unscripted dialog: ") + dialog->windowTitle());
            return QDialog::Rejected;
        }
        auto run = std::move(s.modalScripts.front());
        s.modalScripts.pop_front();
        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [guard, run = std::move(run)] {
            run(guard);
            // A script that left the dialog open must not hang the test.
            if (guard && guard->isVisible()) {
                script().unexpected.push_back(QStringLiteral("dialog left open by its script"));
                guard->done(QDialog::Rejected);
            }
        });
    }
    return dialog->exec();
}

void SystemUi::openDocument(const std::string& pathOrUrl)
{
    Script& s = script();
    if (s.active) {
        s.opened.push_back(pathOrUrl);
        return;
    }
#ifdef Q_OS_WIN
    // The shell opens it with the program registered for it; it keeps no window of ours waiting.
    QWidget* const owner = QApplication::activeWindow();
    if (const std::optional<QString> reason = shellOpen(owner, pathOrUrl)) {
        messageBox(
            owner,
            QStringLiteral("%1 を開けません。\n%2").arg(FileNames::display(pathOrUrl), *reason),
            QStringLiteral("Velmora"), MessageButtons::Ok, MessageIcon::Warning);
    }
    return;
#endif
    const QByteArray bytes = QByteArray::fromStdString(pathOrUrl);
    const bool isWeb = bytes.startsWith("http://") || bytes.startsWith("https://");
    QDesktopServices::openUrl(isWeb ? QUrl(QString::fromUtf8(bytes))
                                    : QUrl::fromLocalFile(QFile::decodeName(bytes)));
}

void SystemUi::setFileChooser(FileChooserHook chooser)
{
    chooserHook() = std::move(chooser);
}

void SystemUi::beginScript()
{
    script() = Script{};
    script().active = true;
}

std::vector<QString> SystemUi::endScript()
{
    Script& s = script();
    std::vector<QString> problems = std::move(s.unexpected);
    const auto unused = [&problems](std::size_t count, const char* what) {
        if (count > 0)
            problems.push_back(QString::number(count) + QLatin1String(what));
    };
    unused(s.answers.size(), " message box answers never asked for");
    unused(s.fileNames.size(), " file dialog answers never asked for");
    unused(s.modalScripts.size(), " dialog scripts never run");
    s = Script{};
    return problems;
}

void SystemUi::pushAnswer(MessageAnswer answer)
{
    script().answers.push_back(answer);
}

void SystemUi::pushFileName(std::optional<std::string> path)
{
    script().fileNames.push_back(std::move(path));
}

void SystemUi::pushModalScript(std::function<void(QDialog*)> run)
{
    script().modalScripts.push_back(std::move(run));
}

const std::vector<SystemUi::Message>& SystemUi::messages()
{
    return script().messages;
}

const std::vector<FileDialogRequest>& SystemUi::fileDialogs()
{
    return script().fileDialogs;
}

const std::vector<std::string>& SystemUi::openedDocuments()
{
    return script().opened;
}

#include "platform/SystemUi.h"

#include "platform/DialogCaption.h"
#include "platform/FileNames.h"
#include "platform/FolderReader.h"
#include "platform/NativeWindow.h"
#ifdef Q_OS_WIN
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
    std::deque<bool> openResults;
    std::vector<std::string> opened;
    std::vector<QByteArray> openedUrls;
    std::vector<QString> unexpected;
};

// Built on first use and the same object from then on; a reset assigns a fresh Script to it.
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

// Where the window system itself draws a title bar without a close box for a question (Windows
// does), the question uses it; elsewhere window managers draw a close box whatever a window asks
// for, so the question draws its own title bar (see DialogCaption).
#ifdef Q_OS_WIN
constexpr bool kOwnFrame = false;
#else
constexpr bool kOwnFrame = true;
#endif

// A question that only its buttons can answer: there is no close box, and Esc and the window's
// close command do nothing, where a plain QMessageBox would take them for "No".
class AnswerOnlyBox : public QMessageBox
{
public:
    explicit AnswerOnlyBox(QWidget* owner) : QMessageBox(owner)
    {
        if (kOwnFrame)
            setWindowFlags(DialogCaption::windowFlags());
        else
            setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    }

    // Makes room for the title bar the box draws itself, once its contents are set.
    void addOwnTitleBar()
    {
        if (!kOwnFrame || !layout())
            return;
        const QMargins margins = layout()->contentsMargins();
        const int border = DialogCaption::kBorder;
        layout()->setContentsMargins(margins.left() + border,
                                     margins.top() + border + DialogCaption::kHeight,
                                     margins.right() + border, margins.bottom() + border);
        new DialogCaption(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (kOwnFrame)
            DialogCaption::paintBorder(this);
        QMessageBox::paintEvent(event);
    }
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
    // Room for the title bar's buttons, in title bar heights: with a height of 24 and a caption
    // 200 wide the strut is 200 + 4 * 24 = 296.
    const int titleButtons = 4 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int width = metrics.horizontalAdvance(caption) + titleButtons;
    // The strut gets a new last row across all columns, so it acts on the width of the whole box
    // and not on a single column.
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
    if (message.buttons != MessageButtons::Ok) {
        s.unexpected.push_back(QStringLiteral("unanswered question: ") + message.text);
        return MessageAnswer::No;
    }
    return MessageAnswer::Ok;
}

// The message box as the user meets it, and the button that answered it.
MessageAnswer shownAnswer(QWidget* owner, const SystemUi::Message& message)
{
    const bool yesNo = message.buttons == MessageButtons::YesNo;
    auto* question = yesNo ? new AnswerOnlyBox(owner) : nullptr;
    std::unique_ptr<QMessageBox> box(question ? question : new QMessageBox(owner));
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
    switch (message.buttons) {
    case MessageButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case MessageButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        break;
    case MessageButtons::YesNoDefaultNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
        break;
    }
    if (question)
        question->addOwnTitleBar();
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
        // An empty queue is a mistake of the test and is reported; a queued entry without a value
        // is a scripted cancel and is not.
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
    // Without a script for it the dialog is never shown: the caller gets Rejected at once.
    if (s.active) {
        if (s.modalScripts.empty()) {
            s.unexpected.push_back(QStringLiteral("unscripted dialog: ") + dialog->windowTitle());
            return QDialog::Rejected;
        }
        // Taken off the queue before the dialog runs, so that a second dialog opened by this
        // script finds its own script at the front.
        auto run = std::move(s.modalScripts.front());
        s.modalScripts.pop_front();
        QPointer<QDialog> guard(dialog);
        // The zero timer fires only once exec() below has started its event loop. With the dialog
        // as context the call is dropped if the dialog dies first, and the guard turns null if the
        // script itself deletes it.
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

namespace {

bool isWebAddress(const std::string& pathOrUrl)
{
    return pathOrUrl.rfind("http://", 0) == 0 || pathOrUrl.rfind("https://", 0) == 0;
}

// What is missing when the desktop's opener fails.
QString openerMissing()
{
    return QStringLiteral("Web ページを開くプログラムが見つからないか、起動できませんでした。\n"
                          "xdg-utils（xdg-open）と Web ブラウザが入っているか確かめてください。");
}

#ifndef Q_OS_WIN
// Hands `url` to the desktop's opener. Returns what is missing when it could not. (On Windows
// the shell's open verb takes the path's own bytes instead: ShellOpen.h.)
std::optional<QString> openWithDesktop(const QUrl& url)
{
    // Qt runs xdg-open (xdg-utils), or else a browser it finds on the PATH; it fails when it
    // finds neither or cannot start it.
    if (QDesktopServices::openUrl(url))
        return std::nullopt;
    return openerMissing();
}
#endif

} // namespace

QUrl SystemUi::documentUrl(const std::string& pathOrUrl)
{
    if (isWebAddress(pathOrUrl))
        return QUrl(QString::fromUtf8(pathOrUrl.data(), static_cast<qsizetype>(pathOrUrl.size())),
                    QUrl::StrictMode);
    std::string path = pathOrUrl;
    if (path.empty() || path.front() != '/') {
        const std::string current = FolderReader::currentOrRoot();
        path = current + (current.back() == '/' ? "" : "/") + path;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray encoded = "file://";
    encoded.reserve(static_cast<qsizetype>(encoded.size() + 3 * path.size()));
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' || u == '~' ||
                           u == '/';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[u >> 4];
            encoded += kHex[u & 15];
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

bool SystemUi::openDocument(QWidget* owner, const std::string& pathOrUrl, const QString& what)
{
    const QUrl url = documentUrl(pathOrUrl);
    Script& s = script();
    std::optional<QString> missing;
    if (s.active) {
        s.opened.push_back(pathOrUrl);
        s.openedUrls.push_back(url.toEncoded());
        const bool opened = s.openResults.empty() || s.openResults.front();
        if (!s.openResults.empty())
            s.openResults.pop_front();
        if (!opened)
            missing = openerMissing();
    } else {
#ifdef Q_OS_WIN
        // The shell opens the path's own bytes with the program registered for them.
        missing = shellOpen(owner, pathOrUrl);
#else
        missing = openWithDesktop(url);
#endif
    }
    if (!missing)
        return true;
    const QString shown =
        isWebAddress(pathOrUrl)
            ? QString::fromUtf8(pathOrUrl.data(), static_cast<qsizetype>(pathOrUrl.size()))
            : FileNames::display(pathOrUrl);
    messageBox(owner, QStringLiteral("%1を開けませんでした。\n%2\n%3").arg(what, shown, *missing),
               QStringLiteral("Velmora"), MessageButtons::Ok, MessageIcon::Warning);
    return false;
}

void SystemUi::setFileChooser(FileChooserHook chooser)
{
    chooserHook() = std::move(chooser);
}

// Discards whatever an earlier script left, including answers pushed before this call, so pushing
// comes after it.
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
    unused(s.openResults.size(), " document openings never asked for");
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

// The reference points into the shared script, so its contents are gone after endScript(); check
// or copy them before.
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

const std::vector<QByteArray>& SystemUi::openedUrls()
{
    return script().openedUrls;
}

void SystemUi::pushOpenResult(bool opened)
{
    script().openResults.push_back(opened);
}

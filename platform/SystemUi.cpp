#include "platform/SystemUi.h"

#include "platform/FileChooser.h"
#include "platform/NativeWindow.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

struct Script
{
    bool active = false;
    std::deque<int> answers;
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

} // namespace

int SystemUi::messageBox(QWidget* owner, const QString& text, const QString& caption,
                         unsigned flags)
{
    const bool yesNo = (flags & 0xF) == Mb::kYesNo;
    Script& s = script();
    if (s.active) {
        s.messages.push_back({text, caption, flags});
        if (!s.answers.empty()) {
            const int answer = s.answers.front();
            s.answers.pop_front();
            return answer;
        }
        if (yesNo) {
            s.unexpected.push_back(QStringLiteral("unanswered question: ") + text);
            return Mb::kIdNo;
        }
        return Mb::kIdOk;
    }

    std::unique_ptr<QMessageBox> box =
        yesNo ? std::make_unique<AnswerOnlyBox>(owner) : std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(caption);
    NativeWindow::showEmptyTitle(box.get());
    box->setText(text);
    box->setIcon((flags & 0xF0) == Mb::kIconError ? QMessageBox::Critical : QMessageBox::NoIcon);
    if (yesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setWindowFlag(Qt::WindowCloseButtonHint, false);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    const int pressed = box->exec();
    if (pressed == QMessageBox::Yes)
        return Mb::kIdYes;
    if (pressed == QMessageBox::No)
        return Mb::kIdNo;
    return Mb::kIdOk;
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
    } else {
        FileChooser dialog(owner, request);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        chosen = dialog.chosenPath();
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
    const QByteArray bytes = QByteArray::fromStdString(pathOrUrl);
    const bool isWeb = bytes.startsWith("http://") || bytes.startsWith("https://");
    QDesktopServices::openUrl(isWeb ? QUrl(QString::fromUtf8(bytes))
                                    : QUrl::fromLocalFile(QFile::decodeName(bytes)));
}

void SystemUi::beginScript()
{
    script() = Script{};
    script().active = true;
}

void SystemUi::endScript()
{
    script() = Script{};
}

void SystemUi::pushAnswer(int button)
{
    script().answers.push_back(button);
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

const std::vector<QString>& SystemUi::unexpected()
{
    return script().unexpected;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

// What a message box offers, the icon it shows, and the button that answered it.
enum class MessageButtons
{
    Ok,             // Esc and the close box answer Ok
    YesNo,          // Yes is the default; only a button answers (no Esc, no close box)
    YesNoDefaultNo, // No is the default; Esc and the close box answer No
};
enum class MessageIcon
{
    None,
    Warning,
    Error,
};
enum class MessageAnswer
{
    Ok,
    Yes,
    No,
};

// Whether a file dialog opens a file or names one to save.
enum class FileDialogKind
{
    Open,
    Save,
};

// What a file dialog is asked to do. `filter` is "Description|pattern;pattern".
struct FileDialogRequest
{
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString filter;
    QString defaultExt;
    std::string initialPath; // bytes; the path chosen last time, or empty
    bool overwritePrompt = false;
};

// The one seam through which the program shows every modal system dialog and message box and
// hands documents to the desktop. In normal runs it shows the real thing. A test calls
// beginScript() and preloads the answers; then nothing blocks: an unscripted question is
// answered as cancelled, and endScript() reports it.
class SystemUi
{
public:
    struct Message
    {
        QString text;
        QString caption;
        MessageButtons buttons = MessageButtons::Ok;
        MessageIcon icon = MessageIcon::None;
    };

    // Program side.
    static MessageAnswer messageBox(QWidget* owner, const QString& text, const QString& caption,
                                    MessageButtons buttons, MessageIcon icon = MessageIcon::None);
    // Returns the chosen file's full path as bytes, or nothing when cancelled.
    static std::optional<std::string> fileDialog(QWidget* owner, const FileDialogRequest& request);
    // Runs `dialog` modally and returns its result code.
    static int showModal(QDialog* dialog);
    // Hands a file path (bytes) or an absolute web address to the desktop; returns at once. When
    // the desktop cannot open it, says so in a message box over `owner`: that `what` (the
    // document, e.g. "ヘルプのページ") could not be opened, its path or address, and what is
    // missing. Returns whether it was handed over.
    static bool openDocument(QWidget* owner, const std::string& pathOrUrl, const QString& what);
    // What the desktop is handed for `pathOrUrl`. A web address ("http://", "https://") as it is;
    // a path as a "file://" URL built from its bytes, never from decoded text, so that a name in
    // any encoding reaches the browser as it is on the disk: every byte but ASCII letters,
    // digits, "-._~" and "/" is percent-encoded. A relative path is taken from the current folder.
    static QUrl documentUrl(const std::string& pathOrUrl);

    // What shows a file dialog in normal runs: the application sets its chooser here once, so
    // that the seam needs no dialog of its own (without one, a file dialog is cancelled).
    using FileChooserHook =
        std::function<std::optional<std::string>(QWidget* owner, const FileDialogRequest&)>;
    static void setFileChooser(FileChooserHook chooser);

    // Test side.
    static void beginScript();
    // Ends the script and returns what went wrong in it: questions that had no scripted answer
    // and scripted answers that no question took.
    static std::vector<QString> endScript();
    static void pushAnswer(MessageAnswer answer);
    static void pushFileName(std::optional<std::string> path);
    // Runs inside the dialog's own event loop, once the dialog is shown; it must end the
    // dialog (click a button, close it) or the seam rejects it afterwards.
    static void pushModalScript(std::function<void(QDialog*)> script);
    static const std::vector<Message>& messages();
    static const std::vector<FileDialogRequest>& fileDialogs();
    static const std::vector<std::string>& openedDocuments();
    // The URLs handed to the desktop, fully encoded, one per openedDocuments() entry.
    static const std::vector<QByteArray>& openedUrls();
    // Whether the desktop opens the next document (it does unless told otherwise).
    static void pushOpenResult(bool opened);
};

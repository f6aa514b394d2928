#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

// Message box flags and answers, with the values the program's callers compare against.
namespace Mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kIconError = 0x10;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
} // namespace Mb

// What a file dialog is asked to do. `filter` is "Description|pattern;pattern".
struct FileDialogRequest
{
    enum class Kind
    {
        Open,
        Save,
    };
    Kind kind = Kind::Open;
    QString title;
    QString filter;
    QString defaultExt;
    std::string initialPath; // bytes; the path chosen last time, or empty
    bool overwritePrompt = false;
};

// The one seam through which the program shows every modal system dialog and message box and
// hands documents to the desktop. In normal runs it shows the real thing. A test calls
// beginScript() and preloads the answers; then nothing blocks: an unscripted question is
// answered as cancelled and recorded in unexpected().
class SystemUi
{
public:
    struct Message
    {
        QString text;
        QString caption;
        unsigned flags = 0;
    };

    // Program side.
    static int messageBox(QWidget* owner, const QString& text, const QString& caption,
                          unsigned flags);
    // Returns the chosen file's full path as bytes, or nothing when cancelled.
    static std::optional<std::string> fileDialog(QWidget* owner, const FileDialogRequest& request);
    // Runs `dialog` modally and returns its result code.
    static int showModal(QDialog* dialog);
    // Hands a file path (bytes) or an absolute web address to the desktop; returns at once.
    static void openDocument(const std::string& pathOrUrl);

    // Test side.
    static void beginScript();
    static void endScript();
    static void pushAnswer(int button);
    static void pushFileName(std::optional<std::string> path);
    // Runs inside the dialog's own event loop, once the dialog is shown; it must end the
    // dialog (click a button, close it) or the seam rejects it afterwards.
    static void pushModalScript(std::function<void(QDialog*)> script);
    static const std::vector<Message>& messages();
    static const std::vector<FileDialogRequest>& fileDialogs();
    static const std::vector<std::string>& openedDocuments();
    static const std::vector<QString>& unexpected();
};

#include "platform/FileDialog.h"

#include "platform/SystemUi.h"

#include <QWidget>

#include <unistd.h>

FileDialog::FileDialog(FileDialogKind kind, QObject* owner) : QObject(owner), m_kind(kind) {}

bool FileDialog::Execute()
{
    FileDialogRequest request;
    request.kind = m_kind;
    request.title = Title;
    request.filter = Filter;
    request.defaultExt = DefaultExt;
    request.initialPath = FileName;
    request.overwritePrompt = OverwritePrompt;
    std::optional<std::string> chosen =
        SystemUi::fileDialog(qobject_cast<QWidget*>(parent()), request);
    if (!chosen || chosen->empty())
        return false;

    std::string path = std::move(*chosen);
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (!DefaultExt.isEmpty() && path.find('.', nameStart) == std::string::npos)
        path += "." + DefaultExt.toStdString();

    if (slash != std::string::npos) {
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (::chdir(folder.c_str()) != 0) {
            // The folder may be gone already; the command's write will report it.
        }
    }
    FileName = std::move(path);
    return true;
}

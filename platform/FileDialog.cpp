/*
 * Sends the object's settings as one request through the system dialog seam and works on the
 * returned path as bytes. FileName is both input and result: the last choice is the next run's
 * initial path.
 */
#include "platform/FileDialog.h"

#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/SystemUi.h"

#include "core/PathForm.h"

#include <QWidget>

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
    // Cancelling, or an empty path, leaves FileName and the current folder as they were.
    if (!chosen || chosen->empty())
        return false;

    std::string path = std::move(*chosen);
    const std::size_t nameStart = FolderPartLength(path, kNativePathForm);
    // The search for a dot starts at the name, so a dot in a folder's name does not count as an
    // extension.
    if (!DefaultExt.isEmpty() && path.find('.', nameStart) == std::string::npos)
        path += "." + DefaultExt.toStdString();

    if (nameStart > 0) {
        // The folder keeps its separator only where it is the root ("/", "C:\").
        const std::string folder = path.substr(0, nameStart == 1 ? 1 : nameStart - 1);
        try {
            FolderReader::makeCurrent(folder);
        } catch (const InOutError&) {
            // The folder may be gone already; the command's write will report it.
        }
    }
    FileName = std::move(path);
    return true;
}

#pragma once

#include "platform/SystemUi.h"

#include <QObject>
#include <QString>

#include <string>

// An open or save dialog object that keeps its settings and the last chosen path for the whole
// run. Execute() asks through the system dialog seam; on a confirmed choice it adds the default
// extension to a name typed without one, keeps the path in FileName and makes the chosen file's
// folder the process's current folder.
class FileDialog : public QObject
{
    Q_OBJECT
public:
    FileDialog(FileDialogKind kind, QObject* owner);

    bool Execute();

    QString Title;
    QString Filter; // "Description|pattern;pattern"
    QString DefaultExt;
    std::string FileName; // bytes
    bool OverwritePrompt = false;

private:
    FileDialogKind m_kind;
};

#pragma once

#include "core/TWorkList.h"

#include "ui_Unit1.h"

#include <QMainWindow>

#include <string>
#include <vector>

class FileDialog;
class WorkListModel;

// The main window: the drive, folder and file lists, the work list with its buttons, the menu
// and the tool bar. Every command is one handler, named after its control and event; a control
// that repeats a menu command only calls the menu item's handler.
//
// Its controls, their places, texts and tab order are the form ui/Unit1.ui; each control is a
// member under its own name (also its object name).
class TForm1 : public QMainWindow, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    const TWorkList& workList() const { return m_workList; }

    // The open and save dialogs.
    FileDialog* OD = nullptr;
    FileDialog* SD = nullptr;

    // Handlers.
    void B_AllClick(QObject* Sender);
    void B_CloseClick(QObject* Sender);
    void MI_AboutClick(QObject* Sender);
    void B_AddClick(QObject* Sender);
    void MI_SaveClick(QObject* Sender);
    void B_DeleteAllClick(QObject* Sender);
    void B_DeleteClick(QObject* Sender);
    void BB_UpClick(QObject* Sender);
    void BB_DownClick(QObject* Sender);
    void MI_OpenClick(QObject* Sender);
    void MI_HPClick(QObject* Sender);
    void TButton_OpenClick(QObject* Sender);
    void TB_SaveClick(QObject* Sender);
    void TButton_AboutClick(QObject* Sender);
    void TButton_HPClick(QObject* Sender);
    void MI_ExitClick(QObject* Sender);
    void MI_AlbumClick(QObject* Sender);
    void MI_SListClick(QObject* Sender);

    void SetFileTypes(QString filter, QString defaultExt, std::string mask);
    void SetFileCaption(const std::string& path);
    void SavePlaylist(int count, const std::string& path);
    void SaveAlbum(int count, const std::string& indexPath);

    // The help page this program ships: beside the executable (a build tree), else in the data
    // folder the build installs it into (VELMORA_DATA_DIR, relative to the executable's
    // folder); empty when neither exists.
    static std::string helpPagePath();

private:
    void connectLists();
    void makeFileDialogs();
    void connectCommands();
    // Shows output mode `mode` (TCustom's mode): the save dialog's title and file types, the save
    // command's text and tooltip, and the file list's mask.
    void showMode(int mode);
    void showWorkList();
    void moveSelected(int step);
    void addDroppedFiles(const std::vector<std::string>& paths);
    void takeSelection();

    TWorkList m_workList;
    WorkListModel* m_namesModel = nullptr;
    WorkListModel* m_prefixesModel = nullptr;
    bool m_showing = false;
};

extern TForm1* Form1;

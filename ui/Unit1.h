#pragma once

#include "core/TWorkList.h"

#include <QIcon>
#include <QMainWindow>

#include <array>
#include <string>

class DirectoryListBox;
class DriveComboBox;
class FileDialog;
class FileListBox;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;
class ToolBar;
class WorkListModel;

// The main window: the drive, folder and file lists, the work list with its buttons, the menu
// and the tool bar. Every command is one handler, named after its control and event; a control
// that repeats a menu command only calls the menu item's handler.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    const TWorkList& workList() const { return m_workList; }

    // Components, under their own names (also their object names).
    DirectoryListBox* DirectoryListBox1 = nullptr;
    DriveComboBox* DriveComboBox1 = nullptr;
    FileDialog* SD = nullptr;
    QPushButton* B_All = nullptr;
    QPushButton* B_Close = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* MM_Help = nullptr;
    QAction* MI_About = nullptr;
    QListView* LB_Selected = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* B_Add = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* B_DeleteAll = nullptr;
    QPushButton* B_Delete = nullptr;
    QMenu* MM_File = nullptr;
    QAction* MI_Open = nullptr;
    QAction* MI_Save = nullptr;
    FileDialog* OD = nullptr;
    QPushButton* BB_Up = nullptr;
    QPushButton* BB_Down = nullptr;
    QAction* MI_HP = nullptr;
    ToolBar* TB = nullptr;
    QToolButton* TButton_Open = nullptr;
    QToolButton* TB_Save = nullptr;
    QToolButton* TButton_About = nullptr;
    QToolButton* TButton_HP = nullptr;
    std::array<QIcon, 4> IL;
    QAction* MI_Exit = nullptr;
    QMenu* MI_New = nullptr;
    QAction* MI_SList = nullptr;
    QAction* MI_Album = nullptr;
    FileListBox* FileListBox1 = nullptr;
    QListView* LB_Directory = nullptr;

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

    // The help page this program ships: beside the executable, else in the installed data
    // folder; empty when neither exists.
    static std::string helpPagePath();

private:
    void buildControls();
    void nameForScreenReaders();
    void buildMenu();
    void buildToolBar();
    void connectCommands();
    void showWorkList();
    void moveSelected(int step);
    void takeSelection();

    TWorkList m_workList;
    WorkListModel* m_namesModel = nullptr;
    WorkListModel* m_prefixesModel = nullptr;
    bool m_showing = false;
};

extern TForm1* Form1;

#include "ui/Unit1.h"

#include "core/Album.h"
#include "core/Playlist.h"
#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/FileDialog.h"
#include "platform/FileListBox.h"
#include "platform/FileNames.h"
#include "platform/FolderReader.h"
#include "platform/ListBox.h"
#include "platform/ListRowDelegate.h"
#include "platform/ProgressDialog.h"
#include "platform/SystemUi.h"
#include "platform/ToolBar.h"
#include "ui/Unit2.h"
#include "ui/WorkListModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 313;
constexpr int kClientHeight = 363;

const QString kPlaylistFilter = QStringLiteral("演奏リスト(*.m3u)|*.m3u");
const QString kAlbumFilter = QStringLiteral("HTML Files(*.html, *.htm)|*.html;*.htm");
const char kPlaylistMask[] = "*.mid;*.mp3;*.avi";
const char kAlbumMask[] = "*.gif;*.jpg";

QIcon picture(const char* name)
{
    return QIcon(QStringLiteral(":/pictures/") + QLatin1String(name));
}

template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int left, int top,
                    int width, int height)
{
    auto* b = place(new QPushButton(text, parent), name, left, top, width, height);
    // Enter presses the focused button, as Space does; no button is the window's default.
    b->setAutoDefault(true);
    return b;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velmora"));
    setFont(Application::windowFont());
    QIcon windowIcon;
    windowIcon.addFile(QStringLiteral(":/pictures/window-icon-16.png"), QSize(16, 16));
    windowIcon.addFile(QStringLiteral(":/pictures/app-icon-32.png"), QSize(32, 32));
    setWindowIcon(windowIcon);

    buildControls();
    buildMenu();
    buildToolBar();
    connectCommands();

    const int menuHeight = menuBar()->sizeHint().height();
    setMinimumSize(kClientWidth, kClientHeight + menuHeight);
    setMaximumSize(kClientWidth + 1, kClientHeight + menuHeight + 1);
    resize(kClientWidth, kClientHeight + menuHeight);
    move(192, 109);

    // The lists start at the folder the program was started in.
    DirectoryListBox1->setDirectory(FolderReader::currentOrRoot());
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    TB = place(new ToolBar(client), "TB", 0, 0, kClientWidth, 29);
    DriveComboBox1 = place(new DriveComboBox(client), "DriveComboBox1", 11, 30, 145, 18);
    Label1 = place(new QLabel(QStringLiteral("フォルダの中身"), client), "Label1", 189, 32, 79, 12);
    FileListBox1 = place(new FileListBox(client), "FileListBox1", 158, 49, 145, 150);
    DirectoryListBox1 = place(new DirectoryListBox(client), "DirectoryListBox1", 11, 50, 145, 149);
    B_All = button(client, "B_All", QStringLiteral("全て選択"), 160, 202, 70, 25);
    B_Add = button(client, "B_Add", QStringLiteral("追加"), 233, 202, 70, 25);
    Label2 =
        place(new QLabel(QStringLiteral("追加されたファイル"), client), "Label2", 32, 209, 97, 12);
    LB_Selected = place(new ListBox(client), "LB_Selected", 10, 229, 293, 97);
    BB_Up = button(client, "BB_Up", QString(), 11, 333, 32, 25);
    BB_Down = button(client, "BB_Down", QString(), 48, 333, 32, 25);
    B_Delete = button(client, "B_Delete", QStringLiteral("削除"), 86, 333, 70, 25);
    B_DeleteAll = button(client, "B_DeleteAll", QStringLiteral("全て削除"), 160, 333, 70, 25);
    B_Close = button(client, "B_Close", QStringLiteral("閉じる"), 233, 333, 70, 25);
    LB_Directory = place(new ListBox(client), "LB_Directory", 0, 0, 0, 0);

    BB_Up->setIcon(picture("bb-up.png"));
    BB_Up->setIconSize(QSize(21, 21));
    BB_Down->setIcon(picture("bb-down.png"));
    BB_Down->setIconSize(QSize(21, 21));

    DriveComboBox1->setDirList(DirectoryListBox1);
    DirectoryListBox1->setFileList(FileListBox1);
    FileListBox1->setMask(kPlaylistMask);

    m_namesModel = new WorkListModel(m_workList, WorkListModel::Column::Names, this);
    m_prefixesModel = new WorkListModel(m_workList, WorkListModel::Column::Prefixes, this);
    LB_Selected->setModel(m_namesModel);
    LB_Selected->setSelectionMode(QAbstractItemView::SingleSelection);
    LB_Selected->setUniformItemSizes(true);
    LB_Selected->setItemDelegate(new ListRowDelegate(12, LB_Selected));
    LB_Selected->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LB_Directory->setModel(m_prefixesModel);
    LB_Directory->setFocusPolicy(Qt::NoFocus);
    LB_Directory->hide();
    connect(LB_Selected->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelection(); });

    OD = new FileDialog(FileDialog::Kind::Open, this);
    OD->setObjectName(QStringLiteral("OD"));
    OD->Filter = kPlaylistFilter;
    OD->DefaultExt = QStringLiteral("m3u");
    SD = new FileDialog(FileDialog::Kind::Save, this);
    SD->setObjectName(QStringLiteral("SD"));
    SD->Title = QStringLiteral("ソングリストを保存");
    SD->Filter = kPlaylistFilter;
    SD->DefaultExt = QStringLiteral("m3u");
    SD->OverwritePrompt = true;

    nameForScreenReaders();

    setTabOrder(DirectoryListBox1, DriveComboBox1);
    setTabOrder(DriveComboBox1, B_All);
    setTabOrder(B_All, B_Close);
    setTabOrder(B_Close, LB_Selected);
    setTabOrder(LB_Selected, B_Add);
    setTabOrder(B_Add, B_DeleteAll);
    setTabOrder(B_DeleteAll, B_Delete);
    setTabOrder(B_Delete, BB_Up);
    setTabOrder(BB_Up, BB_Down);
    setTabOrder(BB_Down, FileListBox1);
    setTabOrder(FileListBox1, DirectoryListBox1);
    DirectoryListBox1->setFocus();
}

// The names a screen reader speaks for the controls that show no text of their own; buttons with
// a caption are named by it, the tool buttons by their tooltips (ToolBar).
void TForm1::nameForScreenReaders()
{
    DriveComboBox1->setAccessibleName(QStringLiteral("ドライブ"));
    DirectoryListBox1->setAccessibleName(QStringLiteral("フォルダ"));
    FileListBox1->setAccessibleName(Label1->text());
    LB_Selected->setAccessibleName(Label2->text());
    LB_Directory->setAccessibleName(QStringLiteral("追加されたファイルのフォルダ"));
    BB_Up->setAccessibleName(QStringLiteral("上へ"));
    BB_Up->setAccessibleDescription(QStringLiteral("選んだファイルを一つ上へ移します"));
    BB_Down->setAccessibleName(QStringLiteral("下へ"));
    BB_Down->setAccessibleDescription(QStringLiteral("選んだファイルを一つ下へ移します"));
}

void TForm1::buildMenu()
{
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    auto action = [this](QMenu* menu, const char* name, const QString& text, const char* key) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(QKeySequence(QLatin1String(key)));
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    MM_File = MainMenu->addMenu(QStringLiteral("ファイル(&F)"));
    MM_File->setObjectName(QStringLiteral("MM_File"));
    MI_New = MM_File->addMenu(QStringLiteral("新規作成(&N)"));
    MI_New->setObjectName(QStringLiteral("MI_New"));
    MI_SList = action(MI_New, "MI_SList", QStringLiteral("演奏リスト(&M)"), "Ctrl+M");
    MI_Album = action(MI_New, "MI_Album", QStringLiteral("アルバム(&G)"), "Ctrl+G");
    MI_Open = action(MM_File, "MI_Open", QStringLiteral("演奏リストの読みこみ(&O)"), "Ctrl+O");
    MI_Save = action(MM_File, "MI_Save", QStringLiteral("演奏リストの保存(&S)"), "Ctrl+S");
    MI_Exit = action(MM_File, "MI_Exit", QStringLiteral("終了(&X)"), "Ctrl+X");
    MM_Help = MainMenu->addMenu(QStringLiteral("ヘルプ(&H)"));
    MM_Help->setObjectName(QStringLiteral("MM_Help"));
    MI_About = action(MM_Help, "MI_About", QStringLiteral("Velmoraについて(&A)"), "Ctrl+A");
    MI_HP = action(MM_Help, "MI_HP", QStringLiteral("ホームページへ(&H)"), "Ctrl+H");
}

void TForm1::buildToolBar()
{
    IL = {picture("tb-open.png"), picture("tb-save.png"), picture("tb-help.png"),
          picture("tb-home.png")};
    TButton_Open =
        TB->addButton(QStringLiteral("TButton_Open"), IL[0], QStringLiteral("演奏リストを開く"));
    TB_Save =
        TB->addButton(QStringLiteral("TB_Save"), IL[1], QStringLiteral("演奏リストを保存する"));
    TButton_About = TB->addButton(QStringLiteral("TButton_About"), IL[2], QStringLiteral("ヘルプ"));
    TButton_HP =
        TB->addButton(QStringLiteral("TButton_HP"), IL[3], QStringLiteral("ホームページへ"));
}

void TForm1::connectCommands()
{
    using Handler = void (TForm1::*)(QObject*);
    auto route = [this](auto* sender, auto signal, Handler handler) {
        connect(sender, signal, this,
                [this, handler] { Application::guarded([&] { (this->*handler)(this); }); });
    };
    route(B_All, &QPushButton::clicked, &TForm1::B_AllClick);
    route(B_Add, &QPushButton::clicked, &TForm1::B_AddClick);
    route(BB_Up, &QPushButton::clicked, &TForm1::BB_UpClick);
    route(BB_Down, &QPushButton::clicked, &TForm1::BB_DownClick);
    route(B_Delete, &QPushButton::clicked, &TForm1::B_DeleteClick);
    route(B_DeleteAll, &QPushButton::clicked, &TForm1::B_DeleteAllClick);
    route(B_Close, &QPushButton::clicked, &TForm1::B_CloseClick);
    route(MI_SList, &QAction::triggered, &TForm1::MI_SListClick);
    route(MI_Album, &QAction::triggered, &TForm1::MI_AlbumClick);
    route(MI_Open, &QAction::triggered, &TForm1::MI_OpenClick);
    route(MI_Save, &QAction::triggered, &TForm1::MI_SaveClick);
    route(MI_Exit, &QAction::triggered, &TForm1::MI_ExitClick);
    route(MI_About, &QAction::triggered, &TForm1::MI_AboutClick);
    route(MI_HP, &QAction::triggered, &TForm1::MI_HPClick);
    route(TButton_Open, &QToolButton::clicked, &TForm1::TButton_OpenClick);
    route(TB_Save, &QToolButton::clicked, &TForm1::TB_SaveClick);
    route(TButton_About, &QToolButton::clicked, &TForm1::TButton_AboutClick);
    route(TButton_HP, &QToolButton::clicked, &TForm1::TButton_HPClick);
}

// Tells both views of the entries appended since they last looked, and shows the selection. The
// list scrolls only as far as a new current row needs: it stays where the user scrolled it.
void TForm1::showWorkList()
{
    m_showing = true;
    m_namesModel->appended();
    m_prefixesModel->appended();
    const int selected = m_workList.SelectedIndex();
    if (selected >= 0) {
        const QModelIndex index = m_namesModel->index(selected);
        LB_Selected->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        LB_Selected->selectionModel()->clearSelection();
    }
    m_showing = false;
}

void TForm1::takeSelection()
{
    if (m_showing)
        return;
    const QModelIndexList rows = LB_Selected->selectionModel()->selectedRows();
    m_workList.SetSelectedIndex(rows.isEmpty() ? -1 : rows.constFirst().row());
}

// Work list.

void TForm1::B_AllClick(QObject*)
{
    FileListBox1->selectAll();
}

void TForm1::B_AddClick(QObject*)
{
    if (m_workList.AddFiles(DirectoryListBox1->directory(), FileListBox1->items(),
                            FileListBox1->selectedFlags()) > 0)
        showWorkList();
}

// The views hear of each change as it happens, so that they redraw only what changed: the
// selection and the current row follow the entries, and the list stays where it was scrolled.

void TForm1::B_DeleteClick(QObject*)
{
    const int row = m_workList.SelectedIndex();
    if (row < 0)
        return;
    m_showing = true;
    m_namesModel->beginRemove(row);
    m_prefixesModel->beginRemove(row);
    m_workList.DeleteSelected();
    m_namesModel->endRemove();
    m_prefixesModel->endRemove();
    m_showing = false;
    showWorkList();
}

void TForm1::B_DeleteAllClick(QObject*)
{
    m_showing = true;
    m_namesModel->beginRemoveAll();
    m_prefixesModel->beginRemoveAll();
    m_workList.DeleteAll();
    m_namesModel->endRemoveAll();
    m_prefixesModel->endRemoveAll();
    m_showing = false;
    showWorkList();
}

void TForm1::BB_UpClick(QObject*)
{
    const int row = m_workList.SelectedIndex();
    m_showing = true;
    const bool moving = m_namesModel->beginMove(row, row - 1);
    if (moving)
        m_prefixesModel->beginMove(row, row - 1);
    m_workList.MoveUp();
    if (moving) {
        m_namesModel->endMove();
        m_prefixesModel->endMove();
    }
    m_showing = false;
    showWorkList();
    if (moving) // the moved entry stays in sight
        LB_Selected->scrollTo(m_namesModel->index(m_workList.SelectedIndex()));
}

void TForm1::BB_DownClick(QObject*)
{
    const int row = m_workList.SelectedIndex();
    m_showing = true;
    const bool moving = m_namesModel->beginMove(row, row + 1);
    if (moving)
        m_prefixesModel->beginMove(row, row + 1);
    m_workList.MoveDown();
    if (moving) {
        m_namesModel->endMove();
        m_prefixesModel->endMove();
    }
    m_showing = false;
    showWorkList();
    if (moving) // the moved entry stays in sight
        LB_Selected->scrollTo(m_namesModel->index(m_workList.SelectedIndex()));
}

// Playlists.

void TForm1::SetFileCaption(const std::string& path)
{
    setWindowTitle(QStringLiteral("Velmora ") + FileNames::display(path));
}

void TForm1::MI_OpenClick(QObject*)
{
    if (!OD->Execute())
        return;
    // The entries go straight into the work list; the views hear of them once all are in.
    ProgressDialog progress(this, QStringLiteral("演奏リストを読みこんでいます…"));
    const PlaylistLoadResult load = LoadPlaylist(OD->FileName, m_workList, progress.function());
    switch (load.outcome) {
    case PlaylistLoadResult::Outcome::Loaded:
        if (load.appended > 0)
            showWorkList();
        break;
    case PlaylistLoadResult::Outcome::Cancelled:
        return; // nothing was added, and the caption stays, as when the dialog is cancelled
    case PlaylistLoadResult::Outcome::OutOfMemory:
        SystemUi::messageBox(
            this,
            QStringLiteral("メモリが足りないため、演奏リストを読みこめませんでした。\n"
                           "作業リストには何も追加していません。\n%1")
                .arg(FileNames::display(OD->FileName)),
            QStringLiteral("Velmora"), Mb::kOk | Mb::kIconError);
        break;
    case PlaylistLoadResult::Outcome::NotOpened:
        break;
    }
    SetFileCaption(OD->FileName);
}

void TForm1::TButton_OpenClick(QObject*)
{
    MI_OpenClick(this);
}

void TForm1::SavePlaylist(int count, const std::string& path)
{
    SetFileCaption(path);
    WriteResult result;
    {
        // Closed before any message: the save's steps keep their order.
        ProgressDialog progress(this, QStringLiteral("演奏リストを保存しています…"));
        result = WritePlaylist(m_workList, count, path, [&](std::size_t done, std::size_t total) {
            return progress.step(done, total);
        });
    }
    if (result.cancelled)
        return; // the old file is as it was; the user asked for that, so nothing is said
    if (!result) {
        SystemUi::messageBox(
            this,
            QStringLiteral("演奏リストを保存できませんでした。\n%1\n%2")
                .arg(FileNames::display(result.path), QString::fromStdString(result.reason)),
            QStringLiteral("Velmora"), Mb::kOk | Mb::kIconError);
        return;
    }
    SystemUi::messageBox(this, QStringLiteral("おわりました"), QString(), Mb::kOk);
}

// Albums.

void TForm1::SaveAlbum(int count, const std::string& indexPath)
{
    int rows = 1;
    int columns = 1;
    Custom->GetPageSize(rows, columns);
    const bool originalSize = Custom->IsOriginalSize();
    if (count < 1) {
        SystemUi::messageBox(
            this, QStringLiteral("作業リストに画像がないため、アルバムは作られませんでした。"),
            QStringLiteral("Velmora"), Mb::kOk);
        return;
    }
    WriteResult result;
    {
        ProgressDialog progress(this, QStringLiteral("アルバムを保存しています…"));
        result = WriteAlbum(
            indexPath, m_workList, rows, columns, originalSize, kNativePathForm,
            [&](std::size_t done, std::size_t total) { return progress.step(done, total); });
    }
    if (result.cancelled)
        return; // the old album is as it was: no message, nothing opened
    if (!result) {
        SystemUi::messageBox(
            this,
            QStringLiteral("アルバムを保存できませんでした。\n%1\n%2")
                .arg(FileNames::display(result.path), QString::fromStdString(result.reason)),
            QStringLiteral("Velmora"), Mb::kOk | Mb::kIconError);
        return;
    }
    SystemUi::messageBox(this, QStringLiteral("HTMLファイルを開きます．"),
                         QStringLiteral("Complete"), Mb::kOk);
    SystemUi::openDocument(indexPath);
}

// Output modes and the save command.

void TForm1::SetFileTypes(QString filter, QString defaultExt, std::string mask)
{
    SD->Filter = std::move(filter);
    SD->DefaultExt = std::move(defaultExt);
    FileListBox1->setMask(mask);
}

// A mode switch is all or nothing: refreshing the file list is the only step that can fail, so
// it comes last, after the mode and everything that shows it; its error is then shown with the
// new mode wholly in place.
void TForm1::MI_SListClick(QObject*)
{
    Custom->SetMode(0);
    SD->Title = QStringLiteral("ソングリストを保存");
    MI_Save->setText(QStringLiteral("演奏リストの保存(&S)"));
    TB_Save->setToolTip(QStringLiteral("演奏リストを保存する"));
    SetFileTypes(kPlaylistFilter, QStringLiteral("m3u"), kPlaylistMask);
}

void TForm1::MI_AlbumClick(QObject*)
{
    Custom->ShowModal();
    SD->Title = QStringLiteral("アルバムを保存");
    MI_Save->setText(QStringLiteral("アルバムの保存(&S)"));
    TB_Save->setToolTip(QStringLiteral("アルバムを保存する"));
    SetFileTypes(kAlbumFilter, QStringLiteral("html"), kAlbumMask);
}

void TForm1::MI_SaveClick(QObject*)
{
    const int mode = Custom->GetMode();
    const int count = m_workList.Count();
    if (!SD->Execute())
        return;
    switch (mode) {
    case 0:
        SavePlaylist(count, SD->FileName);
        break;
    case 1:
        SaveAlbum(count, SD->FileName);
        break;
    default:
        break;
    }
}

void TForm1::TB_SaveClick(QObject*)
{
    MI_SaveClick(this);
}

// Help, home page, exit.

std::string TForm1::helpPagePath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {dir + QStringLiteral("/help/index.html"),
          QStringLiteral(VELMORA_DATA_DIR) + QStringLiteral("/help/index.html")}) {
        const QFileInfo page(candidate);
        if (page.isFile())
            return QFile::encodeName(page.canonicalFilePath()).toStdString();
    }
    return {};
}

void TForm1::MI_AboutClick(QObject*)
{
    const std::string page = helpPagePath();
    if (!page.empty())
        SystemUi::openDocument(page);
}

void TForm1::TButton_AboutClick(QObject*)
{
    MI_AboutClick(this);
}

void TForm1::MI_HPClick(QObject*)
{
    SystemUi::openDocument(VELMORA_HOMEPAGE);
}

void TForm1::TButton_HPClick(QObject*)
{
    MI_HPClick(this);
}

void TForm1::MI_ExitClick(QObject*)
{
    if (SystemUi::messageBox(this, QStringLiteral("終了します．\nよろしいですか？"),
                             QStringLiteral("Message"), Mb::kYesNo) == Mb::kIdYes)
        close();
}

void TForm1::B_CloseClick(QObject*)
{
    MI_ExitClick(this);
}

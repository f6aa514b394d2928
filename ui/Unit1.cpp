#include "ui/Unit1.h"

#include "core/Album.h"
#include "core/FileSystem.h"
#include "core/PathForm.h"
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
#include "platform/SystemText.h"
#include "platform/SystemUi.h"
#include "platform/ToolBar.h"
#include "ui/Unit2.h"
#include "ui/WorkListModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

TForm1* Form1 = nullptr;

namespace {

// What each output mode shows, indexed by TCustom's mode (0 playlist, 1 album): the save dialog's
// title, file types and default extension, the save command's text and tooltip, and the mask of
// the file list. Texts are UTF-8; the mask is file-system bytes.
struct OutputMode
{
    const char* saveTitle;
    const char* filter;
    const char* defaultExt;
    const char* saveCommand;
    const char* saveHint;
    const char* mask;
};

constexpr int kPlaylistMode = 0;
constexpr int kAlbumMode = 1;
constexpr OutputMode kOutputModes[] = {
    {"ソングリストを保存", "演奏リスト(*.m3u)|*.m3u", "m3u", "演奏リストの保存(&S)",
     "演奏リストを保存する", "*.mid;*.mp3;*.avi"},
    {"アルバムを保存", "HTML Files(*.html, *.htm)|*.html;*.htm", "html", "アルバムの保存(&S)",
     "アルバムを保存する", "*.gif;*.jpg"},
};

// Holds the window's commands while an operation reads or fills the work list: every control
// and every menu command is disabled, so that nothing can run meanwhile, whether a click, a
// key, a shortcut or an assistive tool's press asks for it (Qt's accessible press checks only
// that the control is enabled). Afterwards each has the state it had, and the focus is back
// where it was. Costs what the window holds, not what the list holds.
class CommandsHeld
{
public:
    explicit CommandsHeld(TForm1& form) : m_focus(form.focusWidget())
    {
        for (QWidget* widget : {form.centralWidget(), static_cast<QWidget*>(form.menuBar())}) {
            m_widgets.emplace_back(widget, !widget->testAttribute(Qt::WA_Disabled));
            widget->setEnabled(false);
        }
        for (QAction* action : form.findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
            m_actions.emplace_back(action, action->isEnabled());
            action->setEnabled(false);
        }
    }
    ~CommandsHeld()
    {
        for (const auto& [action, enabled] : m_actions)
            if (action)
                action->setEnabled(enabled);
        for (const auto& [widget, enabled] : m_widgets)
            if (widget)
                widget->setEnabled(enabled);
        if (m_focus && m_focus->isEnabled())
            m_focus->setFocus(Qt::OtherFocusReason);
    }
    CommandsHeld(const CommandsHeld&) = delete;
    CommandsHeld& operator=(const CommandsHeld&) = delete;

private:
    QPointer<QWidget> m_focus;
    std::vector<std::pair<QPointer<QWidget>, bool>> m_widgets;
    std::vector<std::pair<QPointer<QAction>, bool>> m_actions;
};

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    // The window font is set in pixels, which a form file cannot hold; the controls inherit it.
    setFont(Application::windowFont());
    setupUi(this);
    QIcon windowIcon;
    windowIcon.addFile(QStringLiteral(":/pictures/window-icon-16.png"), QSize(16, 16));
    windowIcon.addFile(QStringLiteral(":/pictures/app-icon-32.png"), QSize(32, 32));
    setWindowIcon(windowIcon);

    connectLists();
    makeFileDialogs();
    connectCommands();
    DirectoryListBox1->setFocus(); // the folder list has the focus at first

    // The client area keeps its size; the window adds the menu bar's height, whatever the font.
    const QSize clientSize = client->minimumSize();
    const int menuHeight = MainMenu->sizeHint().height();
    setMinimumSize(clientSize.width(), clientSize.height() + menuHeight);
    setMaximumSize(clientSize.width() + 1, clientSize.height() + menuHeight + 1);
    resize(clientSize.width(), clientSize.height() + menuHeight);
    move(192, 109);

    // The lists start at the folder the program was started in.
    DirectoryListBox1->setDirectory(FolderReader::currentOrRoot());
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

// The lists follow each other, and the work list's two views show the work list.
void TForm1::connectLists()
{
    DriveComboBox1->setDirList(DirectoryListBox1);
    DirectoryListBox1->setFileList(FileListBox1);

    m_namesModel = new WorkListModel(m_workList, WorkListModel::Column::Names, this);
    m_prefixesModel = new WorkListModel(m_workList, WorkListModel::Column::Prefixes, this);
    LB_Selected->setModel(m_namesModel);
    LB_Selected->setItemDelegate(new ListRowDelegate(12, LB_Selected));
    LB_Directory->setModel(m_prefixesModel);
    // The prefixes' list only holds data: a window of its own that never opens, it stands
    // outside this window's controls, where neither the focus nor a screen reader finds it.
    LB_Directory->setParent(this, Qt::Window);
    connect(LB_Selected->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelection(); });
    LB_Selected->setFileDropHandler([this](const std::vector<std::string>& paths) {
        Application::guarded([&] { addDroppedFiles(paths); });
    });
}

// Files dropped from a file manager are added as "追加" adds the selected files: each with its
// own folder's prefix, a name already in the work list left out, and only the files that the
// mode's mask shows. Runs of files from one folder are added together, in the drop's order.
void TForm1::addDroppedFiles(const std::vector<std::string>& paths)
{
    const std::vector<std::string> patterns = FileNames::splitMask(FileListBox1->mask());
    const auto shown = [&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return FileNames::matches(name, p); });
    };
    int added = 0;
    std::string folder;
    std::vector<std::string> names;
    const auto addRun = [&] {
        added += m_workList.AddFiles(folder, names, std::vector<bool>(names.size(), true));
        names.clear();
    };
    for (const std::string& path : paths) {
        const std::string name = path.substr(FolderPartLength(path, kNativePathForm));
        fsys::Info info;
        if (name.empty() || !shown(name) || fsys::lookUpFollowing(path, info) ||
            info.kind != fsys::Kind::Regular)
            continue; // a folder, a missing file, or one the list would not show
        const std::string_view parent = ParentPart(path, kNativePathForm);
        if (parent != folder) {
            addRun();
            folder = parent;
        }
        names.push_back(name);
    }
    addRun();
    if (added > 0)
        showWorkList();
}

// The open and save dialogs (not controls, so not in the form); the save dialog and the file list
// start in the playlist mode.
void TForm1::makeFileDialogs()
{
    const OutputMode& playlist = kOutputModes[kPlaylistMode];
    OD = new FileDialog(FileDialogKind::Open, this);
    OD->setObjectName(QStringLiteral("OD"));
    OD->Filter = QString::fromUtf8(playlist.filter);
    OD->DefaultExt = QString::fromUtf8(playlist.defaultExt);
    SD = new FileDialog(FileDialogKind::Save, this);
    SD->setObjectName(QStringLiteral("SD"));
    SD->OverwritePrompt = true;
    showMode(kPlaylistMode);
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
    moveSelected(-1);
}

void TForm1::BB_DownClick(QObject*)
{
    moveSelected(+1);
}

// Moves the selected entry one row up (-1) or down (+1); the models move only their rows.
void TForm1::moveSelected(int step)
{
    const int row = m_workList.SelectedIndex();
    m_showing = true;
    const bool moving = m_namesModel->beginMove(row, row + step);
    if (moving)
        m_prefixesModel->beginMove(row, row + step);
    if (step < 0)
        m_workList.MoveUp();
    else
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
    PlaylistLoadResult load;
    {
        const CommandsHeld held(*this);
        ProgressDialog progress(this, QStringLiteral("演奏リストを読みこんでいます…"));
        load = LoadPlaylist(OD->FileName, m_workList, progress.function());
    }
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
            QStringLiteral("Velmora"), MessageButtons::Ok, MessageIcon::Error);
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

namespace {

// Runs `save` beside the window, its progress in `dialog`: the dialog's own text while the save
// writes, and while it waits for another save into the same folder, that it waits. Once the save
// is finishing, past the point where it could still stop, the dialog says so and 中止 is
// disabled. The caller holds the window's commands meanwhile: the save reads the work list.
WriteResult saveBeside(ProgressDialog& dialog,
                       const std::function<WriteResult(const SaveProgress&)>& save)
{
    static const QString waiting =
        QStringLiteral("ほかの保存がこのフォルダに書きこみ中です。終わるのを待っています…");
    static const QString finishing =
        QStringLiteral("保存の仕上げをしています。ここからは中止できません…");
    WriteResult result;
    dialog.runBeside([&](const ProgressDialog::Report& report) {
        result = save([&](SavePhase phase, std::size_t done, std::size_t total) {
            const QString* text = phase == SavePhase::Waiting     ? &waiting
                                  : phase == SavePhase::Finishing ? &finishing
                                                                  : nullptr;
            return report({done, total, text, phase != SavePhase::Finishing});
        });
    });
    return result;
}

} // namespace

namespace {

// A save that failed, with the file and the reason. Past the save's point of no return its files
// are new, or become new with the next save into the folder, and the first line says so.
void reportSaveFailure(QWidget* owner, const QString& what, const WriteResult& result)
{
    const QString headline = result.committed
                                 ? QStringLiteral("%1の保存を最後まで終えられませんでした。")
                                 : QStringLiteral("%1を保存できませんでした。");
    SystemUi::messageBox(owner,
                         headline.arg(what) + QStringLiteral("\n%1\n%2")
                                                  .arg(FileNames::display(result.path),
                                                       SystemText::decode(result.reason)),
                         QStringLiteral("Velmora"), MessageButtons::Ok, MessageIcon::Error);
}

} // namespace

void TForm1::SavePlaylist(int count, const std::string& path)
{
    SetFileCaption(path);
    WriteResult result;
    {
        // Closed before any message: the save's steps keep their order.
        const CommandsHeld held(*this);
        ProgressDialog progress(this, QStringLiteral("演奏リストを保存しています…"));
        result = saveBeside(progress, [&](const SaveProgress& steps) {
            return WritePlaylist(m_workList, count, path, steps);
        });
    }
    if (result.cancelled)
        return; // the old file is as it was; the user asked for that, so nothing is said
    if (!result) {
        reportSaveFailure(this, QStringLiteral("演奏リスト"), result);
        return;
    }
    SystemUi::messageBox(this, QStringLiteral("おわりました"), QString(), MessageButtons::Ok);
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
            QStringLiteral("Velmora"), MessageButtons::Ok);
        return;
    }
    WriteResult result;
    {
        const CommandsHeld held(*this);
        ProgressDialog progress(this, QStringLiteral("アルバムを保存しています…"));
        result = saveBeside(progress, [&](const SaveProgress& steps) {
            return WriteAlbum(indexPath, m_workList, rows, columns, originalSize, kNativePathForm,
                              steps);
        });
    }
    if (result.cancelled)
        return; // the old album is as it was: no message, nothing opened
    if (!result) {
        reportSaveFailure(this, QStringLiteral("アルバム"), result);
        return;
    }
    SystemUi::messageBox(this, QStringLiteral("HTMLファイルを開きます．"),
                         QStringLiteral("Complete"), MessageButtons::Ok);
    SystemUi::openDocument(this, indexPath, QStringLiteral("アルバム"));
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
    Custom->SetMode(kPlaylistMode);
    showMode(kPlaylistMode);
}

void TForm1::MI_AlbumClick(QObject*)
{
    Custom->ShowModal();
    // "OK" has set album mode; a dialog closed by the window system leaves the mode as it was,
    // and the texts and file types follow the mode that a save will write.
    showMode(Custom->GetMode());
}

void TForm1::showMode(int mode)
{
    const OutputMode& shown = kOutputModes[mode];
    SD->Title = QString::fromUtf8(shown.saveTitle);
    MI_Save->setText(QString::fromUtf8(shown.saveCommand));
    TB_Save->setToolTip(QString::fromUtf8(shown.saveHint));
    SetFileTypes(QString::fromUtf8(shown.filter), QString::fromUtf8(shown.defaultExt), shown.mask);
}

void TForm1::MI_SaveClick(QObject*)
{
    const int mode = Custom->GetMode();
    const int count = m_workList.Count();
    if (!SD->Execute())
        return;
    switch (mode) {
    case kPlaylistMode:
        SavePlaylist(count, SD->FileName);
        break;
    case kAlbumMode:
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
          dir + QStringLiteral("/" VELMORA_DATA_DIR "/help/index.html")}) {
        const QFileInfo page(candidate);
        if (page.isFile())
            return FileNames::encode(QDir::toNativeSeparators(page.canonicalFilePath()))
                .value_or(std::string());
    }
    return {};
}

void TForm1::MI_AboutClick(QObject*)
{
    const std::string page = helpPagePath();
    if (page.empty()) {
        SystemUi::messageBox(this,
                             QStringLiteral("ヘルプのページ（help/index.html）が見つかりません。\n"
                                            "Velmora を入れ直してください。"),
                             QStringLiteral("Velmora"), MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    SystemUi::openDocument(this, page, QStringLiteral("ヘルプのページ"));
}

void TForm1::TButton_AboutClick(QObject*)
{
    MI_AboutClick(this);
}

void TForm1::MI_HPClick(QObject*)
{
    // The address is the build's setting VELMORA_HOMEPAGE; a build given none says so.
    static constexpr char address[] = VELMORA_HOMEPAGE;
    if (address[0] == '\0')
        SystemUi::messageBox(this, QStringLiteral("ホームページは設定されていません．"),
                             QStringLiteral("Velmora"), MessageButtons::Ok);
    else
        SystemUi::openDocument(this, address, QStringLiteral("ホームページ"));
}

void TForm1::TButton_HPClick(QObject*)
{
    MI_HPClick(this);
}

void TForm1::MI_ExitClick(QObject*)
{
    if (SystemUi::messageBox(this, QStringLiteral("終了します．\nよろしいですか？"),
                             QStringLiteral("Message"),
                             MessageButtons::YesNo) == MessageAnswer::Yes)
        close();
}

void TForm1::B_CloseClick(QObject*)
{
    MI_ExitClick(this);
}

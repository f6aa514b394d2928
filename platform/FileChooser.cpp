/*
 * Lets the user pick one path to open or save, keeping paths as bytes and decoding them for
 * display. choose() builds the dialog, runs it modally and hands back what accept() stored. Every
 * change of folder goes through openFolder(), which swaps the scan, the folder and the list
 * together, reads a first piece at once and leaves the rest to a zero-interval timer. A second
 * scan with its own timer and index serves completion when the typed text has a folder part.
 * accept() turns the name field into bytes and lets interpretTypedName() decide whether to open a
 * folder, refuse, ask or finish.
 */
#include "platform/FileChooser.h"

#include "platform/FileNames.h"
#include "platform/FolderModel.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/Places.h"
#include "platform/PlatformFiles.h"
#include "platform/SystemText.h"
#include "platform/SystemUi.h"

#include "core/FileSystem.h"
#include "core/PathForm.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace {

// The places list keeps each folder's path bytes under this role, so its label and tooltip are
// never read back as a path.
constexpr int kPathRole = Qt::UserRole;
// The first piece of a folder fills the first screen; the others take turns with the user's
// events, each at most this long.
constexpr std::size_t kFirstPiece = FileChooser::kFirstPiece;
constexpr qint64 kPieceMilliseconds = 15;
// Once this long has passed since the last merge, the next piece is merged however small it is, so
// a slow folder still shows progress.
constexpr qint64 kMergeMilliseconds = 500;
// The dialog's size where the screen has room for it.
constexpr int kPreferredWidth = 720;
constexpr int kPreferredHeight = 420;

constexpr char kSeparator = separatorOf(kNativePathForm);

// Borrows the translations Qt ships for its own dialogs by naming their context. Without a
// matching translation the English source text comes back.
QString qtText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

// A label's text as a screen reader should say it: without the shortcut mark ("(&N)" in the
// Japanese texts, "&" elsewhere) and without the colon that ends it.
QString spokenLabel(QString text)
{
    // The bracketed mark has to go before the bare "&": the other way round, "名前(&N):" would lose
    // its "&" first and keep "(N)". In this order it becomes "名前".
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    // The second character is the full-width colon used in Japanese text.
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    return text.trimmed();
}

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Every failed lookup counts as Missing, whatever the reason for the failure. With followLinks
// false a link is judged as itself, so one whose target is gone still exists.
fsys::Kind kindOnDisk(const std::string& path, bool followLinks)
{
    fsys::Info info;
    if (followLinks ? fsys::lookUpFollowing(path, info) : fsys::lookUp(path, info))
        return fsys::Kind::Missing;
    return info.kind;
}

// A link that leads to a folder counts as a folder.
bool isFolder(const std::string& path)
{
    return kindOnDisk(path, true) == fsys::Kind::Directory;
}

// Adds a separator only where the folder does not already end in one: "/" and "a" give "/a",
// "/home" and "a" give "/home/a".
std::string joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && FolderPartLength(folder, kNativePathForm) == folder.size())
        return folder + name;
    return folder + kSeparator + name;
}

bool isAbsolute(const std::string& path)
{
    return IsAbsolutePath(path, kNativePathForm);
}

// The folder above `folder`; a root ("/", "C:\", "\\server\share\") is its own.
std::string parentOf(const std::string& folder)
{
    // For "/home/a" the parent is "/home". For "/home" the root length is 1, so the result is "/"
    // even if the parent part comes back empty.
    const std::size_t root = RootLength(folder, kNativePathForm);
    if (root > 0 && root >= folder.size())
        return folder;
    const std::string_view parent = ParentPart(folder, kNativePathForm);
    if (parent.size() < root)
        return folder.substr(0, root); // never above a share's root
    // A path with neither root nor parent is its own parent, which lets loops that climb until
    // isRoot() come to an end.
    return parent.empty() ? folder : std::string(parent);
}

bool isRoot(const std::string& folder)
{
    return parentOf(folder) == folder;
}

// Matches "~" alone or followed by a separator. "~name" is an ordinary file name here.
bool startsWithHome(const std::string& typed)
{
    return typed == "~" || typed.rfind("~/", 0) == 0 ||
           (kSeparator != '/' && typed.rfind(std::string("~") + kSeparator, 0) == 0);
}

// The local file a dropped address names, as the bytes of its path: a file manager percent-
// encodes each byte of a name, UTF-8 or not.
std::optional<std::string> droppedPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    // Takes the first address that gives a usable local path; the others in the same drop are
    // ignored.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // Windows names are UTF-16, which the address holds as UTF-8.
        const std::string path =
            kNativePathForm == PathForm::Windows
                ? QFile::encodeName(url.toLocalFile()).toStdString()
                : QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                      .toStdString();
        if (!path.empty())
            return path;
    }
    return std::nullopt;
}

} // namespace

TypedName interpretTypedName(const std::string& typedIn, bool listed, const TypedNameRules& rules)
{
    const auto refuse = [](QString message) {
        return TypedName{TypedName::Action::Refuse, {}, std::move(message)};
    };
    std::string typed = typedIn;
    // A listed entry that is really called "~" must stay that entry, so only text that was not
    // found in the list is expanded. "~/x" keeps its separator: the home folder plus "/x".
    if (!listed && startsWithHome(typed))
        typed = rules.home + typed.substr(1);
    std::string path = isAbsolute(typed) ? typed : joined(rules.folder, typed);
    // Tested before the extension is added, so typing "docs" opens an existing folder docs instead
    // of choosing docs.txt.
    if (rules.kindOf(path, true) == fsys::Kind::Directory)
        return {TypedName::Action::OpenFolder, path, {}};

    const std::size_t nameStart = FolderPartLength(path, kNativePathForm);
    const std::string folder(ParentPart(path, kNativePathForm));
    // The folder part must exist and be a folder before the name is looked at, so the message can
    // say which of the two is wrong.
    switch (rules.kindOf(folder, true)) {
    case fsys::Kind::Directory:
        break;
    case fsys::Kind::Missing:
        return refuse(QStringLiteral("フォルダ %1 がありません。").arg(FileNames::display(folder)));
    default:
        return refuse(
            QStringLiteral("%1 はフォルダではありません。").arg(FileNames::display(folder)));
    }
    // The text ended in a separator, as in "sub/", so it meant a folder, and the test above has
    // already shown that there is none.
    if (nameStart == path.size())
        return refuse(QStringLiteral("フォルダ %1 がありません。").arg(FileNames::display(path)));
    // The search starts at the name, so a dot in a folder does not count: "/a.b/notes" gets the
    // extension. Any dot in the name prevents it, so ".profile" and "notes." stay as they are.
    if (!rules.defaultExt.empty() && path.find('.', nameStart) == std::string::npos)
        path += "." + rules.defaultExt;
    const std::string name = path.substr(nameStart);
    // Checked after the extension is added, because it is the finished name that has to be valid.
    // Zero means no problem.
    if (const int problem = pfiles::nameProblem(name)) {
        return refuse(
            QStringLiteral("%1 はファイルの名前にできません (%2)")
                .arg(FileNames::display(name), SystemText::decode(fsys::reasonFor(problem))));
    }
    // Links are not followed here, so a link with a missing target still raises the question. The
    // path tested already has its extension: "notes" asks about notes.txt.
    if (rules.save && rules.overwritePrompt && rules.kindOf(path, false) != fsys::Kind::Missing) {
        return {TypedName::Action::AskToReplace, path,
                qtText("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                    .arg(FileNames::display(name))};
    }
    return {TypedName::Action::Choose, path, {}};
}

// Builds the widgets, connects them and then opens the first folder. The order matters, because
// connectControls() and start() use the widgets made before them.
FileChooser::FileChooser(QWidget* owner, const FileDialogRequest& request)
    : QDialog(owner), m_save(request.kind == FileDialogKind::Save),
      m_overwritePrompt(request.overwritePrompt)
{
    setObjectName(QStringLiteral("FileChooser"));
    setWindowTitle(!request.title.isEmpty() ? request.title
                   : m_save                 ? qtText("QFileDialog", "Save As")
                                            : qtText("QFileDialog", "Open"));
    setSizeGripEnabled(true);
    m_defaultExt = request.defaultExt.toStdString();
    m_model = new FolderModel(this);
    m_reader = new QTimer(this);
    // A zero interval fires whenever the event loop has nothing else waiting, so pieces are read
    // between the user's events.
    m_reader->setInterval(0);
    m_otherReader = new QTimer(this);
    m_otherReader->setInterval(0);

    // Created in the order the focus moves through them.
    auto* grid = new QGridLayout(this);
    addFolderRow(grid);
    addPlaces(grid);
    addEntryList(grid);
    addNameField(grid);
    // takeFilter() also sets m_patterns, which must be in place before start() reads the first
    // entries.
    addTypeField(grid, takeFilter(request.filter));
    addButtons(grid);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    addActions();
    connectControls();
    // A dialog that fits the screen: on a small one or at a high scale, every button stays on it.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // The minimum size wins over the size computed from the screen, so the controls are not
    // squeezed on a very small one.
    if (screen)
        resize(defaultSize(screen->availableGeometry()).expandedTo(minimumSizeHint()));
    // Comes last because it lists a folder at once, which touches the model, the completer, the
    // places and the buttons.
    start(request.initialPath);
}

// A free area of 1366 by 768 gives the preferred 720 by 420, while 640 by 400 gives 576 by 360.
QSize FileChooser::defaultSize(const QRect& available)
{
    // Nine tenths of the free area at most, so that the window manager's frame fits too.
    return {std::min(kPreferredWidth, available.width() * 9 / 10),
            std::min(kPreferredHeight, available.height() * 9 / 10)};
}

// Moves the rectangle the least distance that brings it inside. With 800 pixels free from 0, a 720
// wide window at 300 goes to 80. One 900 wide would get -100, which the outer max turns into 0, so
// the left and top edges win when it cannot fit. The + 1 is there because QRect::right() is the
// last pixel inside, not the one after it.
QPoint FileChooser::placeWithin(const QRect& framed, const QRect& available)
{
    const int x =
        std::max(available.left(), std::min(framed.left(), available.right() + 1 - framed.width()));
    const int y =
        std::max(available.top(), std::min(framed.top(), available.bottom() + 1 - framed.height()));
    return {x, y};
}

void FileChooser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt centres the dialog on its owner before the window manager has framed it, so on a small
    // or scaled screen its edge may lie off the screen. It is kept inside the free area, with
    // room for a frame like its owner's.
    const QScreen* shownOn = screen();
    // A spontaneous event comes from the window system, for instance when the window is restored.
    // The user may have moved the dialog by then, so it stays where it is.
    if (!shownOn || event->spontaneous())
        return;
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Stays zero when there is no visible owner to measure a frame from.
    QMargins frame;
    if (owner && owner->isVisible()) {
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    // For a window, pos() is the corner of the frame while geometry() leaves the frame out, so the
    // margins are added to the size only.
    const QRect framed(pos(), geometry().marginsAdded(frame).size());
    const QPoint placed = placeWithin(framed, shownOn->availableGeometry());
    if (placed != framed.topLeft())
        move(placed);
}

FileChooser::~FileChooser() = default;

// Blocks until the dialog closes. Nothing is returned on cancel; otherwise the path is the one
// accept() stored before closing.
std::optional<std::string> FileChooser::choose(QWidget* owner, const FileDialogRequest& request)
{
    FileChooser dialog(owner, request);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenPath();
}

// Splits at the first bar: "Text|*.txt" shows "Text" and filters by "*.txt". Without a bar the
// whole text is the description and every file matches the pattern "*".
QString FileChooser::takeFilter(const QString& filter)
{
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    m_patterns =
        FileNames::splitMask(bar < 0 ? std::string("*") : filter.mid(bar + 1).toStdString());
    return bar < 0 ? filter : filter.left(bar);
}

void FileChooser::addFolderRow(QGridLayout* grid)
{
    auto* lookInLabel = new QLabel(qtText("QFileDialog", "Look in:"), this);
    m_lookIn = new QComboBox(this);
    m_lookIn->setObjectName(QStringLiteral("lookIn"));
    m_lookIn->setAccessibleName(spokenLabel(lookInLabel->text()));
    lookInLabel->setBuddy(m_lookIn);
    auto tool = [this](const char* name, QStyle::StandardPixmap icon, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        return button;
    };
    m_backButton = tool("back", QStyle::SP_ArrowBack, qtText("QFileDialog", "Back"));
    m_forwardButton = tool("forward", QStyle::SP_ArrowForward, qtText("QFileDialog", "Forward"));
    m_up = tool("up", QStyle::SP_FileDialogToParent, qtText("QFileDialog", "Parent Directory"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_forwardButton);
    buttons->addWidget(m_up);
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(m_lookIn, 0, 1);
    grid->addLayout(buttons, 0, 2);
}

void FileChooser::addPlaces(QGridLayout* grid)
{
    m_places = new QListWidget(this);
    m_places->setObjectName(QStringLiteral("places"));
    m_places->setAccessibleName(QStringLiteral("よく使う場所"));
    m_places->setMaximumWidth(160);
    m_places->setUniformItemSizes(true);
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_places);
    m_places->setIconSize(QSize(icon, icon));
    for (const Place& place : Places::forUser()) {
        auto* item =
            new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), place.label, m_places);
        // The bytes are what setFolder() receives later; the label and tooltip are for reading.
        item->setData(kPathRole, bytesOf(place.path));
        item->setToolTip(FileNames::display(place.path));
    }
    // Lets eventFilter() turn Backspace into going up a folder.
    m_places->installEventFilter(this);
    grid->addWidget(m_places, 1, 0);
}

void FileChooser::addEntryList(QGridLayout* grid)
{
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setAccessibleName(qtText("QFileDialog", "Files"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    // With equal row heights the view need not measure each row, which matters in folders with
    // many entries.
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Set before sorting is enabled, because enabling it sorts at once by whatever the indicator
    // shows.
    m_list->header()->setSortIndicator(FolderModel::Name, Qt::AscendingOrder);
    m_list->setSortingEnabled(true);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(FolderModel::Name, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(FolderModel::Size, QHeaderView::Interactive);
    m_list->header()->setSectionResizeMode(FolderModel::Modified, QHeaderView::Interactive);
    m_list->header()->resizeSection(FolderModel::Size, 80);
    m_list->header()->resizeSection(FolderModel::Modified, 130);
    // Enter and Backspace in the list are handled in eventFilter(), ahead of the view and the
    // default button.
    m_list->installEventFilter(this);
    grid->addWidget(m_list, 1, 1, 1, 2);
}

void FileChooser::addNameField(QGridLayout* grid)
{
    auto* nameLabel = new QLabel(qtText("QFileDialog", "File &name:"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("fileName"));
    m_name->setAccessibleName(spokenLabel(nameLabel->text()));
    nameLabel->setBuddy(m_name);
    // The completer filters only the page of names the index found for the typed text.
    m_page = new QStringListModel(this);
    m_completer = new QCompleter(m_page, this);
    m_completer->setObjectName(QStringLiteral("completer"));
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    // This promises the completer a sorted page, which it then searches by halving. The names put
    // into m_page must therefore be in case-sensitive order, or matches would be missed.
    m_completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    m_name->setCompleter(m_completer);
    if (auto* popup = qobject_cast<QListView*>(m_completer->popup()))
        popup->setUniformItemSizes(true);
    // Watched after the completer's own filter, so Enter reaches the dialog first.
    m_completer->popup()->installEventFilter(this);
    // Drops on the field are taken by dropOnName() before the line edit could insert them as text.
    m_name->installEventFilter(this);
    m_name->setAcceptDrops(true);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(m_name, 2, 1);
}

void FileChooser::addTypeField(QGridLayout* grid, const QString& description)
{
    auto* typesLabel = new QLabel(qtText("QFileDialog", "Files of type:"), this);
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("fileType"));
    m_types->addItem(description);
    m_types->setAccessibleName(spokenLabel(typesLabel->text()));
    typesLabel->setBuddy(m_types);
    grid->addWidget(typesLabel, 3, 0);
    grid->addWidget(m_types, 3, 1);
}

void FileChooser::addButtons(QGridLayout* grid)
{
    m_accept = new QPushButton(
        m_save ? qtText("QFileDialog", "&Save") : qtText("QFileDialog", "&Open"), this);
    m_accept->setObjectName(QStringLiteral("accept"));
    m_accept->setAccessibleName(spokenLabel(m_accept->text()));
    m_accept->setDefault(true);
    m_cancel = new QPushButton(qtText("QPlatformTheme", "Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAccessibleName(spokenLabel(m_cancel->text()));
    grid->addWidget(m_accept, 2, 2);
    grid->addWidget(m_cancel, 3, 2);
}

void FileChooser::addActions()
{
    auto action = [this](const QString& text, const QKeySequence& keys) {
        auto* a = new QAction(text, this);
        a->setShortcut(keys);
        // The shortcuts work while the focus is on the dialog or any of its children, which
        // requires the action to be added to the dialog itself.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        return a;
    };
    m_backAction = action(qtText("QFileDialog", "Back"), QKeySequence(Qt::ALT | Qt::Key_Left));
    m_forwardAction =
        action(qtText("QFileDialog", "Forward"), QKeySequence(Qt::ALT | Qt::Key_Right));
    m_upAction =
        action(qtText("QFileDialog", "Parent Directory"), QKeySequence(Qt::ALT | Qt::Key_Up));
    m_hiddenAction =
        action(qtText("QFileDialog", "Show &hidden files"), QKeySequence(Qt::CTRL | Qt::Key_H));
    m_hiddenAction->setObjectName(QStringLiteral("showHidden"));
    m_hiddenAction->setCheckable(true);
}

void FileChooser::connectControls()
{
    connect(m_backAction, &QAction::triggered, this, &FileChooser::goBack);
    connect(m_forwardAction, &QAction::triggered, this, &FileChooser::goForward);
    connect(m_upAction, &QAction::triggered, this, &FileChooser::goUp);
    connect(m_hiddenAction, &QAction::toggled, this, &FileChooser::setShowHidden);
    connect(m_backButton, &QToolButton::clicked, this, &FileChooser::goBack);
    connect(m_forwardButton, &QToolButton::clicked, this, &FileChooser::goForward);
    connect(m_up, &QToolButton::clicked, this, &FileChooser::goUp);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &FileChooser::accept);
    connect(m_reader, &QTimer::timeout, this, [this] { readPiece(false); });
    // While the popup is open, each further piece of the other folder refreshes it, so names read
    // later appear without another key press.
    connect(m_otherReader, &QTimer::timeout, this, [this] {
        readOtherPiece(false);
        if (m_completer->popup()->isVisible()) {
            updateCompletion(m_name->text());
            m_completer->complete();
        }
    });
    connect(m_list, &QTreeView::activated, this,
            [this](const QModelIndex& index) { enterRow(index.row()); });
    // A file the user selects names the file; the row the list makes current by itself when it
    // gets the focus does not replace what was typed.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows(FolderModel::Name);
        // Selecting a folder leaves the name field alone, so a name typed for saving survives
        // moving through folders.
        if (rows.size() == 1 && !m_model->isFolderAt(rows.front().row()))
            m_name->setText(rows.front().data().toString());
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(m_hiddenAction);
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_places, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setFolder(item->data(kPathRole).toByteArray().toStdString());
    });
    connect(m_places, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        setFolder(item->data(kPathRole).toByteArray().toStdString());
    });
    // activated comes from a choice by the user, not from setCurrentIndex(), so refilling the box
    // in fillFolderChoice() does not open the folder again.
    connect(m_lookIn, &QComboBox::activated, this, [this](int index) {
        setFolder(m_lookIn->itemData(index).toByteArray().toStdString());
    });
    // textEdited is not sent for setText(), so names the dialog fills in itself do not start a
    // completion.
    connect(m_name, &QLineEdit::textEdited, this, &FileChooser::updateCompletion);
}

// Accepts a folder, a file or a name that does not exist yet: "/home/a/new.txt" opens "/home/a"
// with "new.txt" in the field. If that folder is missing, the current one is used and the name is
// kept.
void FileChooser::start(std::string initialPath)
{
    std::string name;
    if (!initialPath.empty() && !isFolder(initialPath)) {
        name = initialPath.substr(FolderPartLength(initialPath, kNativePathForm));
        initialPath = std::string(ParentPart(initialPath, kNativePathForm));
    }
    if (initialPath.empty() || !isFolder(initialPath))
        initialPath = FolderReader::currentOrRoot();
    setFolder(initialPath);
    m_name->setText(FileNames::display(name));
    m_name->setFocus();
}

// Opens a folder as a new step in the history. Going back and forward call openFolder() directly,
// since they move entries between the two stacks themselves.
bool FileChooser::setFolder(const std::string& folder)
{
    const std::string previous = m_folder;
    if (!openFolder(folder))
        return false;
    // Compared after opening, when m_folder holds the absolute form, so opening the same folder
    // again adds no step. A new step makes the forward stack meaningless, so it is emptied.
    if (!previous.empty() && previous != m_folder) {
        m_back.push_back(previous);
        m_forward.clear();
    }
    updateButtons();
    return true;
}

// Everything that can fail comes first. If the folder cannot be opened, the user gets a message
// and the one shown stays in place with its scan still running.
bool FileChooser::openFolder(const std::string& folder)
{
    std::string target;
    try {
        target = FolderReader::absolute(folder);
    } catch (const InOutError& error) {
        showMessage(QString::fromUtf8(error.what()));
        return false;
    }
    auto scan = std::make_unique<pfiles::FolderScan>();
    if (const fsys::Error error = scan->open(target, true)) {
        showMessage(
            QStringLiteral("フォルダを開けません: %1 (%2)")
                .arg(FileNames::display(target), SystemText::decode(fsys::reasonFor(error.code))));
        return false;
    }
    m_reader->stop();
    m_scan = std::move(scan);
    // The argument may be m_folder itself, as in setShowHidden(), so it must not be read after
    // this point.
    m_folder = std::move(target);
    // A relative folder part such as "sub/" was resolved against the previous folder, so its index
    // no longer applies.
    stopOtherFolder();
    m_page->setStringList({});
    // Forgets a name awaited in the previous folder. A caller that wants an entry selected must
    // therefore call selectWhenListed() after opening, not before.
    m_awaited.clear();
    m_model->clear();
    fillFolderChoice();
    markPlace();
    // Read directly and not by the timer, so the first rows are there when this returns.
    readPiece(true);
    return true;
}

bool FileChooser::isListing() const
{
    return m_scan && !m_scan->atEnd();
}

// Reads, filters and stages one piece, and merges it if it is time to. The first piece is a single
// read; later ones are read in batches of 256 until the time limit is reached.
void FileChooser::readPiece(bool first)
{
    if (!m_scan)
        return;
    QElapsedTimer clock;
    clock.start();
    std::vector<pfiles::Entry> read;
    fsys::Error error;
    do {
        error = m_scan->next(first ? kFirstPiece : 256, read);
    } while (!first && !error && !m_scan->atEnd() && clock.elapsed() < kPieceMilliseconds);

    std::vector<pfiles::Entry> taken;
    taken.reserve(read.size());
    for (pfiles::Entry& entry : read) {
        if (entry.hidden && !m_showHidden)
            continue;
        // The type filter applies to files only, so every folder stays reachable unless it is
        // hidden.
        if (!entry.folder &&
            std::none_of(m_patterns.begin(), m_patterns.end(),
                         [&](const std::string& p) { return FileNames::matches(entry.name, p); }))
            continue;
        taken.push_back(std::move(entry));
    }
    if (error)
        m_scan->close();
    // Each piece is decoded and sorted as it is read. Merging into the sorted rows costs the
    // rows already shown, so the list takes the staged pieces when they would at least double
    // it, or a few times a second: a folder of n entries costs about log n merges, none of
    // which sorts.
    m_model->stage(std::move(taken));
    const auto shown = static_cast<std::size_t>(m_model->rowCount());
    // With 1,000 rows shown, merging waits for 1,000 staged entries, then for 2,000, then 4,000,
    // unless the time limit or the end of the folder comes first.
    if (first || m_scan->atEnd() || m_model->staged() >= shown ||
        m_sinceMerge.elapsed() >= kMergeMilliseconds) {
        m_model->commit();
        m_sinceMerge.start();
        // Must follow the commit, since staged entries have no row to select yet.
        selectAwaited();
        // Completions offered while the folder is read take in the names read since.
        if (m_completer->popup()->isVisible() && m_completedFolder.empty()) {
            updateCompletion(m_name->text());
            m_completer->complete();
        }
    }
    // Reported after the merge, so the entries read before the error are already in the list.
    if (error) {
        showMessage(QStringLiteral("フォルダを読めません: %1 (%2)")
                        .arg(FileNames::display(m_folder),
                             SystemText::decode(fsys::reasonFor(error.code))));
    }
    if (m_scan->atEnd()) {
        m_reader->stop();
        // A folder that ends within the first piece sends this before openFolder() returns, and
        // for the initial folder even before the constructor does.
        Q_EMIT listingFinished();
    } else if (!m_reader->isActive()) {
        m_reader->start();
    }
}

void FileChooser::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    // Set before setChecked(), whose toggled signal calls this method again; the test above then
    // ends that second call.
    m_showHidden = show;
    m_hiddenAction->setChecked(show);
    // Hidden entries are dropped while reading, so the folder has to be read again to show them.
    // openFolder() leaves the history untouched.
    openFolder(m_folder);
}

// Lists the folder and all those above it, nearest first: "/home/a", "/home", "/".
void FileChooser::fillFolderChoice()
{
    m_lookIn->clear();
    std::vector<std::string> chain{m_folder};
    while (!isRoot(chain.back()))
        chain.push_back(parentOf(chain.back()));
    for (const std::string& folder : chain)
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirIcon), FileNames::display(folder),
                          bytesOf(folder));
    m_lookIn->setCurrentIndex(0);
}

void FileChooser::updateButtons()
{
    m_up->setEnabled(!isRoot(m_folder));
    m_backButton->setEnabled(!m_back.empty());
    m_forwardButton->setEnabled(!m_forward.empty());
}

void FileChooser::goBack()
{
    if (m_back.empty())
        return;
    // Copied first, because openFolder() replaces m_folder.
    const std::string current = m_folder;
    // The stacks change only if the folder opens; otherwise the history stays as it was.
    if (openFolder(m_back.back())) {
        m_back.pop_back();
        m_forward.push_back(current);
    }
    updateButtons();
}

void FileChooser::goForward()
{
    if (m_forward.empty())
        return;
    const std::string current = m_folder;
    if (openFolder(m_forward.back())) {
        m_forward.pop_back();
        m_back.push_back(current);
    }
    updateButtons();
}

void FileChooser::goUp()
{
    if (isRoot(m_folder))
        return;
    // The name of the folder being left, "a" for "/home/a", taken before m_folder changes. It is
    // selected in the parent so the user sees where they came from.
    const std::string from = m_folder.substr(FolderPartLength(m_folder, kNativePathForm));
    if (setFolder(parentOf(m_folder)))
        selectWhenListed(from);
}

void FileChooser::selectWhenListed(std::string name)
{
    // The entry may lie in a piece not yet read, so the name is kept and tried again after each
    // merge.
    m_awaited = std::move(name);
    selectAwaited();
}

void FileChooser::selectAwaited()
{
    if (m_awaited.empty())
        return;
    const int row = m_model->rowNamed(m_awaited);
    if (row < 0) {
        // Gives up once the whole folder has been read without finding the name.
        if (!isListing())
            m_awaited.clear();
        return;
    }
    // Cleared before selecting, so later merges do not pull the selection back after the user has
    // moved on.
    m_awaited.clear();
    const QModelIndex index = m_model->index(row, FolderModel::Name);
    // This also selects the row, and if it is a file its name goes into the name field.
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

void FileChooser::markPlace()
{
    // The place that is the folder shown, and none elsewhere.
    m_places->setCurrentRow(-1);
    m_places->clearSelection();
    for (int row = 0; row < m_places->count(); ++row) {
        QListWidgetItem* item = m_places->item(row);
        // Compares bytes, so a place is marked only when its path is spelled exactly like the
        // folder shown.
        if (item->data(kPathRole).toByteArray().toStdString() == m_folder) {
            m_places->setCurrentItem(item);
            break;
        }
    }
}

// Returns true when the event has been dealt with. False leaves it to the line edit, so dragging
// plain text into the field still works.
bool FileChooser::dropOnName(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // This cast covers both cases, because QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!droppedPath(drag->mimeData()))
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<std::string> path = droppedPath(drop->mimeData());
        if (!path)
            return false;
        // The action is reported back to the drag's source. Copy tells it that the file was not
        // moved away.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (isFolder(*path)) {
            m_name->clear();
            setFolder(*path);
            return true;
        }
        const std::string name = path->substr(FolderPartLength(*path, kNativePathForm));
        if (setFolder(std::string(ParentPart(*path, kNativePathForm)))) {
            // Set here and not left to the selection, because the type filter or the hidden
            // setting may keep the file out of the list.
            m_name->setText(FileNames::display(name));
            selectWhenListed(name);
        }
        return true;
    }
    default:
        return false;
    }
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name)
        return dropOnName(event) || QDialog::eventFilter(watched, event);
    if (watched == m_completer->popup() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // One Enter opens what the name field shows: the completion chosen in the popup,
            // or the text as typed.
            const QModelIndex chosen = m_completer->popup()->currentIndex();
            // No row is current when the user typed without choosing from the popup, and the text
            // then stays as typed.
            if (chosen.isValid())
                m_name->setText(chosen.data().toString());
            m_completer->popup()->hide();
            accept();
            return true;
        }
    }
    if ((watched == m_list || watched == m_places) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the plain key goes up; combinations with Ctrl, Shift or Alt keep their usual
        // meaning.
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
            goUp();
            return true;
        }
        if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // The entry under the cursor, not the default button.
            enterRow(m_list->currentIndex().row());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FileChooser::enterRow(int row)
{
    // The row is -1 when the list has no current entry.
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (m_model->isFolderAt(row)) {
        // Built from the entry's own bytes, since its displayed text may not encode back to the
        // same name.
        setFolder(joined(m_folder, m_model->bytesAt(row)));
        return;
    }
    // A file goes through the name field, so it gets the same checks as a typed name.
    m_name->setText(m_model->index(row, FolderModel::Name).data().toString());
    accept();
}

void FileChooser::showMessage(const QString& text)
{
    SystemUi::messageBox(this, text, windowTitle(), MessageButtons::Ok, MessageIcon::Error);
}

// Refills the completer's page for the typed text. Only up to kCompletionPage names reach the
// completer, however large the folder is.
void FileChooser::updateCompletion(const QString& text)
{
    // Counts the entries examined for this key, both in searching the index and in the first read
    // of another folder.
    m_touchedByLastKey = 0;
    const NameIndex* index = &m_model->names();
    // Names in the shown folder complete from its own index; a typed folder part indexes that
    // folder once. Text the system's code page cannot hold completes to nothing.
    const std::optional<std::string> encoded = FileNames::encode(text);
    if (!encoded) {
        m_page->setStringList({});
        return;
    }
    const std::string& typed = *encoded;
    const std::size_t folderLength = FolderPartLength(typed, kNativePathForm);
    // The text is a plain name again, so the other folder's scan and index are dropped.
    if (folderLength == 0)
        stopOtherFolder();
    if (folderLength > 0) {
        const std::string folderPart = typed.substr(0, folderLength);
        // The index is kept while only the name part changes: "sub/n" and then "sub/no" read the
        // folder once.
        if (folderPart != m_completedFolder || !m_otherNames) {
            // The folder part exactly as typed, measured in characters because byte counts differ
            // for non-ASCII names. For "sub/no" it is 6 - 2 = 4 characters, "sub/". The
            // completions need it in front to match the text in the field.
            const QString shownPrefix =
                text.left(text.size() - FileNames::display(typed.substr(folderLength)).size());
            indexOtherFolder(folderPart, shownPrefix);
        }
        // Never null here: indexOtherFolder() creates the index before it tries to open the
        // folder.
        index = m_otherNames.get();
    }
    index->resetTouched();
    QStringList page;
    for (const NameIndex::Name* name : index->startingWith(text, FileChooser::kCompletionPage))
        page.push_back(name->shown);
    // Added to the count, because indexOtherFolder() may already have put its first piece there.
    m_touchedByLastKey += index->touched();
    m_page->setStringList(page);
}

void FileChooser::indexOtherFolder(const std::string& folderPart, const QString& shownPrefix)
{
    stopOtherFolder();
    // Must follow stopOtherFolder(), which clears it.
    m_completedFolder = folderPart;
    m_otherPrefix = shownPrefix;
    // Stays in place, empty, if the folder cannot be opened, so further keys with the same folder
    // part do not try again.
    m_otherNames = std::make_unique<NameIndex>();
    std::string folder = folderPart;
    if (startsWithHome(folder))
        folder = pfiles::homeFolder() + folder.substr(1);
    else if (!isAbsolute(folder))
        folder = joined(m_folder, folder);
    m_otherScan = std::make_unique<pfiles::FolderScan>();
    // Fails without a message, since a half-typed folder part is normal while the user is typing.
    if (m_otherScan->open(folder, false)) {
        m_otherScan.reset();
        return;
    }
    readOtherPiece(true);
}

void FileChooser::readOtherPiece(bool first)
{
    // As the shown folder: a first piece on the key, the rest between the user's events.
    if (!m_otherScan)
        return;
    QElapsedTimer clock;
    clock.start();
    std::vector<pfiles::Entry> entries;
    fsys::Error error;
    do {
        error = m_otherScan->next(first ? kFirstPiece : 256, entries);
    } while (!first && !error && !m_otherScan->atEnd() && clock.elapsed() < kPieceMilliseconds);
    std::vector<NameIndex::Name> names;
    names.reserve(entries.size());
    for (pfiles::Entry& entry : entries) {
        if (entry.hidden && !m_showHidden)
            continue;
        // A folder is offered as "sub/docs/", so the user can go on typing below it. The braces
        // fix the order from left to right: the name is read for display before it is moved from.
        names.push_back({m_otherPrefix + FileNames::display(entry.name) +
                             (entry.folder ? QString(QLatin1Char(kSeparator)) : QString()),
                         std::move(entry.name), entry.folder});
    }
    // Later pieces are read by the timer and do not belong to the key.
    if (first)
        m_touchedByLastKey += entries.size();
    m_otherNames->add(std::move(names));
    // Only the scan is dropped at the end or on an error. The index with the names read so far
    // goes on serving completions.
    if (error || m_otherScan->atEnd()) {
        m_otherScan.reset();
        m_otherReader->stop();
    } else if (!m_otherReader->isActive()) {
        m_otherReader->start();
    }
}

// Leaves completion with the shown folder; the empty m_completedFolder is what readPiece() tests
// for that.
void FileChooser::stopOtherFolder()
{
    m_otherReader->stop();
    m_otherScan.reset();
    m_otherNames.reset();
    m_completedFolder.clear();
}

// Finds the bytes behind the text in the field. A displayed name may not encode back to its bytes,
// so entries showing this text are preferred and the text is encoded only when there is none.
// `listed` reports which case applied.
std::optional<std::string> FileChooser::typedBytes(bool& listed) const
{
    const QString text = m_name->text();
    listed = true;
    const QModelIndex current = m_list->currentIndex();
    // Two entries can look alike on screen, so the current row is asked first.
    if (current.isValid() && current.siblingAtColumn(FolderModel::Name).data() == text)
        return m_model->bytesAt(current.row());
    if (const NameIndex::Name* name = m_model->names().showing(text))
        return name->bytes;
    listed = false;
    return FileNames::encode(text);
}

// Reached from the button, from Enter in the popup and from a file chosen in the list. The dialog
// closes only when the path is final; every early return leaves it open.
void FileChooser::accept()
{
    // With no name typed, the button opens the folder under the cursor and otherwise does nothing.
    if (m_name->text().isEmpty()) {
        const QModelIndex current = m_list->currentIndex();
        if (current.isValid() && m_model->isFolderAt(current.row()))
            enterRow(current.row());
        return;
    }
    bool listed = false;
    const std::optional<std::string> typed = typedBytes(listed);
    if (!typed) {
        showMessage(QStringLiteral("%1 には、このシステムのファイル名に使えない文字があります。")
                        .arg(m_name->text()));
        return;
    }
    TypedNameRules rules;
    rules.folder = m_folder;
    rules.home = pfiles::homeFolder();
    rules.defaultExt = m_defaultExt;
    rules.save = m_save;
    rules.overwritePrompt = m_overwritePrompt;
    rules.kindOf = kindOnDisk;
    TypedName meant = interpretTypedName(*typed, listed, rules);
    switch (meant.action) {
    case TypedName::Action::OpenFolder:
        // The text named the folder now being opened, so it would be wrong as a file name inside
        // it.
        m_name->clear();
        setFolder(meant.path);
        return;
    case TypedName::Action::Refuse:
        showMessage(meant.message);
        return;
    case TypedName::Action::AskToReplace:
        // Any answer but Yes returns to the dialog with the name still in the field.
        if (SystemUi::messageBox(this, meant.message, windowTitle(), MessageButtons::YesNoDefaultNo,
                                 MessageIcon::Warning) != MessageAnswer::Yes)
            return;
        break;
    case TypedName::Action::Choose:
        break;
    }
    m_reader->stop();
    // Stored before QDialog::accept() ends exec(), after which choose() reads it.
    m_chosen = std::move(meant.path);
    QDialog::accept();
}

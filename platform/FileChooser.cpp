#include "platform/FileChooser.h"

#include "platform/FileNames.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/SystemUi.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include <sys/stat.h>

namespace {

constexpr int kBytesRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

QString qtText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentOf(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    return (slash == std::string::npos || slash == 0) ? std::string("/") : folder.substr(0, slash);
}

} // namespace

FileChooser::FileChooser(QWidget* owner, const FileDialogRequest& request)
    : QDialog(owner), m_save(request.kind == FileDialogKind::Save),
      m_overwritePrompt(request.overwritePrompt)
{
    setObjectName(QStringLiteral("FileChooser"));
    setWindowTitle(!request.title.isEmpty() ? request.title
                   : m_save                 ? qtText("QFileDialog", "Save As")
                                            : qtText("QFileDialog", "Open"));
    setSizeGripEnabled(true);
    resize(560, 360);
    m_defaultExt = request.defaultExt.toStdString();

    // Created in the order the focus moves through them.
    auto* grid = new QGridLayout(this);
    addFolderRow(grid);
    addEntryList(grid);
    addNameField(grid);
    addTypeField(grid, takeFilter(request.filter));
    addButtons(grid);
    grid->setColumnStretch(1, 1);
    connectControls();
    start(request.initialPath);
}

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
    m_lookIn->setAccessibleName(lookInLabel->text());
    lookInLabel->setBuddy(m_lookIn);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(qtText("QFileDialog", "Parent Directory"));
    m_up->setAccessibleName(m_up->toolTip());
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(m_lookIn, 0, 1);
    grid->addWidget(m_up, 0, 2);
}

void FileChooser::addEntryList(QGridLayout* grid)
{
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setAccessibleName(qtText("QFileDialog", "Files"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->addWidget(m_list, 1, 0, 1, 3);
}

void FileChooser::addNameField(QGridLayout* grid)
{
    auto* nameLabel = new QLabel(qtText("QFileDialog", "File &name:"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("fileName"));
    m_name->setAccessibleName(qtText("QFileDialog", "File &name:").remove(QLatin1Char('&')));
    nameLabel->setBuddy(m_name);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(m_name, 2, 1);
}

void FileChooser::addTypeField(QGridLayout* grid, const QString& description)
{
    auto* typesLabel = new QLabel(qtText("QFileDialog", "Files of type:"), this);
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("fileType"));
    m_types->addItem(description);
    m_types->setAccessibleName(typesLabel->text());
    typesLabel->setBuddy(m_types);
    grid->addWidget(typesLabel, 3, 0);
    grid->addWidget(m_types, 3, 1);
}

void FileChooser::addButtons(QGridLayout* grid)
{
    m_accept = new QPushButton(
        m_save ? qtText("QFileDialog", "&Save") : qtText("QFileDialog", "&Open"), this);
    m_accept->setObjectName(QStringLiteral("accept"));
    m_accept->setDefault(true);
    m_cancel = new QPushButton(qtText("QPlatformTheme", "Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    grid->addWidget(m_accept, 2, 2);
    grid->addWidget(m_cancel, 3, 2);
}

void FileChooser::connectControls()
{
    connect(m_up, &QToolButton::clicked, this, [this] { goUp(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &FileChooser::accept);
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { enterItem(item); });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && !item->data(kFolderRole).toBool())
            m_name->setText(item->text());
    });
    connect(m_lookIn, &QComboBox::activated, this, [this](int index) {
        setFolder(m_lookIn->itemData(index).toByteArray().toStdString());
    });
}

void FileChooser::start(std::string initialPath)
{
    std::string name;
    if (!initialPath.empty() && !isFolder(initialPath)) {
        const std::size_t slash = initialPath.rfind('/');
        name = slash == std::string::npos ? initialPath : initialPath.substr(slash + 1);
        initialPath = slash == std::string::npos ? std::string()
                                                 : initialPath.substr(0, slash == 0 ? 1 : slash);
    }
    if (initialPath.empty() || !isFolder(initialPath))
        initialPath = FolderReader::current();
    setFolder(initialPath);
    m_name->setText(FileNames::display(name));
    m_name->setFocus();
}

void FileChooser::setFolder(const std::string& folder)
{
    const std::string previous = m_folder;
    m_folder = FolderReader::absolute(folder);
    try {
        fillList();
    } catch (const InOutError& error) {
        SystemUi::messageBox(this, QString::fromUtf8(error.what()), windowTitle(),
                             MessageButtons::Ok, MessageIcon::Error);
        m_folder = previous;
        if (!previous.empty())
            fillList();
    }
    fillFolderChoice();
}

void FileChooser::fillFolderChoice()
{
    m_lookIn->clear();
    std::vector<std::string> chain{m_folder};
    while (chain.back() != "/")
        chain.push_back(parentOf(chain.back()));
    for (const std::string& folder : chain)
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirIcon), FileNames::display(folder),
                          bytesOf(folder));
    m_lookIn->setCurrentIndex(0);
    m_up->setEnabled(m_folder != "/");
}

void FileChooser::fillList()
{
    std::vector<std::string> folders = FolderReader::subfolders(m_folder);
    std::vector<std::string> files;
    for (std::string& name : FolderReader::files(m_folder)) {
        if (std::any_of(m_patterns.begin(), m_patterns.end(),
                        [&](const std::string& p) { return FileNames::matches(name, p); }))
            files.push_back(std::move(name));
    }
    std::sort(folders.begin(), folders.end(), FileNames::less);
    std::sort(files.begin(), files.end(), FileNames::less);

    m_list->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    auto add = [this](const std::string& name, const QIcon& icon, bool folder) {
        auto* item = new QListWidgetItem(icon, FileNames::display(name), m_list);
        item->setData(kBytesRole, bytesOf(name));
        item->setData(kFolderRole, folder);
    };
    for (const std::string& name : folders)
        add(name, folderIcon, true);
    for (const std::string& name : files)
        add(name, fileIcon, false);
}

void FileChooser::enterItem(QListWidgetItem* item)
{
    if (!item)
        return;
    if (item->data(kFolderRole).toBool()) {
        setFolder(joined(m_folder, item->data(kBytesRole).toByteArray().toStdString()));
        return;
    }
    m_name->setText(item->text());
    accept();
}

void FileChooser::goUp()
{
    if (m_folder != "/")
        setFolder(parentOf(m_folder));
}

std::string FileChooser::typedBytes() const
{
    const QString text = m_name->text();
    QListWidgetItem* current = m_list->currentItem();
    if (current && current->text() == text)
        return current->data(kBytesRole).toByteArray().toStdString();
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        if (item->text() == text)
            return item->data(kBytesRole).toByteArray().toStdString();
    }
    return QFile::encodeName(text).toStdString();
}

void FileChooser::accept()
{
    if (m_name->text().isEmpty()) {
        QListWidgetItem* item = m_list->currentItem();
        if (item && item->data(kFolderRole).toBool())
            enterItem(item);
        return;
    }
    const std::string typed = typedBytes();
    std::string path = typed.front() == '/' ? typed : joined(m_folder, typed);
    if (isFolder(path)) {
        m_name->clear();
        setFolder(path);
        return;
    }
    const std::size_t slash = path.rfind('/');
    if (!isFolder(slash == 0 ? std::string("/") : path.substr(0, slash)))
        return; // the folder typed does not exist: stay, as the system dialogs do
    if (!m_defaultExt.empty() && path.find('.', slash + 1) == std::string::npos)
        path += "." + m_defaultExt;
    if (m_save && m_overwritePrompt && exists(path)) {
        const QString question =
            qtText("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                .arg(FileNames::display(path.substr(slash + 1)));
        if (SystemUi::messageBox(this, question, windowTitle(), MessageButtons::YesNo) !=
            MessageAnswer::Yes)
            return;
    }
    m_chosen = std::move(path);
    QDialog::accept();
}

#include "platform/DirectoryListBox.h"

#include "core/PathForm.h"

#include "platform/Application.h"
#include "platform/FileListBox.h"
#include "platform/FileNames.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/ListRowDelegate.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>
#include <exception>

DirectoryListBox::DirectoryListBox(QWidget* parent)
    : QListWidget(parent), m_delegate(new ListRowDelegate(kItemHeight, this))
{
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // A long name is cut in the middle to the list's width, never scrolled sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    m_directory = FolderReader::currentOrRoot();
    std::vector<std::string> subfolders;
    try {
        subfolders = FolderReader::subfolders(m_directory);
    } catch (const InOutError&) {
        // A folder we may enter but not list (execute without read permission) shows no children.
    }
    fillRows(std::move(subfolders));
}

DirectoryListBox::~DirectoryListBox() = default;

void DirectoryListBox::setDirectory(const std::string& directory)
{
    // Made absolute first, because a relative path is resolved against the current folder, which
    // the next line changes. Both calls come before m_directory is assigned, so a throw from
    // either leaves the rows and the member as they were.
    const std::string path = FolderReader::absolute(directory);
    FolderReader::makeCurrent(path);
    m_directory = path;
    // One reading of the folder serves both lists.
    FolderReader::Listing listing;
    bool read = false;
    try {
        listing = FolderReader::read(m_directory);
        read = true;
    } catch (const InOutError&) {
        // A folder we may enter but not list shows no children; the file list says why.
    }
    fillRows(std::move(listing.subfolders));
    // Held back until directoryChanged() is out: the folder has changed even if the file list
    // failed, and whoever follows the signal must learn of it.
    std::exception_ptr fileListError;
    if (m_fileList) {
        try {
            if (read)
                m_fileList->setDirectory(m_directory, std::move(listing.files));
            else
                m_fileList->setDirectory(m_directory); // fails again, with its own message
        } catch (...) {
            fileListError = std::current_exception();
        }
    }
    Q_EMIT directoryChanged();
    if (fileListError)
        std::rethrow_exception(fileListError);
}

FileListBox* DirectoryListBox::fileList() const
{
    return m_fileList;
}

void DirectoryListBox::setFileList(FileListBox* fileList)
{
    m_fileList = fileList;
    if (m_fileList)
        m_fileList->setDirectory(m_directory);
}

std::string DirectoryListBox::rowPath(int row) const
{
    const QListWidgetItem* rowItem = item(row);
    if (!rowItem)
        return {};
    // Bytes rather than QString, as a file name need not be valid text.
    const QByteArray path = rowItem->data(Qt::UserRole).toByteArray();
    return {path.constData(), static_cast<std::size_t>(path.size())};
}

void DirectoryListBox::openRow(int row)
{
    // rowPath() returns a copy, which matters because setDirectory() deletes the items of this
    // list while it still uses the path.
    if (row >= 0 && row < count())
        setDirectory(rowPath(row));
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the row and must not reach the window's buttons.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        const int row = currentRow();
        Application::guarded([&] { openRow(row); });
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Looked up before the base class handles the event, and kept as a number so that no item
    // pointer outlives the rows.
    const QListWidgetItem* hit = itemAt(event->position().toPoint());
    const int hitRow = hit ? row(hit) : -1;
    QListWidget::mouseDoubleClickEvent(event);
    // Shown here rather than thrown on: Qt's event code between here and the application
    // object is not built to unwind.
    if (event->button() == Qt::LeftButton)
        Application::guarded([&] { openRow(hitRow); });
}

void DirectoryListBox::addRow(const std::string& path, const QString& text, int level, bool open)
{
    auto* rowItem = new QListWidgetItem(
        style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon), text);
    rowItem->setData(Qt::UserRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    rowItem->setData(ListRowDelegate::kLevelRole, level);
    addItem(rowItem);
}

void DirectoryListBox::fillRows(std::vector<std::string> subfolders)
{
    constexpr PathForm form = kNativePathForm;
    clear();
    // The root ("/", "C:\"), then one row for each folder on the way to the current one.
    const std::size_t rootLength = RootLength(m_directory, form);
    const std::string root =
        rootLength > 0 ? m_directory.substr(0, rootLength) : std::string(1, separatorOf(form));
    addRow(root, FileNames::display(root), 0, true);
    int level = 0;
    for (std::size_t start = rootLength; start < m_directory.size();) {
        std::size_t end = NextSeparator(m_directory, start, form);
        if (end == std::string::npos)
            end = m_directory.size();
        if (end > start) {
            addRow(m_directory.substr(0, end),
                   FileNames::display(std::string_view(m_directory).substr(start, end - start)),
                   ++level, true);
        }
        start = end + 1;
    }
    m_pathRows = count();
    setCurrentRow(m_pathRows - 1);

    std::sort(subfolders.begin(), subfolders.end(),
              [](const std::string& a, const std::string& b) { return FileNames::less(a, b); });
    const std::string prefix = FolderPartLength(m_directory, form) == m_directory.size()
                                   ? m_directory
                                   : m_directory + separatorOf(form);
    for (const std::string& name : subfolders)
        addRow(prefix + name, FileNames::display(name), level + 1, false);
}

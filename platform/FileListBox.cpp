/*
 * Shows the file names of one folder as rows that can be selected, filtered by a mask. The names
 * live in a model as raw bytes; decoding happens only when a row is drawn, and counts, flags and
 * bounds checks read the same vector. A change of folder or mask goes through rebuild(), which
 * reads the folder and hands the result to showFiles(); a caller that already has the files enters
 * at showFiles(). That step filters, sorts and replaces all the rows at once.
 */
#include "platform/FileListBox.h"

#include "platform/FileNames.h"
#include "platform/FolderReader.h"
#include "platform/ListRowDelegate.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QItemSelection>
#include <QKeyEvent>

#include <algorithm>
#include <stdexcept>

class FileListBox::Model : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<std::string>& names() const { return m_names; }

    // The model reset voids every index and makes the selection model drop its selection and
    // current row, so a row number selected in the old list never carries over to the new one.
    void setNames(std::vector<std::string> names)
    {
        beginResetModel();
        m_names = std::move(names);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // Only the invisible root has rows; a name has no children.
        return parent.isValid() ? 0 : static_cast<int>(m_names.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(m_names.size()))
            return {};
        const std::string& name = m_names[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole)
            return FileNames::display(name);
        // The exact bytes, because the displayed text cannot be turned back into them reliably.
        if (role == Qt::UserRole)
            return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        return {};
    }

private:
    std::vector<std::string> m_names;
};

FileListBox::FileListBox(QWidget* parent)
    : QListView(parent), m_model(new Model(this)),
      m_delegate(new ListRowDelegate(kItemHeight, this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // A long name is cut in the middle to the list's width, never scrolled sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
}

FileListBox::~FileListBox() = default;

void FileListBox::setDirectory(const std::string& directory)
{
    // Made absolute before rebuild() changes the current folder; a relative path kept here would
    // mean another folder at the next setMask().
    m_directory = FolderReader::absolute(directory);
    rebuild();
}

void FileListBox::setDirectory(const std::string& directory, std::vector<std::string> files)
{
    m_directory = FolderReader::absolute(directory);
    showFiles(std::move(files));
}

void FileListBox::setMask(const std::string& mask)
{
    if (mask == m_mask)
        return;
    // Stored before the rebuild, so after a rebuild that throws, the same mask again returns early
    // without another try; setDirectory() does read again.
    m_mask = mask;
    rebuild();
}

const std::vector<std::string>& FileListBox::items() const
{
    return m_model->names();
}

int FileListBox::count() const
{
    return static_cast<int>(m_model->names().size());
}

QModelIndex FileListBox::checkedIndex(int index) const
{
    if (index < 0 || index >= count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return m_model->index(index);
}

bool FileListBox::isSelected(int index) const
{
    return selectionModel()->isSelected(checkedIndex(index));
}

void FileListBox::setSelected(int index, bool selected)
{
    selectionModel()->select(checkedIndex(index), selected ? QItemSelectionModel::Select
                                                           : QItemSelectionModel::Deselect);
}

std::vector<bool> FileListBox::selectedFlags() const
{
    // One flag per row, filled from the selected ranges: with five rows, ranges 0 to 1 and 3 to 3
    // give true, true, false, true, false.
    std::vector<bool> flags(m_model->names().size(), false);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            flags[static_cast<std::size_t>(row)] = true;
    }
    return flags;
}

void FileListBox::selectAll()
{
    // An empty list has no first or last index to build a range from.
    if (count() == 0)
        return;
    selectionModel()->select(QItemSelection(m_model->index(0), m_model->index(count() - 1)),
                             QItemSelectionModel::Select);
}

int FileListBox::itemHeight() const
{
    return m_delegate->rowHeight();
}

void FileListBox::setItemHeight(int height)
{
    m_delegate->setRowHeight(height);
    // The view keeps the row positions of its last layout, so the new height needs a new layout to
    // show.
    scheduleDelayedItemsLayout();
}

void FileListBox::keyPressEvent(QKeyEvent* event)
{
    // Enter in the list opens nothing and must not reach the window's buttons.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListBox::rebuild()
{
    if (m_directory.empty()) {
        m_model->setNames({});
        return;
    }
    std::vector<std::string> files;
    try {
        FolderReader::makeCurrent(m_directory);
        files = FolderReader::files(m_directory);
    } catch (...) {
        // The old rows go before the exception travels on; otherwise names of the former folder
        // would stand under the new directory().
        m_model->setNames({});
        throw;
    }
    showFiles(std::move(files));
}

void FileListBox::showFiles(std::vector<std::string> files)
{
    std::vector<std::string> names;
    names.reserve(files.size());
    // With the mask "*.mid;a*" the file a.mid is added once for each pattern, so names can outgrow
    // the reserved size. A mask without patterns lists nothing.
    for (const std::string& pattern : FileNames::splitMask(m_mask)) {
        for (const std::string& file : files) {
            if (FileNames::matches(file, pattern))
                names.push_back(file);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return FileNames::less(a, b); });
    m_model->setNames(std::move(names));
    // A list read anew while it has the focus keeps a current row, where the focus shows and
    // the keys start; nothing is selected by it.
    if (hasFocus() && count() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
}

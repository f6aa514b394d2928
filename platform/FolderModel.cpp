/*
 * Feeds a view with one folder's entries and keeps them sorted while further pieces arrive. add()
 * sorts the new piece at the tail and then merges it into the rows before it, while sort()
 * reorders everything; both compare with before() and move the persistent indexes through
 * rearrange(). Each row carries a serial equal to its place of arrival, by which an index finds
 * its entry again after the rows have moved. The chosen column and order outlive clear(), so the
 * next entries come in sorted the same way.
 */
#include "platform/FolderModel.h"

#include "platform/FileNames.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QStyle>

#include <algorithm>

namespace {

// Sizes and times are written as the rest of the program's texts: in Japanese, in any locale.
const QLocale& japanese()
{
    static const QLocale locale(QLocale::Japanese, QLocale::Japan);
    return locale;
}

} // namespace

FolderModel::FolderModel(QObject* parent) : QAbstractTableModel(parent) {}

void FolderModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Entries of equal size or time fall back to ascending name order whichever way the column runs:
// with sizes descending, two 10-byte files b and a still show as a, b.
bool FolderModel::before(const Row& a, const Row& b) const
{
    if (a.entry.folder != b.entry.folder)
        return a.entry.folder; // folders first, in either order
    const bool ascending = m_order == Qt::AscendingOrder;
    if (m_column == Size && a.entry.size != b.entry.size)
        return ascending == (a.entry.size < b.entry.size);
    if (m_column == Modified && a.entry.modified != b.entry.modified)
        return ascending == (a.entry.modified < b.entry.modified);
    // Equal names must give false here: with names descending, !less below would otherwise put
    // each before the other, which std::sort does not allow.
    if (a.entry.name == b.entry.name)
        return false;
    const bool less = FileNames::less(a.entry.name, b.entry.name);
    return m_column == Name && !ascending ? !less : less;
}

template <typename Reorder> void FolderModel::rearrange(Reorder reorder)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since a selection model may create persistent indexes in answer to
    // it.
    const QModelIndexList held = persistentIndexList();
    std::vector<int> serials;
    serials.reserve(held.size());
    for (const QModelIndex& index : held)
        serials.push_back(m_rows[index.row()].serial);
    reorder();
    if (!held.isEmpty()) {
        // Serials run from 0 without gaps, as rows are only appended or cleared together, so they
        // index this table directly. If a held entry has serial 2 and lands in row 5, rowOf[2] is
        // 5.
        std::vector<int> rowOf(m_rows.size());
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            rowOf[m_rows[row].serial] = static_cast<int>(row);
        QModelIndexList moved;
        moved.reserve(held.size());
        for (qsizetype i = 0; i < held.size(); ++i)
            moved.push_back(index(rowOf[serials[i]], held[i].column()));
        changePersistentIndexList(held, moved);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FolderModel::add(std::vector<pfiles::Entry> entries)
{
    if (entries.empty())
        return;
    const auto first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    for (pfiles::Entry& entry : entries) {
        QString shown = FileNames::display(entry.name);
        m_rows.push_back({std::move(entry), std::move(shown), static_cast<int>(m_rows.size())});
    }
    const auto cmp = [this](const Row& a, const Row& b) { return before(a, b); };
    // Sorted before endInsertRows(), so views first read the new rows in order.
    std::sort(m_rows.begin() + first, m_rows.end(), cmp);
    endInsertRows();
    // Both parts are sorted, so unless the first new row comes before the last old one, all is in
    // order and no merge is needed. Old a, c with new b, d needs it, as b precedes c.
    if (first > 0 && before(m_rows[first], m_rows[first - 1])) {
        rearrange(
            [&] { std::inplace_merge(m_rows.begin(), m_rows.begin() + first, m_rows.end(), cmp); });
    }
}

void FolderModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_column = column;
    m_order = order;
    rearrange([this] {
        std::sort(m_rows.begin(), m_rows.end(),
                  [this](const Row& a, const Row& b) { return before(a, b); });
    });
}

// Names with different bytes can decode to the same text; the topmost in the current order then
// wins.
int FolderModel::rowShowing(const QString& text) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].shown == text)
            return static_cast<int>(row);
    }
    return -1;
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    // Entries have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == Name)
            return row.shown;
        if (index.column() == Size)
            return row.entry.size < 0 ? QString() : japanese().formattedDataSize(row.entry.size);
        if (row.entry.modified < 0)
            return QString();
        return japanese().toString(QDateTime::fromSecsSinceEpoch(row.entry.modified),
                                   QLocale::ShortFormat);
    case Qt::DecorationRole:
        if (index.column() != Name)
            return {};
        return QApplication::style()->standardIcon(row.entry.folder ? QStyle::SP_DirIcon
                                                                    : QStyle::SP_FileIcon);
    case Qt::TextAlignmentRole:
        return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case kBytesRole:
        return QByteArray(row.entry.name.data(), static_cast<qsizetype>(row.entry.name.size()));
    case kFolderRole:
        return row.entry.folder;
    default:
        return {};
    }
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Qt's own column titles, translated.
    switch (section) {
    case Name:
        return QCoreApplication::translate("QFileSystemModel", "Name");
    case Size:
        return QCoreApplication::translate("QFileSystemModel", "Size");
    case Modified:
        return QCoreApplication::translate("QFileSystemModel", "Date Modified");
    default:
        return {};
    }
}

/*
 * Holds a folder's entries for a view, and an index of their shown texts for completion. stage()
 * decodes and sorts a piece and merges it into m_staged and m_stagedNames; commit() moves both on
 * into m_rows and m_names. The merges need both sides in the order of before() for rows and
 * nameBefore() for names, so sort(), which changes what before() answers, sorts the staged rows as
 * well. Views are told of new rows as an append, and rearrange() then carries their persistent
 * indexes to the sorted places by the rows' serials.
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

// QString's < compares code units, not by locale, so the texts that share a prefix stand in one
// unbroken run, which the binary searches of NameIndex need. The bytes decide between names that
// show the same text, so the order does not depend on arrival.
bool nameBefore(const NameIndex::Name& a, const NameIndex::Name& b)
{
    return a.shown < b.shown || (a.shown == b.shown && a.bytes < b.bytes);
}

} // namespace

void NameIndex::clear()
{
    m_names.clear();
}

void NameIndex::sortNames(std::vector<Name>& names)
{
    std::sort(names.begin(), names.end(), nameBefore);
}

void NameIndex::add(std::vector<Name> names)
{
    sortNames(names);
    merge(std::move(names));
}

void NameIndex::merge(std::vector<Name> names)
{
    const auto first = static_cast<std::ptrdiff_t>(m_names.size());
    m_names.insert(m_names.end(), std::make_move_iterator(names.begin()),
                   std::make_move_iterator(names.end()));
    std::inplace_merge(m_names.begin(), m_names.begin() + first, m_names.end(), nameBefore);
}

// The pointers lead into m_names, so they hold until the next clear(), add() or merge().
std::vector<const NameIndex::Name*> NameIndex::startingWith(const QString& prefix,
                                                            std::size_t limit) const
{
    // Every name that starts with the prefix sorts at or after it, and before the first name
    // after it that does not.
    const auto begin = std::partition_point(m_names.begin(), m_names.end(), [&](const Name& n) {
        ++m_touched;
        return n.shown < prefix;
    });
    // With the names a, ab, abc and b and the prefix ab, begin stands at ab and end at b. An empty
    // prefix runs from the first name to the last, up to the limit.
    const auto end = std::partition_point(begin, m_names.end(), [&](const Name& n) {
        ++m_touched;
        return n.shown.startsWith(prefix);
    });
    std::vector<const Name*> page;
    for (auto it = begin; it != end && page.size() < limit; ++it) {
        ++m_touched;
        page.push_back(&*it);
    }
    return page;
}

const NameIndex::Name* NameIndex::showing(const QString& text) const
{
    const auto found = std::partition_point(m_names.begin(), m_names.end(), [&](const Name& n) {
        ++m_touched;
        return n.shown < text;
    });
    // If several names show this text, this is the one whose bytes sort first.
    return found != m_names.end() && found->shown == text ? &*found : nullptr;
}

FolderModel::FolderModel(QObject* parent) : QAbstractTableModel(parent) {}

void FolderModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_staged.clear();
    m_stagedNames.clear();
    m_names.clear();
    endResetModel();
}

// A strict order: it must answer false for two equal rows, or std::sort and std::inplace_merge
// have undefined behaviour. Rows of equal size or time fall back to the name, which then ascends
// even in descending order.
bool FolderModel::before(const Row& a, const Row& b) const
{
    if (a.entry.folder != b.entry.folder)
        return a.entry.folder; // folders first, in either order
    const bool ascending = m_order == Qt::AscendingOrder;
    // The sizes differ here, so comparing with ascending turns the answer round: for sizes 5 and 9
    // in descending order, false == true gives false, and 9 goes first.
    if (m_column == Size && a.entry.size != b.entry.size)
        return ascending == (a.entry.size < b.entry.size);
    if (m_column == Modified && a.entry.modified != b.entry.modified)
        return ascending == (a.entry.modified < b.entry.modified);
    // Without this, !less below would put each of two equal names before the other in descending
    // order.
    if (a.entry.name == b.entry.name)
        return false;
    const bool less = FileNames::less(a.entry.name, b.entry.name);
    return m_column == Name && !ascending ? !less : less;
}

template <typename Reorder> void FolderModel::rearrange(Reorder reorder)
{
    // Announced before the persistent indexes are read, as a listener may create some in answer to
    // the signal.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList held = persistentIndexList();
    std::vector<int> serials;
    serials.reserve(held.size());
    for (const QModelIndex& index : held)
        serials.push_back(m_rows[index.row()].serial);
    reorder();
    if (!held.isEmpty()) {
        // Works because commitRows() numbers the rows 0, 1, 2 and so on without gaps. If the
        // serials now read 2, 0, 1 from the top, rowOf is 1, 2, 0, and an index held on serial 0
        // moves to row 1.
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

std::vector<FolderModel::Row> FolderModel::sortedRows(std::vector<pfiles::Entry> entries) const
{
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (pfiles::Entry& entry : entries) {
        QString shown = FileNames::display(entry.name);
        rows.push_back({std::move(entry), std::move(shown), 0});
    }
    std::sort(rows.begin(), rows.end(),
              [this](const Row& a, const Row& b) { return before(a, b); });
    return rows;
}

void FolderModel::stage(std::vector<pfiles::Entry> entries)
{
    if (entries.empty())
        return;
    std::vector<Row> rows = sortedRows(std::move(entries));
    std::vector<NameIndex::Name> names;
    names.reserve(rows.size());
    // Copied while rows still has its strings: they are moved into m_staged below.
    for (const Row& row : rows)
        names.push_back({row.shown, row.entry.name, row.entry.folder});
    NameIndex::sortNames(names);

    const auto first = static_cast<std::ptrdiff_t>(m_staged.size());
    m_staged.insert(m_staged.end(), std::make_move_iterator(rows.begin()),
                    std::make_move_iterator(rows.end()));
    std::inplace_merge(m_staged.begin(), m_staged.begin() + first, m_staged.end(),
                       [this](const Row& a, const Row& b) { return before(a, b); });
    const auto namesFirst = static_cast<std::ptrdiff_t>(m_stagedNames.size());
    m_stagedNames.insert(m_stagedNames.end(), std::make_move_iterator(names.begin()),
                         std::make_move_iterator(names.end()));
    std::inplace_merge(m_stagedNames.begin(), m_stagedNames.begin() + namesFirst,
                       m_stagedNames.end(), nameBefore);
}

void FolderModel::commit()
{
    // The names go first, so a listener of rowsInserted finds the new entries in names() already.
    m_names.merge(std::move(m_stagedNames));
    m_stagedNames.clear();
    std::vector<Row> rows = std::move(m_staged);
    m_staged.clear();
    commitRows(std::move(rows));
}

void FolderModel::commitRows(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    const auto first = static_cast<int>(m_rows.size());
    // Qt wants an inserted block to be contiguous, so the rows are appended and put in order
    // afterwards: 20 new rows after 100 are announced as 100 to 119.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (Row& row : rows) {
        row.serial = static_cast<int>(m_rows.size());
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
    const auto cmp = [this](const Row& a, const Row& b) { return before(a, b); };
    // When the first new row does not sort before the last old one, the two runs are in order as
    // they stand and no layout change is sent.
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
    const auto cmp = [this](const Row& a, const Row& b) { return before(a, b); };
    rearrange([&] { std::sort(m_rows.begin(), m_rows.end(), cmp); });
    std::sort(m_staged.begin(), m_staged.end(), cmp);
}

int FolderModel::rowNamed(const std::string& bytes) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].entry.name == bytes)
            return static_cast<int>(row);
    }
    return -1;
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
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
        // Only the Modified column gets this far; a negative time, like a negative size, shows as
        // an empty cell.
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
        // This constructor copies the bytes, so the variant outlives the row.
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
    // Context and text are the lookup key and must stay as Qt spells them; with no match
    // translate() returns the English text.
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

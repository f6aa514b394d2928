/*
 * Keeps its own row count, m_rows, beside the work list's Count(), so rowCount() reports what the
 * views were last told even while the list is changing. Removals and moves are announced from
 * m_rows before the list changes, and appends afterwards from the difference of the two counts.
 * data() reads the list through a reference, so the list must outlive the model.
 */
#include "ui/WorkListModel.h"

#include "platform/FileNames.h"
#include "platform/ListRowDelegate.h"

#include <QLocale>

WorkListModel::WorkListModel(const TWorkList& workList, Column column, QObject* parent)
    : QAbstractListModel(parent), m_workList(workList), m_column(column), m_rows(workList.Count())
{}

int WorkListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QString WorkListModel::shownText(std::string_view bytes)
{
    if (bytes.size() <= static_cast<std::size_t>(kShownBytes))
        return FileNames::display(bytes);
    return FileNames::displayCut(bytes.substr(0, kShownBytes)) + QChar(0x2026);
}

QVariant WorkListModel::data(const QModelIndex& index, int role) const
{
    // During a change the two counts can differ, so a row must lie within both before it indexes
    // the column.
    if (!index.isValid() || index.row() >= m_rows || index.row() >= m_workList.Count())
        return {};
    const auto& column = m_column == Column::Names ? m_workList.Names() : m_workList.Prefixes();
    const std::string& bytes = column[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return shownText(bytes);
    if (role == ListRowDelegate::kWholeTextRole && m_column == Column::Names) {
        // The entry's full path, for the tooltip of a row too long to show.
        const std::string& prefix = m_workList.Prefixes()[static_cast<std::size_t>(index.row())];
        // A 4000-byte prefix with a 200-byte name exceeds 4096, so the name alone is given.
        if (prefix.size() + bytes.size() > static_cast<std::size_t>(kShownBytes))
            return shownText(bytes);
        return FileNames::display(prefix + bytes);
    }
    if (role == Qt::ToolTipRole && bytes.size() > static_cast<std::size_t>(kShownBytes)) {
        const QLocale locale(QLocale::Japanese);
        return QStringLiteral(
                   "長すぎるため、先頭の %1 バイトだけを表示しています（全体は %2 バイト）。")
            .arg(locale.toString(kShownBytes),
                 locale.toString(static_cast<qulonglong>(bytes.size())));
    }
    return {};
}

void WorkListModel::appended()
{
    const int count = m_workList.Count();
    if (count <= m_rows)
        return;
    // The last row is inclusive: 3 known rows and 5 entries insert rows 3 to 4.
    beginInsertRows(QModelIndex(), m_rows, count - 1);
    m_rows = count;
    endInsertRows();
}

void WorkListModel::beginRemove(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
}

void WorkListModel::endRemove()
{
    // Set before endRemoveRows(), whose signal makes views ask for rowCount() again.
    m_rows = m_workList.Count();
    endRemoveRows();
}

void WorkListModel::beginRemoveAll()
{
    // An empty list would give the invalid range 0 to -1, so nothing is begun and endRemoveAll()
    // must skip its end.
    m_removing = m_rows > 0;
    if (m_removing)
        beginRemoveRows(QModelIndex(), 0, m_rows - 1);
}

void WorkListModel::endRemoveAll()
{
    m_rows = m_workList.Count();
    if (m_removing)
        endRemoveRows();
    m_removing = false;
}

bool WorkListModel::beginMove(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_rows || to >= m_rows)
        return false;
    // Qt counts the destination before the move: moving down goes before the row after `to`.
    return beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void WorkListModel::endMove()
{
    // A move leaves the count alone, so m_rows stays.
    endMoveRows();
}

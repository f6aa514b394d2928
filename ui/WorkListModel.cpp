#include "WorkListModel.h"

#include "FileName.h"

WorkListModel::WorkListModel(const TWorkList& workList, Column column, QObject* parent)
    : QAbstractListModel(parent), m_workList(workList), m_column(column)
{
}

int WorkListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_workList.Count();
}

QVariant WorkListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_workList.Count() || role != Qt::DisplayRole)
        return {};
    const auto& column = m_column == Column::Names ? m_workList.Names() : m_workList.Prefixes();
    return FileName::display(column[static_cast<std::size_t>(index.row())]);
}

void WorkListModel::reload()
{
    beginResetModel();
    endResetModel();
}

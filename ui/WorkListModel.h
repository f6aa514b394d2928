#pragma once

#include "TWorkList.h"

#include <QAbstractListModel>

// A list model over one column of a work list: its names (what the user sees) or its folder
// prefixes. Rows are read from the work list on demand; nothing is copied. Byte strings are
// decoded only for display.
class WorkListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Column
    {
        Names,
        Prefixes,
    };

    WorkListModel(const TWorkList& workList, Column column, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Call after the work list has changed.
    void reload();

private:
    const TWorkList& m_workList;
    Column m_column;
};

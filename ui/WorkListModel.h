#pragma once

#include "core/TWorkList.h"

#include <QAbstractListModel>

// A list model over one column of a work list: its names (what the user sees) or its folder
// prefixes. Rows are read from the work list on demand; nothing is copied. Byte strings are
// decoded only for display, and of a very long entry only its start: a row shows at most
// kShownBytes bytes of it, ends in "…" and says in its tooltip that it is cut (the entry's bytes
// stay whole). A name's row gives its entry's full path as its whole text
// (ListRowDelegate::kWholeTextRole), which the row's tooltip shows when the row is cut.
//
// The model tells its views exactly what changed: the window calls the begin function before it
// changes the work list and the matching end function after it, so views move, insert and remove
// only the rows concerned, selections and the current row follow the entries, and the view keeps
// its scroll position. Appends need no begin: appended() announces every entry the model has not
// shown yet.
class WorkListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int kShownBytes = 4096;

    enum class Column
    {
        Names,
        Prefixes,
    };

    WorkListModel(const TWorkList& workList, Column column, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Entries appended at the end since the last call become rows.
    void appended();
    // Around removing the entry at `row`.
    void beginRemove(int row);
    void endRemove();
    // Around removing every entry.
    void beginRemoveAll();
    void endRemoveAll();
    // Around moving the entry at `from` to `to` (one place up or down). Returns false, and the
    // model expects no end, when the move is no move.
    bool beginMove(int from, int to);
    void endMove();

    // The text shown for `bytes`: the start of it when it is longer than kShownBytes.
    static QString shownText(std::string_view bytes);

private:
    const TWorkList& m_workList;
    Column m_column;
    int m_rows = 0; // the rows the views know of
    bool m_removing = false;
};

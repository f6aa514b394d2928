#pragma once

#include "platform/PlatformFiles.h"

#include <QAbstractTableModel>

#include <string>
#include <vector>

// The entries of one folder as the file chooser shows them: name, size and modification time,
// folders before files, sorted by the column the user chose. Entries arrive in pieces (add()),
// each piece merged into the sorted rows, so a huge folder shows its first screen at once and
// stays sorted as the rest comes in; rows a view holds on to (the current row, the selection)
// keep pointing at the same entries through every merge and sort. A name is kept as its bytes;
// the text shown is only its decoding.
class FolderModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Name,
        Size,
        Modified,
        ColumnCount,
    };
    static constexpr int kBytesRole = Qt::UserRole;
    static constexpr int kFolderRole = Qt::UserRole + 1;

    explicit FolderModel(QObject* parent = nullptr);

    void clear();
    // Merges `entries` into the rows, in the current order.
    void add(std::vector<pfiles::Entry> entries);

    const std::string& bytesAt(int row) const { return m_rows[row].entry.name; }
    bool isFolderAt(int row) const { return m_rows[row].entry.folder; }
    // The first row whose shown text is `text`, or -1.
    int rowShowing(const QString& text) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    struct Row
    {
        pfiles::Entry entry;
        QString shown;
        int serial; // order of arrival: identifies the entry across merges and sorts
    };
    bool before(const Row& a, const Row& b) const;
    // Reorders the rows with `reorder` and moves the persistent indexes along.
    template <typename Reorder> void rearrange(Reorder reorder);

    std::vector<Row> m_rows;
    int m_column = Name;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};

#pragma once

#include "platform/PlatformFiles.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// The names of a folder sorted by the text shown for them, for completing a typed name: the names
// that start with a typed prefix are found by two binary searches and only as many of them as a
// page shows are read, so a key costs the logarithm of the folder's length and the page, never
// the length itself. touched() counts the names a search has looked at.
class NameIndex
{
public:
    struct Name
    {
        QString shown;
        std::string bytes;
        bool folder = false;
    };

    void clear();
    // Takes in `names`, sorted by shown() here.
    void add(std::vector<Name> names);
    // Takes in `names`, already in order (as sortedNames() leaves them).
    void merge(std::vector<Name> names);
    static void sortNames(std::vector<Name>& names);

    std::size_t size() const { return m_names.size(); }
    // At most `limit` names whose text starts with `prefix` (case counts), in order.
    std::vector<const Name*> startingWith(const QString& prefix, std::size_t limit) const;
    // The name whose text is exactly `text`, or nullptr.
    const Name* showing(const QString& text) const;

    std::size_t touched() const { return m_touched; }
    void resetTouched() const { m_touched = 0; }

private:
    std::vector<Name> m_names; // by shown text, then by bytes
    mutable std::size_t m_touched = 0;
};

// The entries of one folder as the file chooser shows them: name, size and modification time,
// folders before files, sorted by the column the user chose. Entries arrive in pieces: each is
// decoded and sorted as it is staged (stage()), and the staged run is merged into the sorted rows
// at once when committed (commit()), a merge that sorts nothing; so a huge folder shows its first
// screen at once and stays sorted as the rest comes in, and no step costs more than a piece and
// one merge. Rows a view holds on to (the current row, the selection) keep pointing at the same
// entries through every merge and sort. A name is kept as its bytes; the text shown is only its
// decoding. names() indexes the shown names for completion.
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
    // Decodes and sorts `entries` into the staged run, which the rows do not show yet: costs the
    // piece and the staged run, not the rows.
    void stage(std::vector<pfiles::Entry> entries);
    std::size_t staged() const { return m_staged.size(); }
    // Merges the staged run into the rows.
    void commit();
    // The shown names, for completion.
    const NameIndex& names() const { return m_names; }

    const std::string& bytesAt(int row) const { return m_rows[row].entry.name; }
    bool isFolderAt(int row) const { return m_rows[row].entry.folder; }
    // The row of the entry named `bytes`, or -1.
    int rowNamed(const std::string& bytes) const;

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
    // The rows `entries` make, decoded and in the current order.
    std::vector<Row> sortedRows(std::vector<pfiles::Entry> entries) const;
    void commitRows(std::vector<Row> rows);
    // Reorders the rows with `reorder` and moves the persistent indexes along.
    template <typename Reorder> void rearrange(Reorder reorder);

    std::vector<Row> m_rows;
    std::vector<Row> m_staged;
    std::vector<NameIndex::Name> m_stagedNames;
    NameIndex m_names;
    int m_column = Name;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};

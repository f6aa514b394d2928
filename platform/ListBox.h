#pragma once

#include <QListView>

// A list box: one column of rows, all of one height, drawn from the model on demand. Unlike
// QListView, which lays out every row again after each inserted or removed row, it keeps no
// state per row: inserting, removing or moving rows costs the rows on the screen, whatever the
// list's length, and the scroll position (counted in rows, as a list box scrolls) stays where
// the user left it. The row height is the item delegate's height for the first row.
class ListBox : public QListView
{
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void setModel(QAbstractItemModel* model) override;

    int rowHeight() const;
    // The first row on the screen.
    int topRow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    QSize viewportSizeHint() const override;
    void changeEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    int rows() const;
    // The rows changed: only the scroll bar needs to know.
    void updateScrollBar();
    // Rows that fit wholly on the screen (at least 1).
    int pageRows() const;
    QModelIndex rowIndex(int row) const;

    mutable int m_rowHeight = 0; // 0: not known yet
    mutable const QAbstractItemDelegate* m_rowHeightFrom = nullptr;
    QMetaObject::Connection m_removedConnection;
    bool m_removingRows = false;
};

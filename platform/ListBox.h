#pragma once

#include <QAbstractItemView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

// A list box: one column of rows of one height, drawn by the item delegate straight from the
// model, as many as the screen shows. The view keeps no state per row, so whatever the list's
// length a click, a key, an insert, a removal or a move costs the rows on the screen. The
// vertical scroll bar counts rows (its value is the top row, its page the rows that fit wholly),
// and the list stays where the user scrolled it while rows come and go elsewhere. Rows are laid
// out from the top row: row r's rectangle is (r - top) * height down the viewport, in the int
// range for any list a model can hold at the heights the delegates draw.
//
// The row height is the item delegate's height for the first row, asked again when the
// delegate, the font, the style or the first row changes. There is no horizontal scrolling: a
// row is as wide as the viewport and the delegate elides what does not fit.
class ListBox : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void setModel(QAbstractItemModel* model) override;
    void reset() override;
    void doItemsLayout() override;

    int rowHeight() const;
    // The first row on the screen.
    int topRow() const;
    // Rows that fit wholly on the screen (at least 1).
    int pageRows() const;
    // The rows of the model the view shows.
    int rows() const;

    // Takes files dropped from a file manager while `handler` is set: it gets the local files
    // of each drop (droppedFiles()); other drops are refused.
    using FileDropHandler = std::function<void(const std::vector<std::string>& paths)>;
    void setFileDropHandler(FileDropHandler handler);
    // The local files that `data` carries, as the system's bytes (percent-encoded bytes of a
    // URL stay the bytes they stand for, whatever their encoding), in order; anything else it
    // carries is left out.
    static std::vector<std::string> droppedFiles(const QMimeData* data);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QSize viewportSizeHint() const override;
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QModelIndex rowIndex(int row) const;
    // The row at viewport height `y`, which may lie above or below the screen.
    long long rowAtY(int y) const;
    // The rows changed: only the scroll bar needs to know.
    void updateScrollBar();
    void rowsRemoved();
    void rowsMoved(int start, int end, int destination);

    mutable int m_rowHeight = 0; // 0: not known yet
    mutable const QAbstractItemDelegate* m_rowHeightFrom = nullptr;
    std::vector<QMetaObject::Connection> m_connections; // to the model
    bool m_removingRows = false;
    std::optional<QRect> m_movedRows; // while rows move: the area of the screen they changed
    FileDropHandler m_fileDrops;
};

/*
 * Shows a flat list in which every row has the same height, so places are computed and no per-row
 * layout is kept. Two numbers carry this: topRow(), the scroll bar's value counted in rows, and
 * rowHeight(), measured on the first row and kept in m_rowHeight until something sets it to 0.
 * Painting, hit tests, selection and scrolling convert between rows and pixels with them.
 * setModel() connects to the model's signals, so that the scroll bar and the screen follow
 * removals, moves and layout changes. Dropped files go past the model to the handler given to
 * setFileDropHandler().
 */
#include "platform/ListBox.h"

#include "platform/ListRowDelegate.h"

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

ListBox::ListBox(QWidget* parent) : QAbstractItemView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerItem);
    setSelectionBehavior(SelectRows);
    setTextElideMode(Qt::ElideMiddle);
}

int ListBox::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex ListBox::rowIndex(int row) const
{
    return model() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

int ListBox::rowHeight() const
{
    if (itemDelegate() != m_rowHeightFrom) // a new delegate may draw rows of another height
        m_rowHeight = 0;
    if (m_rowHeight <= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex first = rowIndex(0);
        int height = 0;
        if (first.isValid())
            height = itemDelegateForIndex(first)->sizeHint(option, first).height();
        else if (itemDelegate())
            height = itemDelegate()->sizeHint(option, QModelIndex()).height();
        // Must end up above 0: rowAtY(), pageRows() and paintEvent() divide by it.
        if (height <= 0)
            height = fontMetrics().height() + 2;
        // Only a real row's height is kept; an empty list asks again once it has rows.
        if (!first.isValid())
            return height;
        m_rowHeight = height;
        m_rowHeightFrom = itemDelegate();
    }
    return m_rowHeight;
}

int ListBox::topRow() const
{
    return verticalScrollBar()->value();
}

int ListBox::pageRows() const
{
    // Counts whole rows: 105 pixels with rows of 20 give 5. At least 1, so the page keys still
    // move in a viewport lower than one row.
    return std::max(1, viewport()->height() / rowHeight());
}

// The result may be negative or beyond the last row; callers must check it.
long long ListBox::rowAtY(int y) const
{
    // With rows of 20 and top row 10, y = -1 gives -((1 + 19) / 20) = -1 and so row 9; plain
    // division would give 0 and row 10.
    const int h = rowHeight();
    // Rounded down, also above the screen.
    const int rowsDown = y >= 0 ? y / h : -((-static_cast<long long>(y) + h - 1) / h);
    return static_cast<long long>(topRow()) + rowsDown;
}

QRect ListBox::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    const int h = rowHeight();
    const long long y = static_cast<long long>(index.row() - topRow()) * h;
    // Row 200000000 at 20 pixels lies at 4000000000, beyond int. Half the range leaves room for
    // adding the height or uniting rectangles.
    const long long clamped = std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2);
    return {0, static_cast<int>(clamped), viewport()->width(), h};
}

void ListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // While rows go, the current row moves to a neighbour; the list stays where it is.
    if (m_removingRows || !index.isValid() || index.parent() != rootIndex())
        return;
    const int row = index.row();
    const int top = topRow();
    const int page = pageRows();
    int target = top;
    switch (hint) {
    case EnsureVisible:
        // With top 10 and a page of 5, rows 10 to 14 are in full view; row 15 gives 15 - 5 + 1 =
        // 11, the least scrolling that shows it whole.
        if (row < top)
            target = row;
        else if (row >= top + page)
            target = row - page + 1;
        break;
    case PositionAtTop:
        target = row;
        break;
    case PositionAtBottom:
        target = row - page + 1;
        break;
    case PositionAtCenter:
        target = row - page / 2;
        break;
    }
    // setValue() holds the target to the range from updateScrollBar(), so a target below 0 or past
    // the end needs no check here.
    verticalScrollBar()->setValue(target);
}

QModelIndex ListBox::indexAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const long long row = rowAtY(point.y());
    return row < rows() ? rowIndex(static_cast<int>(row)) : QModelIndex();
}

void ListBox::updateScrollBar()
{
    const int page = pageRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    // The largest value puts the last row at the foot of the page: 100 rows and a page of 5 give
    // 95, which shows rows 95 to 99.
    bar->setRange(0, std::max(0, rows() - page));
}

void ListBox::updateGeometries()
{
    updateScrollBar();
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

QSize ListBox::viewportSizeHint() const
{
    const long long height = static_cast<long long>(rows()) * rowHeight();
    // Cut down while still in 64 bits, as rows times height may not fit an int.
    return {viewport()->width(), static_cast<int>(std::min<long long>(height, 1 << 20))};
}

void ListBox::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    const int count = rows();
    const int h = rowHeight();
    const int top = topRow();
    // 105 pixels with rows of 20 give 6; dirty then has 7 places, 0 to 6, and the loops below run
    // up to and including page.
    const int page = viewport()->height() / h + 1; // the last row may show in part
    // The rows the dirty parts of the screen cross, each drawn once.
    std::vector<bool> dirty(static_cast<std::size_t>(page) + 1, false);
    for (const QRect& rect : event->region()) {
        // QRect::bottom() is the last pixel inside: a rectangle from 15 to 45 with rows of 20
        // marks rows 0 to 2.
        const int first = std::max(0, rect.top() / h);
        const int last = std::min(page, std::max(0, rect.bottom()) / h);
        for (int onScreen = first; onScreen <= last; ++onScreen)
            dirty[static_cast<std::size_t>(onScreen)] = true;
    }

    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const QModelIndex hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    const bool focus = hasFocus() || viewport()->hasFocus();
    const bool active = isActiveWindow();
    const QItemSelectionModel* selection = selectionModel();
    // With the focus and no current row, the top row (or, in an empty list, its place) carries
    // the focus mark: the keys start there.
    const bool markTop = focus && !current.isValid();
    if (markTop && count == 0 && dirty[0]) {
        option.palette.setCurrentColorGroup(active ? QPalette::Active : QPalette::Inactive);
        ListRowDelegate::paintFocusFrame(&painter, QRect(0, 0, viewport()->width(), h),
                                         option.palette, false);
    }
    for (int onScreen = 0; onScreen <= page; ++onScreen) {
        const long long row = static_cast<long long>(top) + onScreen;
        if (row >= count)
            break;
        if (!dirty[static_cast<std::size_t>(onScreen)])
            continue;
        const QModelIndex index = rowIndex(static_cast<int>(row));
        option.rect = QRect(0, onScreen * h, viewport()->width(), h);
        // One option serves all rows, so the last row's flags must go first, or a selected row
        // would mark the ones after it.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus |
                          QStyle::State_MouseOver | QStyle::State_Active | QStyle::State_Enabled);
        if (isEnabled() && (model()->flags(index) & Qt::ItemIsEnabled))
            option.state |= QStyle::State_Enabled;
        if (active)
            option.state |= QStyle::State_Active;
        if (selection && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && (index == current || (markTop && onScreen == 0)))
            option.state |= QStyle::State_HasFocus;
        if (index == hover)
            option.state |= QStyle::State_MouseOver;
        option.palette.setCurrentColorGroup(
            !isEnabled() ? QPalette::Disabled : (active ? QPalette::Active : QPalette::Inactive));
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ListBox::scrollContentsBy(int, int dy)
{
    // The rows still on the screen move; only the rows scrolled in are drawn.
    const int h = rowHeight();
    // dy is in rows. After a jump of a screen or more nothing can be reused, so the whole viewport
    // is redrawn; the 64-bit product keeps a long jump from overflowing the test.
    if (std::abs(static_cast<long long>(dy)) * h < viewport()->height())
        viewport()->scroll(0, dy * h);
    else
        viewport()->update();
}

QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current row, End goes to the last row and any other action to the first.
    if (!current.isValid())
        return rowIndex(action == MoveEnd ? count - 1 : 0);
    long long row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= pageRows();
        break;
    case MovePageDown:
        row += pageRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // PageUp from row 2 with a page of 5 gives -3, held to row 0.
    return rowIndex(static_cast<int>(std::clamp<long long>(row, 0, count - 1)));
}

int ListBox::horizontalOffset() const
{
    return 0;
}

int ListBox::verticalOffset() const
{
    const long long offset = static_cast<long long>(topRow()) * rowHeight();
    return static_cast<int>(std::min<long long>(offset, INT_MAX / 2));
}

bool ListBox::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void ListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    // The rectangle may come with its corners swapped; the row range below needs top above bottom.
    const QRect r = rect.normalized();
    const long long first = std::max(0LL, rowAtY(r.top()));
    const long long last = std::min<long long>(rows() - 1, rowAtY(r.bottom()));
    QItemSelection selection;
    // An empty list gives last = -1 and so an empty selection, still passed on below so that a
    // command that clears takes effect.
    if (first <= last)
        selection.select(rowIndex(static_cast<int>(first)), rowIndex(static_cast<int>(last)));
    selectionModel()->select(selection, command);
}

QRegion ListBox::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = topRow();
    // One row more than the whole ones, for a row cut off at the foot. Clipping to the screen
    // keeps the cost of a range to two rectangles, however long it is.
    const int bottom = top + pageRows();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > 0 || range.right() < 0)
            continue;
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += visualRect(rowIndex(first)).united(visualRect(rowIndex(last)));
    }
    return region;
}

void ListBox::focusOutEvent(QFocusEvent* event)
{
    // Only the focus mark goes: the current row's, or the top row's that stands in for it.
    // (The item view's own handler draws the whole screen again.)
    QAbstractScrollArea::focusOutEvent(event);
    const QModelIndex current = currentIndex();
    viewport()->update(current.isValid() ? visualRect(current)
                                         : QRect(0, 0, viewport()->width(), rowHeight()));
}

void ListBox::setFileDropHandler(FileDropHandler handler)
{
    // An empty handler turns dropping off again. The viewport needs the flag too, as it is the
    // widget under the pointer.
    m_fileDrops = std::move(handler);
    setAcceptDrops(static_cast<bool>(m_fileDrops));
    viewport()->setAcceptDrops(static_cast<bool>(m_fileDrops));
}

std::vector<std::string> ListBox::droppedFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // A file URL with another host names a file on another machine and is passed over, without
        // refusing the rest of the drop.
        if (!url.isLocalFile() ||
            (!url.host().isEmpty() && url.host() != QLatin1String("localhost")))
            continue;
#ifdef Q_OS_WIN
        const QByteArray path = QFile::encodeName(QDir::toNativeSeparators(url.toLocalFile()));
#else
        // The path's bytes, not its text: a name that is not UTF-8 comes percent-encoded.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
#endif
        if (!path.isEmpty())
            paths.push_back(path.toStdString());
    }
    return paths;
}

void ListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_fileDrops && !droppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_fileDrops && !droppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ListBox::dropEvent(QDropEvent* event)
{
    // Without a handler the list is empty, so m_fileDrops is not called while it holds nothing.
    const std::vector<std::string> paths =
        m_fileDrops ? droppedFiles(event->mimeData()) : std::vector<std::string>();
    if (paths.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_fileDrops(paths);
}

void ListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_rowHeight = 0;
    QAbstractItemView::changeEvent(event);
}

void ListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (start == 0 && end + 1 == rows())
        m_rowHeight = 0; // the first row is new
    QAbstractItemView::rowsInserted(parent, start, end);
    updateScrollBar();
    // Rows inserted above the screen's last row show there or push the rows on it down.
    if (start <= topRow() + pageRows())
        viewport()->update();
}

void ListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // Set before the base class call, which may move the current row and so reach scrollTo();
    // rowsRemoved() clears it.
    m_removingRows = true;
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (start == 0)
        m_rowHeight = 0;
}

void ListBox::rowsRemoved()
{
    m_removingRows = false;
    updateScrollBar();
    viewport()->update();
}

void ListBox::rowsMoved(int start, int end, int destination)
{
    // The rows from the first place to the last changed; rows off the screen need no drawing.
    const int first = std::min(start, destination);
    const int last = std::max(end, destination);
    const int top = topRow();
    const int shownFirst = std::max(first, top);
    const int shownLast = std::min(last, top + pageRows());
    // An empty rectangle is not the same as no value: doItemsLayout() then still takes the short
    // way and draws nothing.
    m_movedRows = shownFirst <= shownLast
                      ? visualRect(rowIndex(shownFirst)).united(visualRect(rowIndex(shownLast)))
                      : QRect();
    // Runs the pending doItemsLayout() inside this call, so m_movedRows must be set before it and
    // reset after it; left set, it would restrict later layouts to this rectangle.
    executeDelayedItemsLayout(); // at once, with the selection that follows the rows
    m_movedRows.reset();
}

void ListBox::doItemsLayout()
{
    if (!m_movedRows) {
        QAbstractItemView::doItemsLayout();
        return;
    }
    // The base class's layout would redraw the whole viewport; after a move the geometry and the
    // given rectangle are enough.
    updateGeometries();
    viewport()->update(*m_movedRows);
}

void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // A screen reader follows the current row.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

void ListBox::setModel(QAbstractItemModel* newModel)
{
    // The lambdas are bound to this view, so without this they would go on answering the old
    // model's signals.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    // The base class connects its own slots first, and Qt calls slots in the order of connection:
    // on a move or layout change its slot schedules a layout, and the lambdas below then find it
    // pending and run it.
    QAbstractItemView::setModel(newModel);
    m_rowHeight = 0;
    viewport()->update();
    if (newModel) {
        // The scroll bar follows once the rows are gone.
        m_connections = {
            connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] { rowsRemoved(); }),
            // Rows that moved are drawn again at once, with the selection that follows them,
            // not once more later.
            connect(newModel, &QAbstractItemModel::rowsMoved, this,
                    [this](const QModelIndex&, int start, int end, const QModelIndex&,
                           int destination) { rowsMoved(start, end, destination); }),
            connect(newModel, &QAbstractItemModel::layoutChanged, this,
                    [this] { executeDelayedItemsLayout(); }),
        };
    }
}

void ListBox::reset()
{
    // The height is measured on the first row, which the reset may have replaced.
    m_rowHeight = 0;
    QAbstractItemView::reset();
    viewport()->update();
}

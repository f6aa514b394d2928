#include "platform/ListBox.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

ListBox::ListBox(QWidget* parent) : QListView(parent)
{
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

int ListBox::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex ListBox::rowIndex(int row) const
{
    return model() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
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
    return std::max(1, viewport()->height() / rowHeight());
}

QRect ListBox::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    const int h = rowHeight();
    const long long y = static_cast<long long>(index.row() - topRow()) * h;
    if (y < -h ||
        y > viewport()->height() + h) // far off the screen: a rectangle that shows no part
        return QRect(0, y < 0 ? -2 * h : viewport()->height() + h, viewport()->width(), h);
    return QRect(0, static_cast<int>(y), viewport()->width(), h);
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
    verticalScrollBar()->setValue(target);
}

QModelIndex ListBox::indexAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const long long row = topRow() + point.y() / rowHeight();
    return row < rows() ? rowIndex(static_cast<int>(row)) : QModelIndex();
}

void ListBox::doItemsLayout()
{
    // Nothing to lay out per row: the scroll bar and the screen are all there is.
    QAbstractItemView::doItemsLayout();
}

void ListBox::updateScrollBar()
{
    const int page = pageRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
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
    return {viewport()->width(), static_cast<int>(std::min<long long>(height, 1 << 20))};
}

void ListBox::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int h = rowHeight();
    const int top = topRow();
    const int first = top + std::max(0, event->rect().top()) / h;
    const int last = std::min(rows() - 1, top + event->rect().bottom() / h);
    const QModelIndex current = currentIndex();
    const QModelIndex hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    const bool focus = hasFocus() || viewport()->hasFocus();
    const bool active = isActiveWindow();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = rowIndex(row);
        option.rect = QRect(0, (row - top) * h, viewport()->width(), h);
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus |
                          QStyle::State_MouseOver | QStyle::State_Active | QStyle::State_Enabled);
        if (isEnabled() && (model()->flags(index) & Qt::ItemIsEnabled))
            option.state |= QStyle::State_Enabled;
        if (active)
            option.state |= QStyle::State_Active;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        if (index == hover)
            option.state |= QStyle::State_MouseOver;
        option.palette.setCurrentColorGroup(
            !isEnabled() ? QPalette::Disabled : (active ? QPalette::Active : QPalette::Inactive));
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ListBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return rowIndex(action == MoveEnd ? count - 1 : 0);
    int row = current.row();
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
    default:
        break;
    }
    return rowIndex(std::clamp(row, 0, count - 1));
}

int ListBox::horizontalOffset() const
{
    return 0;
}

int ListBox::verticalOffset() const
{
    return topRow() * rowHeight();
}

bool ListBox::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void ListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect r = rect.normalized();
    const int count = rows();
    const int h = rowHeight();
    const int first = topRow() + std::max(0, r.top()) / h;
    const int last = std::min(count - 1, topRow() + std::max(0, r.bottom()) / h);
    QItemSelection selection;
    if (first <= last && r.bottom() >= 0)
        selection.select(rowIndex(first), rowIndex(last));
    selectionModel()->select(selection, command);
}

QRegion ListBox::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = topRow();
    const int bottom = top + pageRows();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += visualRect(rowIndex(first)).united(visualRect(rowIndex(last)));
    }
    return region;
}

void ListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_rowHeight = 0;
    QListView::changeEvent(event);
}

void ListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (start == 0 && end + 1 == rows())
        m_rowHeight = 0; // the first row is new
    // QListView's version would lay out every row; the view only needs its scroll bar again.
    QAbstractItemView::rowsInserted(parent, start, end);
    updateScrollBar();
    viewport()->update();
}

void ListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    m_removingRows = true;
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (start == 0)
        m_rowHeight = 0;
}

void ListBox::setModel(QAbstractItemModel* newModel)
{
    disconnect(m_removedConnection);
    QListView::setModel(newModel);
    if (newModel) {
        // The scroll bar follows once the rows are gone.
        m_removedConnection = connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] {
            m_removingRows = false;
            updateScrollBar();
            viewport()->update();
        });
    }
}

void ListBox::reset()
{
    m_rowHeight = 0;
    QListView::reset();
}

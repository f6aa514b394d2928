/*
 * Moves a row's contents right by its level and reports one height for the rows; both paint and
 * sizeHint take the offset from indentOf, so the width asked for matches the shift.
 */
#include "platform/ListRowDelegate.h"

namespace {

int indentOf(const QModelIndex& index)
{
    // A row without this role gives an invalid QVariant, whose toInt() is 0, so it stays at the
    // left edge; level 3 gives 24.
    return index.data(ListRowDelegate::kLevelRole).toInt() * ListRowDelegate::kIndentPerLevel;
}

} // namespace

ListRowDelegate::ListRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight)
{}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    QStyleOptionViewItem indented = option;
    indented.rect.setLeft(indented.rect.left() + indentOf(index));
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + indentOf(index), m_rowHeight};
}

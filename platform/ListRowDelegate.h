#pragma once

#include <QStyledItemDelegate>

// Draws the rows of the platform lists at one fixed height (the list boxes' item height) and
// indents a row by the level it holds in kLevelRole (the folder list's tree look).
class ListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kLevelRole = Qt::UserRole + 1;
    static constexpr int kIndentPerLevel = 8;

    explicit ListRowDelegate(int rowHeight, QObject* parent = nullptr);

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height) { m_rowHeight = height; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_rowHeight;
};

#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

// Draws the rows of the platform lists at one fixed height (the list boxes' item height) and
// indents a row by the level it holds in kLevelRole (the folder list's tree look).
//
// Rows stay readable whatever their length and whoever uses them:
// - a row too long for the list is cut in the middle so that its last piece, the file name,
//   stays whole ("/home/aoi/ミュ…/01 はじまりの歌.mp3"), and its tooltip then shows the whole
//   text (kWholeTextRole where the model gives one, else the row's text), followed by the
//   model's own tooltip text, if any; an uncut row has no tooltip of its own;
// - selected rows are drawn in colours of at least 4.5:1 contrast (the palette's highlight is
//   darkened or lightened as far as needed);
// - the row that has the keyboard focus carries a frame along its edge in the list's text
//   colour, at least 3:1 against the row and the list (inside the edge in the selection's text
//   colour, on a selection too dark for the other), whether the focus came by key or by mouse.
class ListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kLevelRole = Qt::UserRole + 1;
    // The whole text a row stands for, where it is more than the row shows (a full path).
    static constexpr int kWholeTextRole = Qt::UserRole + 2;
    static constexpr int kIndentPerLevel = 8;
    static constexpr double kTextContrast = 4.5;
    static constexpr double kFocusContrast = 3;

    explicit ListRowDelegate(int rowHeight, QObject* parent = nullptr);

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height) { m_rowHeight = height; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // What the row for `index` shows when drawn in `option` (its rectangle and font): its text,
    // cut to fit.
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The row's tooltip: empty when the row shows its whole text and the model has no tooltip.
    QString toolTip(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // `text` cut to `width` pixels: in the middle, keeping the last piece after a '/' or '\'
    // whole where it fits beside "…", else keeping both ends.
    static QString elidePath(const QString& text, const QFontMetrics& metrics, int width);
    // The WCAG contrast ratio of two colours, 1 to 21.
    static double contrast(const QColor& a, const QColor& b);
    // `palette` with highlight colours of at least kTextContrast in every group.
    static QPalette readable(QPalette palette);
    // The keyboard focus frame for a row at `rect`.
    static void paintFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette,
                                bool selected);

private:
    // The option as the style draws the row: indented, its text cut to fit, colours readable.
    QStyleOptionViewItem rowOption(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const;

    int m_rowHeight;
};

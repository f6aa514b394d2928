/*
 * Draws list rows at a fixed height, indented by level, and shows a tooltip where a row's text had
 * to be cut. rowOption() is the shared step: it indents and clips the rectangle, takes in the
 * model's data, corrects the highlight colours and shortens the text. paint() draws that option
 * and toolTip() reads its text through shownText(), so the tooltip judges the same text that is
 * painted for the same option.
 */
#include "platform/ListRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// A model that gives no level yields 0 and so no indent; level 3 gives 3 * 8 = 24 pixels.
int indentOf(const QModelIndex& index)
{
    return index.data(ListRowDelegate::kLevelRole).toInt() * ListRowDelegate::kIndentPerLevel;
}

// Relative luminance as WCAG uses it, from 0 for black to 1 for white. The channels are made
// linear before weighting, because sRGB values do not grow in proportion to light; the weights add
// up to 1.
double luminance(const QColor& color)
{
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Moves each channel the fraction `t` of the way: red 0.8 towards black at 0.25 gives 0.8 + (0 -
// 0.8) * 0.25 = 0.6. `t` must lie within 0 to 1 to keep the channels in range.
QColor mixed(const QColor& from, const QColor& to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A tooltip shows the whole text as it is, on one line unless wider than the screen. Text that
// Qt would take for markup (a name such as "<b>.mp3") goes as markup that shows it as it is.
QString toolTipText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping has to come before the line breaks go in, or the break tags would be escaped too
    // and show as text.
    QString markup = text.toHtmlEscaped();
    markup.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre'>") + markup + QStringLiteral("</p>");
}

} // namespace

ListRowDelegate::ListRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight)
{}

double ListRowDelegate::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 terms keep the divisor above zero. White and black give 1.05 / 0.05 = 21, two equal
    // colours give 1, and the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette ListRowDelegate::readable(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        const QColor highlight = palette.color(group, QPalette::Highlight);
        if (contrast(text, highlight) >= kTextContrast)
            continue;
        // Away from the text's own lightness, in small steps, as far as needed.
        const QColor away = luminance(text) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
        for (int step = 1; step <= 20; ++step) {
            // Each candidate is mixed from the original highlight, 5% further at a time, so the
            // first one that passes stays close to the palette's colour.
            const QColor candidate = mixed(highlight, away, step / 20.0);
            if (contrast(text, candidate) >= kTextContrast || step == 20) {
                palette.setColor(group, QPalette::Highlight, candidate);
                break;
            }
        }
    }
    return palette;
}

void ListRowDelegate::paintFocusFrame(QPainter* painter, const QRect& rect, const QPalette& palette,
                                      bool selected)
{
    // The text colour, along the row's edge: it stands out from the row and from the list around
    // it. On a selection too dark for it, the selection's text colour, inside the row's edge.
    QColor pen = palette.color(QPalette::Text);
    // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // so a row of 100 x 20 needs a frame of 99 x 19 to stay inside.
    QRect frame = rect.adjusted(0, 0, -1, -1);
    if (selected && contrast(pen, palette.color(QPalette::Highlight)) < kFocusContrast) {
        pen = palette.color(QPalette::HighlightedText);
        frame = rect.adjusted(1, 1, -2, -2);
    }
    painter->save();
    painter->setPen(QPen(pen, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
    painter->restore();
}

QString ListRowDelegate::elidePath(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QChar ellipsis(0x2026);
    const qsizetype separator =
        std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    // A separator at position 0 has no folders in front of it to cut, so such text is elided in
    // the middle.
    if (separator > 0) {
        const QString tail = text.mid(separator); // the separator and the name
        const int tailWidth = metrics.horizontalAdvance(tail);
        // There must be room for the ellipsis beside the tail. With a width of 100, a tail of 60
        // and an ellipsis of 10, 70 fits, and the folders are cut at their end to the remaining 40
        // pixels.
        if (tailWidth + metrics.horizontalAdvance(ellipsis) <= width) {
            const QString head =
                metrics.elidedText(text.left(separator), Qt::ElideRight, width - tailWidth);
            return (head.isEmpty() ? QString(ellipsis) : head) + tail;
        }
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QStyleOptionViewItem ListRowDelegate::rowOption(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    row.rect.setLeft(row.rect.left() + indentOf(index));
    // A list view's row is as wide as its longest; what lies past the screen's edge is cut.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(row.widget)) {
        const int right = view->viewport()->width() - 1;
        // A deep indent can put the left edge past the viewport. The right edge then stops at the
        // left one, leaving a width of one pixel instead of a negative one.
        if (row.rect.right() > right)
            row.rect.setRight(std::max(right, row.rect.left()));
    }
    // This fills in the model's text, font and colours, so the palette correction and the
    // measuring below have to come after it.
    initStyleOption(&row, index);
    row.palette = readable(row.palette);
    if (row.features & QStyleOptionViewItem::HasDisplay) {
        const QStyle* style = row.widget ? row.widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &row, row.widget);
        // Qt's common style leaves this margin on both sides of an item's text. If it were not
        // taken off the width, the style could find the text too wide and elide it again.
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, row.widget) + 1;
        row.text = elidePath(row.text, QFontMetrics(row.font), textRect.width() - 2 * margin);
    }
    return row;
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    QStyleOptionViewItem row = rowOption(option, index);
    const bool focus = row.state & QStyle::State_HasFocus;
    row.state &= ~QStyle::State_HasFocus; // the style's own frame is faint, or only for keys
    const QStyle* style = row.widget ? row.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
    if (focus)
        paintFocusFrame(painter, row.rect, row.palette, row.state & QStyle::State_Selected);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the natural width is used; the fixed height keeps the rows equal whatever their font or
    // icon.
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + indentOf(index), m_rowHeight};
}

QString ListRowDelegate::shownText(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    return rowOption(option, index).text;
}

QString ListRowDelegate::toolTip(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString note = index.data(Qt::ToolTipRole).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (shownText(option, index) == text)
        return note;
    QString whole = index.data(kWholeTextRole).toString();
    if (whole.isEmpty())
        whole = text;
    return note.isEmpty() ? whole : whole + QLatin1Char('\n') + note;
}

bool ListRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = toolTip(option, index);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Given the row's rectangle, Qt hides the tip once the mouse leaves that row.
    QToolTip::showText(event->globalPos(), toolTipText(tip), view->viewport(),
                       view->visualRect(index));
    return true;
}

/*
 * Names each tool button for screen readers by watching its tool tip, through an event filter put
 * on every child as it is added, and draws the strip's edge.
 */
#include "platform/ToolBar.h"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QToolButton>

ToolBar::ToolBar(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// A child may arrive before its constructor has finished, so its type is tested later, in
// eventFilter.
void ToolBar::childEvent(QChildEvent* event)
{
    // Watched from the start, so that setting a button's hint names it too.
    if (event->added())
        event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

bool ToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTipChange) {
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            button->setAccessibleName(button->toolTip());
            button->setAccessibleDescription(button->toolTip());
        }
    }
    // The tool tip event is passed on, not consumed.
    return QWidget::eventFilter(watched, event);
}

void ToolBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

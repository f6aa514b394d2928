/*
 * Paints a caption strip along a window's top edge, fits its width to the window through an event
 * filter, and moves the window when dragged. A left press first offers the move to the window
 * system; if that declines, m_grab and m_dragging carry the drag from press through move to
 * release.
 */
#include "platform/DialogCaption.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <qdrawutil.h>

DialogCaption::DialogCaption(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("caption"));
    // Leaves the border free on both sides: a window 400 pixels wide gets a strip 394 wide.
    setGeometry(kBorder, kBorder, window->width() - 2 * kBorder, kHeight);
    // Qt then skips erasing the background, so paintEvent must cover the whole rectangle, as its
    // gradient does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window's own title names it for a screen reader; the strip adds nothing.
    setAccessibleName(window->windowTitle());
    window->installEventFilter(this);
}

bool DialogCaption::eventFilter(QObject* watched, QEvent* event)
{
    // Matches only if the widget given to the constructor is itself the top-level window.
    if (watched == window() && event->type() == QEvent::Resize)
        setGeometry(kBorder, kBorder, window()->width() - 2 * kBorder, kHeight);
    return QWidget::eventFilter(watched, event);
}

Qt::WindowFlags DialogCaption::windowFlags()
{
    return Qt::Dialog | Qt::FramelessWindowHint;
}

void DialogCaption::paintBorder(QWidget* window)
{
    QPainter painter(window);
    qDrawWinPanel(&painter, window->rect(), window->palette(), false);
}

bool DialogCaption::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowTitleChange:
        // The colours are picked from isActiveWindow() at paint time, so a change of activation
        // needs a repaint.
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void DialogCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    QLinearGradient fill(rect().topLeft(), rect().topRight());
    fill.setColorAt(0, active ? QColor(0x00, 0x00, 0x80) : QColor(0x80, 0x80, 0x80));
    fill.setColorAt(1, active ? QColor(0x10, 0x84, 0xD0) : QColor(0xC0, 0xC0, 0xC0));
    painter.fillRect(rect(), fill);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(active ? Qt::white : QColor(0xD4, 0xD0, 0xC8));
    painter.drawText(rect().adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     window()->windowTitle());
}

void DialogCaption::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The window manager moves the window where it can; elsewhere the strip moves it itself.
    if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove())
        return;
    m_dragging = true;
    // Pressing at (500, 300) with the frame at (480, 290) keeps (20, 10); moving to (510, 305)
    // then puts the frame at (490, 295).
    m_grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void DialogCaption::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        window()->move(event->globalPosition().toPoint() - m_grab);
}

void DialogCaption::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

#include "platform/ToolBar.h"

#include <QEvent>
#include <QPainter>
#include <QToolButton>

ToolBar::ToolBar(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

QToolButton* ToolBar::addButton(const QString& objectName, const QIcon& icon, const QString& hint)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(hint);
    // A screen reader names a picture-only button by its hint, which may change later.
    button->setAccessibleName(hint);
    button->setAccessibleDescription(hint);
    button->installEventFilter(this);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setGeometry(m_nextLeft, 2, kButtonSize.width(), kButtonSize.height());
    m_nextLeft += kButtonSize.width();
    return button;
}

bool ToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTipChange) {
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            button->setAccessibleName(button->toolTip());
            button->setAccessibleDescription(button->toolTip());
        }
    }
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

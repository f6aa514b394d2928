/*
 * Keeps a whole number within a range and mirrors it in an edit box that the user may also type
 * into. Reading or stepping first pulls a valid text in through takeText; setting or stepping then
 * writes the number back through showPosition. Clicks and the box's Up and Down keys both end in
 * stepBy.
 */
#include "platform/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOption>

UpDown::UpDown(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void UpDown::setAssociate(QLineEdit* edit)
{
    // Without this the previous edit box would go on stepping the position with its arrow keys.
    if (m_edit)
        m_edit->removeEventFilter(this);
    m_edit = edit;
    if (m_edit) {
        m_edit->installEventFilter(this);
        showPosition();
    }
}

void UpDown::setRange(int min, int max)
{
    m_min = min;
    // std::clamp needs ordered bounds, so a reversed range shrinks to its minimum: setRange(5, 3)
    // gives [5, 5].
    m_max = std::max(min, max);
    m_position = std::clamp(m_position, m_min, m_max);
}

void UpDown::takeText()
{
    if (!m_edit)
        return;
    bool ok = false;
    const QString text = m_edit->text();
    // Whole decimal numbers only: no sign, no blanks, no other digits than 0-9.
    bool plain = !text.isEmpty();
    for (const QChar c : text)
        plain = plain && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // toInt also fails on digits too large for an int, and the old position then stays. "007" is
    // taken as 7.
    const int value = plain ? text.toInt(&ok) : 0;
    if (ok && value >= m_min && value <= m_max)
        m_position = value;
}

void UpDown::showPosition()
{
    if (m_edit)
        m_edit->setText(QString::number(m_position));
}

int UpDown::Position()
{
    takeText();
    return m_position;
}

void UpDown::setPosition(int position)
{
    m_position = std::clamp(position, m_min, m_max);
    showPosition();
}

void UpDown::stepBy(int steps)
{
    // Typed text counts first: at position 5 with "12" in the box a step up gives 13, with "abc"
    // it gives 6.
    takeText();
    m_position = std::clamp(m_position + steps, m_min, m_max);
    showPosition();
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            stepBy(key->key() == Qt::Key_Up ? 1 : -1);
            // Consumed, so that the edit box does not handle the key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int half = height() / 2;
    // The lower half takes the odd pixel: a height of 21 splits into 10 and 11.
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        button.state |=
            (m_pressed == (i == 0 ? 1 : -1)) ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(2, 1, -2, -1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
}

void UpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = event->position().y() < height() / 2 ? 1 : -1;
    update();
}

void UpDown::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressed == 0)
        return;
    // The half that was pressed decides the direction, even if the button is released over the
    // other one; releasing outside the widget cancels the step.
    const int step = m_pressed;
    m_pressed = 0;
    update();
    if (rect().contains(event->position().toPoint()))
        stepBy(step);
}

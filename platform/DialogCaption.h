#pragma once

#include <QWidget>

// The title bar of a dialog frame drawn by the program itself: the window's caption on the
// active-title colour, and nothing else, no buttons and no system menu. Dragging it moves the
// window. Window managers differ in which buttons they draw for a dialog and several ignore the
// hints that ask for none, so a dialog that must offer no way out but its own buttons asks the
// window manager for no decoration at all and shows this strip inside a raised border instead.
// A screen reader finds it as a label showing the title.
class DialogCaption : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 18;
    // The raised border drawn around the whole window.
    static constexpr int kBorder = 3;

    explicit DialogCaption(QWidget* window);

    // The window flags of such a dialog: a dialog window without any decoration of the window
    // manager's.
    static Qt::WindowFlags windowFlags();
    // Draws the raised border; the dialog calls it from its paintEvent.
    static void paintBorder(QWidget* window);

protected:
    // Follows the window's width.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPoint m_grab;
    bool m_dragging = false;
};

#pragma once

#include <QWidget>

class QLineEdit;

// A pair of vertical arrows that steps a whole-number position within [min, max], shown in an
// associated edit box. The edit box accepts any text: when the position is read or stepped, a
// text that is a whole decimal number within the range first becomes the position; any other
// text is passed over and stays shown until the next step replaces it. No wrap-around. The Up
// and Down keys in the edit box step as the arrows do. The arrows take no focus.
class UpDown : public QWidget
{
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    void setAssociate(QLineEdit* edit);
    void setRange(int min, int max);
    int min() const { return m_min; }
    int max() const { return m_max; }
    // Reads the position, taking over a valid text of the edit box first.
    int Position();
    // The position as last taken or set, without reading the edit box.
    int shownPosition() const { return m_position; }
    void setPosition(int position);
    void stepBy(int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takeText();
    void showPosition();

    QLineEdit* m_edit = nullptr;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_pressed = 0; // +1 upper arrow held, -1 lower arrow held
};

#pragma once

#include <QWidget>

class QToolButton;

// A tool bar strip with an etched edge line along its top. Buttons stand side by side from the
// left at top 2, in raised style, with their picture and no caption, and never take the focus.
class ToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit ToolBar(QWidget* parent = nullptr);

    QToolButton* addButton(const QString& objectName, const QIcon& icon, const QString& hint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr QSize kButtonSize{23, 22};
    int m_nextLeft = 0;
};

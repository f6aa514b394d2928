#pragma once

#include <QWidget>

// A tool bar strip with an etched edge line along its top. Its buttons are the tool buttons the
// form places on it (side by side from the left at top 2, raised, picture only, no focus); each
// is named for a screen reader by its hint, which may change later.
class ToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit ToolBar(QWidget* parent = nullptr);

protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include "ui_Unit2.h"

#include <QDialog>

// The album settings dialog. It also holds the program's output mode (0 playlist, 1 album):
// it is created once, hidden, and only shown and hidden afterwards, so the mode and the values
// in its controls last for the whole run. Its only way out is "OK"; Esc does nothing, and a
// close by the window system ends the showing with 2 and leaves the mode as it was.
//
// Its controls, their places, texts and tab order are the form ui/Unit2.ui, set up on the client
// area; each control is a member under its own name (also its object name).
class TCustom : public QDialog, public Ui::TCustom
{
    Q_OBJECT
public:
    explicit TCustom(QWidget* owner = nullptr);

    void B_OKClick(QObject* Sender);

    int GetMode() const { return FMode; }
    void SetMode(int mode) { FMode = mode; }
    void GetPageSize(int& rows, int& columns);
    bool IsOriginalSize() const;
    // Shows the dialog modally and returns its result: 1 after "OK", 2 when the window system
    // closed it.
    int ShowModal();

    void reject() override;

    // The area inside the frame that holds the controls, 209 by 152 pixels.
    QWidget* clientArea() const { return m_client; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int FMode = 0;
    QWidget* m_client = nullptr;
};

extern TCustom* Custom;

#pragma once

#include <QDialog>

class EditComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UpDown;

// The album settings dialog. It also holds the program's output mode (0 playlist, 1 album):
// it is created once, hidden, and only shown and hidden afterwards, so the mode and the values
// in its controls last for the whole run. Its only way out is "OK"; Esc does nothing, and a
// close by the window system ends the showing with 2 and leaves the mode as it was.
class TCustom : public QDialog
{
    Q_OBJECT
public:
    explicit TCustom(QWidget* owner = nullptr);

    QPushButton* B_OK = nullptr;
    QGroupBox* GB_Page = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label5 = nullptr;
    UpDown* UD_Num = nullptr;
    QLineEdit* E_Num = nullptr;
    EditComboBox* CB_Size = nullptr;
    QLineEdit* E_Num2 = nullptr;
    UpDown* UD_Num2 = nullptr;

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

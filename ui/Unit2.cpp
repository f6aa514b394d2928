#include "ui/Unit2.h"

#include "platform/Application.h"
#include "platform/DialogCaption.h"
#include "platform/EditComboBox.h"
#include "platform/SystemUi.h"
#include "platform/UpDown.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

TCustom* Custom = nullptr;

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kClientWidth = 209;
constexpr int kClientHeight = 152;

// Where the window system itself draws a dialog frame whose title bar has no buttons and no
// system menu (Windows does), the dialog uses it; elsewhere it draws its own (see DialogCaption).
#ifdef Q_OS_WIN
constexpr bool kOwnFrame = false;
#else
constexpr bool kOwnFrame = true;
#endif

} // namespace

TCustom::TCustom(QWidget* owner)
    : QDialog(owner, kOwnFrame ? DialogCaption::windowFlags()
                               : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Custom"));
    setWindowTitle(QStringLiteral("アルバム設定"));
    setFont(Application::windowFont());
    setModal(true);

    const int border = kOwnFrame ? DialogCaption::kBorder : 0;
    const int captionHeight = kOwnFrame ? DialogCaption::kHeight : 0;
    setFixedSize(kClientWidth + 2 * border, kClientHeight + captionHeight + 2 * border);
    if (kOwnFrame)
        new DialogCaption(this);
    // The controls stand in a client area, inside the frame where the dialog draws its own.
    m_client = new QWidget(this);
    setupUi(m_client);
    m_client->move(border, border + captionHeight);
    move(295, 203);

    UD_Num->setRange(1, 5);
    UD_Num->setAssociate(E_Num);
    UD_Num->setPosition(1);
    UD_Num2->setRange(1, 3);
    UD_Num2->setAssociate(E_Num2);
    UD_Num2->setPosition(1);
    CB_Size->setItemIndex(0);
    B_OK->setFocus();

    connect(B_OK, &QPushButton::clicked, this,
            [this] { Application::guarded([this] { B_OKClick(this); }); });
}

void TCustom::B_OKClick(QObject*)
{
    FMode = 1;
    done(kOk);
}

void TCustom::GetPageSize(int& rows, int& columns)
{
    rows = UD_Num->Position();
    columns = UD_Num2->Position();
}

bool TCustom::IsOriginalSize() const
{
    return CB_Size->ItemIndex() != 0;
}

int TCustom::ShowModal()
{
    setResult(0);
    return SystemUi::showModal(this);
}

void TCustom::reject()
{
    // Only the window system's close request gets here; Esc is kept away in keyPressEvent.
    done(kCancel);
}

void TCustom::paintEvent(QPaintEvent* event)
{
    if (kOwnFrame)
        DialogCaption::paintBorder(this);
    QDialog::paintEvent(event);
}

void TCustom::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focusWidget() == B_OK)
            B_OK->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

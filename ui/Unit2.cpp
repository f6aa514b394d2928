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

template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TCustom::TCustom(QWidget* owner)
    : QDialog(owner, kOwnFrame ? DialogCaption::windowFlags()
                               : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Custom"));
    setWindowTitle(QStringLiteral("アルバム設定"));
    setFont(Application::windowFont());
    setModal(true);

    QWidget* client = this;
    if (kOwnFrame) {
        const int border = DialogCaption::kBorder;
        setFixedSize(kClientWidth + 2 * border,
                     kClientHeight + DialogCaption::kHeight + 2 * border);
        new DialogCaption(this);
        client = new QWidget(this);
        client->setObjectName(QStringLiteral("client"));
        client->setGeometry(border, border + DialogCaption::kHeight, kClientWidth, kClientHeight);
    } else {
        setFixedSize(kClientWidth, kClientHeight);
    }
    move(295, 203);
    m_client = client;

    B_OK = place(new QPushButton(QStringLiteral("OK"), client), "B_OK", 126, 120, 75, 25);
    // Neither default nor cancel: Enter accepts only while the button has the focus.
    B_OK->setAutoDefault(false);
    B_OK->setDefault(false);
    GB_Page = place(new QGroupBox(QStringLiteral("1ページのサイズは？"), client), "GB_Page", 16, 8,
                    185, 105);
    // A classic group frame: the line runs through the middle of the title.
    GB_Page->setStyleSheet(QStringLiteral(
        "QGroupBox#GB_Page { border: 1px solid palette(mid); border-radius: 0px; margin-top: 6px; }"
        "QGroupBox#GB_Page::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; padding: 0px 1px; }"));
    Label1 =
        place(new QLabel(QStringLiteral("1ページの表示方法"), GB_Page), "Label1", 19, 19, 100, 12);
    E_Num = place(new QLineEdit(QStringLiteral("1"), GB_Page), "E_Num", 35, 31, 25, 20);
    UD_Num = place(new UpDown(GB_Page), "UD_Num", 60, 31, 15, 20);
    Label5 = place(new QLabel(QStringLiteral("行"), GB_Page), "Label5", 83, 35, 12, 12);
    E_Num2 = place(new QLineEdit(QStringLiteral("1"), GB_Page), "E_Num2", 99, 32, 25, 20);
    UD_Num2 = place(new UpDown(GB_Page), "UD_Num2", 124, 32, 15, 20);
    Label2 = place(new QLabel(QStringLiteral("列"), GB_Page), "Label2", 147, 35, 12, 12);
    Label3 = place(new QLabel(QStringLiteral("表示サイズ"), GB_Page), "Label3", 19, 56, 58, 12);
    CB_Size = place(new EditComboBox(GB_Page), "CB_Size", 35, 72, 121, 20);

    UD_Num->setRange(1, 5);
    UD_Num->setAssociate(E_Num);
    UD_Num->setPosition(1);
    UD_Num2->setRange(1, 3);
    UD_Num2->setAssociate(E_Num2);
    UD_Num2->setPosition(1);
    CB_Size->addItems({QStringLiteral("320 * 240 pixel"), QStringLiteral("元々の画像のサイズ")});
    CB_Size->setItemIndex(0);

    // For screen readers: the two number boxes would otherwise both be named after the group.
    E_Num->setAccessibleName(QStringLiteral("1ページの行数"));
    UD_Num->setAccessibleName(QStringLiteral("1ページの行数の増減"));
    E_Num2->setAccessibleName(QStringLiteral("1ページの列数"));
    UD_Num2->setAccessibleName(QStringLiteral("1ページの列数の増減"));
    CB_Size->setAccessibleName(Label3->text());

    setTabOrder(B_OK, E_Num);
    setTabOrder(E_Num, CB_Size);
    setTabOrder(CB_Size, E_Num2);
    setTabOrder(E_Num2, B_OK);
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

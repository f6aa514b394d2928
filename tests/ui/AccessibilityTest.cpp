// What a screen reader and the mouse pointer find: every control of both windows named in
// Japanese, tooltips on the tool buttons only, work-list rows 12 pixels high.
#include "tests/ui/WindowFixture.h"

#include "platform/UpDown.h"

#include <QAccessible>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>

#include <map>

namespace {

using namespace windowtest;

// A control: anything the user can press, type into or move the focus to. A combo box's edit
// field and popup go by the combo box's own name.
bool isControl(const QWidget* widget)
{
    if (!widget->isVisible())
        return false;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox*>(up))
            return false;
    }
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const UpDown*>(widget) ||
           widget->focusPolicy() != Qt::NoFocus;
}

QString spokenName(QWidget* widget)
{
    // Qt speaks a combo box's text as its name on Linux and gives its name through the label
    // relation; the name set for it is what the other platforms speak.
    if (qobject_cast<QComboBox*>(widget))
        return widget->accessibleName();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

bool hasJapanese(const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x3040 && ch.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

class Accessibility : public WindowTest
{
protected:
    void populate() override
    {
        file("a.mp3");
        file("b.mp3");
    }

    // Every control of `window`, with the name a screen reader speaks for it.
    static std::map<QString, QString> controlNames(QWidget* window)
    {
        std::map<QString, QString> names;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!isControl(widget))
                continue;
            EXPECT_FALSE(widget->objectName().isEmpty())
                << "a control without an object name in " << window->objectName().toStdString();
            names[widget->objectName()] = spokenName(widget);
        }
        return names;
    }
};

TEST_F(Accessibility, EveryControlOfBothWindowsHasAJapaneseName)
{
    showActive();
    custom->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(custom));
    for (QWidget* window : {static_cast<QWidget*>(form), static_cast<QWidget*>(custom)}) {
        const std::map<QString, QString> names = controlNames(window);
        EXPECT_GE(names.size(), window == form ? 14u : 6u) << "too few controls found";
        for (const auto& [control, name] : names) {
            SCOPED_TRACE(control.toStdString());
            EXPECT_FALSE(name.isEmpty()) << "no name";
            if (control != QLatin1String("B_OK")) {
                EXPECT_TRUE(hasJapanese(name)) << name.toStdString();
            }
        }
    }
    // The two number boxes of the album settings are told apart.
    const QString rows = spokenName(custom->E_Num);
    const QString columns = spokenName(custom->E_Num2);
    EXPECT_NE(rows, columns);
    EXPECT_TRUE(rows.contains(QStringLiteral("行"))) << rows.toStdString();
    EXPECT_TRUE(columns.contains(QStringLiteral("列"))) << columns.toStdString();
    custom->hide();
}

TEST_F(Accessibility, ToolButtonsAreNamedAndDescribedByTheirTooltipsAsTheyChange)
{
    const char* buttons[] = {"TButton_Open", "TB_Save", "TButton_About", "TButton_HP"};
    for (const char* name : buttons) {
        auto* button = child<QToolButton>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(spokenName(button), button->toolTip()) << name;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        EXPECT_EQ(face->text(QAccessible::Description), button->toolTip()) << name;
    }
    pushOk();
    form->MI_AlbumClick(form);
    EXPECT_EQ(spokenName(form->TB_Save), QStringLiteral("アルバムを保存する"));
    form->MI_SListClick(form);
    EXPECT_EQ(spokenName(form->TB_Save), QStringLiteral("演奏リストを保存する"));
}

// A tooltip event at the middle of `widget` (or of a list's first row); returns the text shown.
QString tooltipAt(QWidget* widget, QPoint at)
{
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

TEST_F(Accessibility, OnlyTheToolButtonsShowTooltips)
{
    showActive();
    ASSERT_GE(form->FileListBox1->model()->rowCount(), 1);
    const QModelIndex first = form->FileListBox1->model()->index(0, 0);
    EXPECT_EQ(
        tooltipAt(form->FileListBox1->viewport(), form->FileListBox1->visualRect(first).center()),
        QString());
    EXPECT_EQ(tooltipAt(form->B_Add, form->B_Add->rect().center()), QString());
    EXPECT_EQ(tooltipAt(form->TButton_Open, form->TButton_Open->rect().center()),
              QStringLiteral("演奏リストを開く"));
}

TEST_F(Accessibility, WorkListRowsAreTwelvePixelsHigh)
{
    showActive();
    QTest::mouseClick(form->B_All, Qt::LeftButton);
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    ASSERT_EQ(form->LB_Selected->model()->rowCount(), 2);
    const QRect first = form->LB_Selected->visualRect(form->LB_Selected->model()->index(0, 0));
    const QRect second = form->LB_Selected->visualRect(form->LB_Selected->model()->index(1, 0));
    EXPECT_EQ(first.height(), 12);
    EXPECT_EQ(second.top() - first.top(), 12);
}

} // namespace

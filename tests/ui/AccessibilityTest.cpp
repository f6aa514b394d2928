// What a screen reader and the mouse pointer find: the accessible tree of both windows, every
// control in it named in Japanese by its label, nothing hidden or closed in it, tooltips on the
// tool buttons only, work-list rows 12 pixels high.
#include "tests/ui/WindowFixture.h"

#include "platform/Accessibility.h"
#include "platform/UpDown.h"

#include <QAccessible>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>

#include <functional>
#include <map>
#include <vector>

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

// One node of the accessible tree as a screen reader meets it.
struct Node
{
    int depth;
    QAccessible::Role role;
    QString name;
    QString object; // the control's object name; empty for parts without one
};

bool operator==(const Node& a, const Node& b)
{
    return a.depth == b.depth && a.role == b.role && a.name == b.name && a.object == b.object;
}

void PrintTo(const Node& node, std::ostream* out)
{
    *out << "\n"
         << std::string(static_cast<std::size_t>(node.depth) * 2, ' ') << "role " << node.role
         << " \"" << node.name.toStdString() << "\" " << node.object.toStdString();
}

QString objectNameOf(const QAccessibleInterface* face)
{
    return face->object() ? face->object()->objectName() : QString();
}

// The shown part of the tree under `face`: a child whose state says it is not shown is left
// out with all it holds. The rows of a list are not walked (the tests look at them apart).
void walkShown(QAccessibleInterface* face, int depth, std::vector<Node>& nodes)
{
    nodes.push_back({depth, face->role(), face->text(QAccessible::Name), objectNameOf(face)});
    if (face->role() == QAccessible::List)
        return;
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        if (child && !child->state().invisible)
            walkShown(child, depth + 1, nodes);
    }
}

// Every node under `face`, shown or not, each with whether it lies inside a popup menu.
void walkAll(QAccessibleInterface* face, bool inMenu,
             const std::function<void(QAccessibleInterface*, bool)>& visit)
{
    inMenu = inMenu || face->role() == QAccessible::PopupMenu;
    visit(face, inMenu);
    if (face->role() == QAccessible::List)
        return;
    for (int i = 0; i < face->childCount(); ++i) {
        if (QAccessibleInterface* child = face->child(i))
            walkAll(child, inMenu, visit);
    }
}

using Names = std::vector<std::string>;

Names windowsOfTheApplication()
{
    Names names;
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; i < app->childCount(); ++i)
        names.push_back(objectNameOf(app->child(i)).toStdString());
    return names;
}

Names rowNames(QWidget* list)
{
    Names names;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; i < face->childCount(); ++i)
        names.push_back(face->child(i)->text(QAccessible::Name).toStdString());
    return names;
}

using R = QAccessible::Role;

// The main window as a screen reader finds it, top to bottom.
const Node kMainWindowTree[] = {
    {0, R::Window, "Velmora", "Form1"},
    {1, R::Client, "", "client"},
    {2, R::ToolBar, "ツールバー", "TB"},
    {3, R::Button, "演奏リストを開く", "TButton_Open"},
    {3, R::Button, "演奏リストを保存する", "TB_Save"},
    {3, R::Button, "ヘルプ", "TButton_About"},
    {3, R::Button, "ホームページへ", "TButton_HP"},
    {2, R::ComboBox, "ドライブ", "DriveComboBox1"},
    {2, R::StaticText, "フォルダの中身", "Label1"},
    {2, R::List, "フォルダの中身", "FileListBox1"},
    {2, R::List, "フォルダ", "DirectoryListBox1"},
    {2, R::Button, "全て選択", "B_All"},
    {2, R::Button, "追加", "B_Add"},
    {2, R::StaticText, "追加されたファイル", "Label2"},
    {2, R::List, "追加されたファイル", "LB_Selected"},
    {2, R::Button, "上へ", "BB_Up"},
    {2, R::Button, "下へ", "BB_Down"},
    {2, R::Button, "削除", "B_Delete"},
    {2, R::Button, "全て削除", "B_DeleteAll"},
    {2, R::Button, "閉じる", "B_Close"},
    {1, R::MenuBar, "メニューバー", "MainMenu"},
    {2, R::MenuItem, "ファイル(F)", ""},
    {2, R::MenuItem, "ヘルプ(H)", ""},
};

// The album settings dialog.
const Node kSettingsTree[] = {
    {0, R::Dialog, "アルバム設定", "Custom"},
    {1, R::StaticText, "アルバム設定", "caption"},
    {1, R::Client, "", "client"},
    {2, R::Button, "OK", "B_OK"},
    {2, R::Grouping, "1ページのサイズは？", "GB_Page"},
    {3, R::StaticText, "1ページの表示方法", "Label1"},
    {3, R::EditableText, "1ページの行数", "E_Num"},
    {3, R::SpinBox, "1ページの行数の増減", "UD_Num"},
    {3, R::StaticText, "行", "Label5"},
    {3, R::EditableText, "1ページの列数", "E_Num2"},
    {3, R::SpinBox, "1ページの列数の増減", "UD_Num2"},
    {3, R::StaticText, "列", "Label2"},
    {3, R::StaticText, "表示サイズ", "Label3"},
    {3, R::ComboBox, "表示サイズ", "CB_Size"},
    {4, R::EditableText, "表示サイズ", ""},
};

std::vector<Node> shownTree(QWidget* window)
{
    std::vector<Node> nodes;
    walkShown(QAccessible::queryAccessibleInterface(window), 0, nodes);
    return nodes;
}

TEST_F(Accessibility, TheTreeNamesEveryControlByItsLabelAndHoldsNothingHiddenOrClosed)
{
    showActive();
    QTest::mouseClick(form->B_All, Qt::LeftButton);
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_EQ(shownTree(form),
              std::vector<Node>(std::begin(kMainWindowTree), std::end(kMainWindowTree)));
    // Rows are named by their texts.
    const Names files{"a.mp3", "b.mp3"};
    EXPECT_EQ(rowNames(form->LB_Selected), files);
    EXPECT_EQ(rowNames(form->FileListBox1), files);
    // A combo box's value is its value, not its name.
    QAccessibleInterface* drive = QAccessible::queryAccessibleInterface(form->DriveComboBox1);
    EXPECT_EQ(drive->text(QAccessible::Value), form->DriveComboBox1->currentText());

    // While it is open the settings dialog is the application's second window; closed, it is
    // gone from the tree.
    EXPECT_EQ(windowsOfTheApplication(), Names{"Form1"});
    std::vector<Node> settings;
    Names windowsWhileOpen;
    QString sizeValue;
    script().add([&](QDialog* dialog) {
        settings = shownTree(dialog);
        windowsWhileOpen = windowsOfTheApplication();
        sizeValue =
            QAccessible::queryAccessibleInterface(custom->CB_Size)->text(QAccessible::Value);
        QTest::mouseClick(child<QPushButton>(dialog, "B_OK"), Qt::LeftButton);
    });
    form->MI_AlbumClick(form);
    std::vector<Node> expectedSettings(std::begin(kSettingsTree), std::end(kSettingsTree));
#ifdef Q_OS_WIN
    // Windows draws the dialog's title bar itself and tells screen readers of it.
    expectedSettings.erase(expectedSettings.begin() + 1);
#endif
    EXPECT_EQ(settings, expectedSettings);
    EXPECT_EQ(windowsWhileOpen, (Names{"Form1", "Custom"}));
    EXPECT_EQ(sizeValue, QStringLiteral("320 * 240 pixel"));
    EXPECT_EQ(windowsOfTheApplication(), Names{"Form1"});

    // Nothing that is not shown is in the tree, shown or not: no never-shown list, no closed
    // dialog. Only the menus wait there, closed, for the menu bar to open them.
    walkAll(QAccessible::queryAccessibleInterface(qApp), false,
            [](QAccessibleInterface* face, bool inMenu) {
                const std::string object = objectNameOf(face).toStdString();
                EXPECT_NE(object, "LB_Directory");
                EXPECT_NE(object, "Custom");
                if (face->state().invisible) {
                    EXPECT_TRUE(inMenu)
                        << "hidden: " << face->role() << " "
                        << face->text(QAccessible::Name).toStdString() << " " << object;
                }
            });
}

// A label's shortcut mark is no part of the name it gives.
TEST(AccessibleNames, LabelsLoseTheirShortcutMarks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ファイル名(&N):", "ファイル名"},
        {"フォルダ（&F）：", "フォルダ"},
        {"&Open", "Open"},
        {"Save && quit", "Save & quit"},
        {"表示サイズ", "表示サイズ"},
        {"a&", "a&"},
        {"", ""},
    };
    for (const auto& [label, name] : cases) {
        EXPECT_EQ(::Accessibility::withoutShortcutMarks(QString::fromUtf8(label)),
                  QString::fromUtf8(name))
            << label;
    }
}

// A combo box with no name of its own goes by its label, marks removed, and so does its edit
// field; its current text is its value.
TEST(AccessibleNames, AComboBoxGoesByItsLabelNotItsValue)
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("場所(&L):"), &window);
    auto* box = new QComboBox(&window);
    box->setEditable(true);
    box->addItem(QStringLiteral("/home/aoi"));
    label->setBuddy(box);
    box->move(0, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("場所"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("/home/aoi"));
    ASSERT_EQ(face->childCount(), 1) << "the edit field; the popup list only while it is open";
    EXPECT_EQ(face->child(0)->text(QAccessible::Name), QStringLiteral("場所"));
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
}

// What a screen reader reads as the value of each combo box and spin box, found by walking the
// tree: a combo box's text interface holds its current text, a spin box's value interface its
// position (and takes a new one), each beside the name of its label.
std::map<QString, QString> valuesInTree(QWidget* window)
{
    std::map<QString, QString> values;
    walkAll(QAccessible::queryAccessibleInterface(window), false,
            [&values](QAccessibleInterface* face, bool) {
                const QString object = objectNameOf(face);
                if (face->role() == QAccessible::ComboBox) {
                    QAccessibleTextInterface* text = face->textInterface();
                    EXPECT_NE(text, nullptr) << object.toStdString();
                    if (text)
                        values[object] = text->text(0, text->characterCount());
                    EXPECT_NE(face->text(QAccessible::Name), values[object]);
                } else if (face->role() == QAccessible::SpinBox) {
                    QAccessibleValueInterface* value = face->valueInterface();
                    EXPECT_NE(value, nullptr) << object.toStdString();
                    if (value)
                        values[object] = value->currentValue().toString();
                    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
                }
            });
    return values;
}

TEST_F(Accessibility, CombosAndSpinBoxesSayTheirValues)
{
    showActive();
    EXPECT_EQ(valuesInTree(form),
              (std::map<QString, QString>{
                  {QStringLiteral("DriveComboBox1"), form->DriveComboBox1->currentText()}}));
    EXPECT_FALSE(form->DriveComboBox1->currentText().isEmpty());

    std::map<QString, QString> shown;
    std::map<QString, QString> afterSetting;
    QString rowsText;
    script().add([&](QDialog* dialog) {
        custom->UD_Num->setPosition(3);
        custom->UD_Num2->setPosition(2);
        custom->CB_Size->setItemIndex(1);
        shown = valuesInTree(dialog);
        // A screen reader sets a value as the arrows would.
        QAccessible::queryAccessibleInterface(custom->UD_Num)->valueInterface()->setCurrentValue(5);
        afterSetting = valuesInTree(dialog);
        rowsText = custom->E_Num->text();
        QTest::mouseClick(child<QPushButton>(dialog, "B_OK"), Qt::LeftButton);
    });
    form->MI_AlbumClick(form);
    const auto values = [](const char* rows, const char* columns) {
        return std::map<QString, QString>{
            {QStringLiteral("UD_Num"), QString::fromUtf8(rows)},
            {QStringLiteral("UD_Num2"), QString::fromUtf8(columns)},
            {QStringLiteral("CB_Size"), QStringLiteral("元々の画像のサイズ")}};
    };
    EXPECT_EQ(shown, values("3", "2"));
    EXPECT_EQ(afterSetting, values("5", "2"));
    EXPECT_EQ(rowsText, QStringLiteral("5"));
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

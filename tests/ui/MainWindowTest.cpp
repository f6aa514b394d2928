// The main window as a user meets it: layout, menu, tool bar, keys, the work-list buttons, loading
// and saving playlists, closing, and errors raised inside handlers.
#include "core/FileSystem.h"
#include "tests/ui/WindowFixture.h"

#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/FileDialog.h"
#include "platform/FileNames.h"
#include "platform/InOutError.h"
#include "platform/ListBox.h"
#include "platform/ToolBar.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace windowtest;
using windowtest::PrintTo; // table rows print as their labels

// The bytes 0xff and 0xfe occur nowhere in UTF-8, so a step that decodes this name and encodes it
// again cannot give the same bytes back. The dot ends the second hex escape, since it is no hex
// digit. As 0xff is the highest byte, the name also sorts last.
const std::string kRawName = "\xff\xfe.mp3"; // not valid UTF-8
// In UTF-8 this begins with byte 0xe6, which puts it after the ASCII names and before kRawName.
// The expected lists below rely on that order.
const std::string kJapaneseName = "曲.mp3";

// A folder with files the playlist mask must and must not show, and a subfolder whose names
// meet those of the main folder.
class MainWindow : public WindowTest
{
protected:
    // Five of the files here pass the playlist mask; the tests count on that number and on their
    // order. A new file matching the mask would change the flag lists, row numbers and counts
    // throughout.
    void populate() override
    {
        file("b.mid");
        // The upper-case extension shows that the mask "*.mp3" is matched without regard to case.
        file("A.MP3");
        file("c.avi");
        file(kJapaneseName);
        file(kRawName);
        file(".dot.mp3");
        file("notes.txt");
        file("pic.jpg");
        // A folder whose name fits the mask, so a listing that matched names without looking at
        // the file type would show it.
        folder("sub.mid");
        folder("other");
        // Stays empty, because the error tests remove it with rmdir, which fails on a folder that
        // holds anything.
        folder("gone");
        // The two names differ in case alone, so the tests need a file system that keeps them as
        // separate files. "b.mid" repeats a name of the main folder, "B.MID" does not.
        file("other/b.mid");
        file("other/B.MID");
    }

    // Ends in the separator, in the form the work list stores its prefixes, so prefix() + name is
    // a full path.
    std::string prefix() const { return m_dir + windowtest::kSeparator; }

    // LB_Selected shows the names, LB_Directory the prefixes, and the selection is the work
    // list's.
    void expectWorkListShown() const
    {
        // The work list is the reference and the controls are compared with it, so a test that
        // also checks the list itself covers both sides. Whole vectors are compared, which catches
        // a missing, extra or misplaced row as well as a wrong text.
        const TWorkList& list = form->workList();
        std::vector<QString> names;
        std::vector<QString> prefixes;
        for (int i = 0; i < list.Count(); ++i) {
            names.push_back(FileNames::display(list.Names()[static_cast<std::size_t>(i)]));
            prefixes.push_back(FileNames::display(list.Prefixes()[static_cast<std::size_t>(i)]));
        }
        EXPECT_EQ(shownTexts(form->LB_Selected), names);
        EXPECT_EQ(shownTexts(form->LB_Directory), prefixes);
        // With nothing selected both sides are -1.
        EXPECT_EQ(selectedRow(form->LB_Selected), list.SelectedIndex());
    }

    // Opens a folder as a user would, by a double click on its row. A missing row is recorded as a
    // failure but does not stop the caller, so tests that depend on the new folder assert it
    // afterwards.
    void openSubfolder(const std::string& name) const
    {
        DirectoryListBox* dirs = form->DirectoryListBox1;
        // The first pathRowCount() rows stand for the path of the current folder, so the search
        // for a subfolder starts after them.
        for (int row = dirs->pathRowCount(); row < dirs->count(); ++row) {
            if (dirs->rowPath(row) == path(name)) {
                // visualItemRect() gives viewport coordinates, so the click has to go to the
                // viewport and not to the list itself. The return follows at once, because opening
                // a folder may replace the rows being walked.
                const QRect rect = dirs->visualItemRect(dirs->item(row));
                QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
                return;
            }
        }
        ADD_FAILURE() << "no row for " << name;
    }
};

// One control's expected name, rectangle within the client area, and text. A null text means there
// is none to compare, while an empty one demands that a button or label shows nothing.
struct Placement
{
    const char* name;
    int left, top, width, height;
    const char* text;
};

TEST_F(MainWindow, ControlsStandAtTheirPlacesWithTheirTexts)
{
    // Read before the window is shown, since a window system may place a shown window somewhere
    // else.
    EXPECT_EQ(form->pos(), QPoint(192, 109));
    showActive();
    auto* client = child<QWidget>("client");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->size(), QSize(313, 363));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora"));

    const Placement table[] = {
        {"TB", 0, 0, 313, 29, ""},
        {"DriveComboBox1", 11, 30, 145, 18, nullptr},
        {"Label1", 189, 32, 79, 12, "フォルダの中身"},
        {"FileListBox1", 158, 49, 145, 150, nullptr},
        {"DirectoryListBox1", 11, 50, 145, 149, nullptr},
        {"B_All", 160, 202, 70, 25, "全て選択"},
        {"B_Add", 233, 202, 70, 25, "追加"},
        {"Label2", 32, 209, 97, 12, "追加されたファイル"},
        {"LB_Selected", 10, 229, 293, 97, nullptr},
        {"BB_Up", 11, 333, 32, 25, ""},
        {"BB_Down", 48, 333, 32, 25, ""},
        {"B_Delete", 86, 333, 70, 25, "削除"},
        {"B_DeleteAll", 160, 333, 70, 25, "全て削除"},
        {"B_Close", 233, 333, 70, 25, "閉じる"},
    };
    // A control that is not found ends the whole test, as the lines after it use the pointer;
    // other mismatches are reported and the table goes on.
    for (const Placement& p : table) {
        SCOPED_TRACE(p.name);
        auto* widget = child<QWidget>(p.name);
        ASSERT_NE(widget, nullptr);
        // geometry() is relative to the parent, so the table's numbers hold only if the parent is
        // the client area.
        EXPECT_EQ(widget->parentWidget(), client);
        EXPECT_EQ(widget->geometry(), QRect(p.left, p.top, p.width, p.height));
        EXPECT_TRUE(widget->isVisible());
        EXPECT_TRUE(widget->isEnabled());
        EXPECT_TRUE(widget->toolTip().isEmpty()) << "only the tool buttons have tooltips";
        if (!p.text)
            continue;
        if (auto* b = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(p.text));
            // In a dialog, a default button takes Enter from other controls. Here Enter may press
            // nothing but the focused button, as the key table below checks.
            EXPECT_FALSE(b->isDefault());
        } else if (auto* l = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(l->text(), QString::fromUtf8(p.text));
        }
    }
    EXPECT_FALSE(form->BB_Up->icon().isNull());
    EXPECT_FALSE(form->BB_Down->icon().isNull());
    EXPECT_EQ(form->BB_Up->iconSize(), QSize(21, 21));

    // The prefixes' list is there but never shown and never focused.
    auto* prefixes = child<ListBox>("LB_Directory");
    ASSERT_NE(prefixes, nullptr);
    EXPECT_FALSE(prefixes->isVisible());
    EXPECT_EQ(prefixes->focusPolicy(), Qt::NoFocus);

    // The frame lets the client area grow by at most one pixel in each direction.
    const int menu = form->menuBar()->height();
    EXPECT_EQ(client->mapTo(form, QPoint(0, 0)), QPoint(0, menu));
    EXPECT_EQ(form->minimumSize(), QSize(313, 363 + menu));
    EXPECT_EQ(form->maximumSize(), QSize(314, 364 + menu));
}

// One menu action as expected: the object name of the action, its menu, its text with the access
// key after the ampersand, and its shortcut in the form QKeySequence parses.
struct MenuEntry
{
    const char* name;
    const char* menu; // the menu that holds it
    const char* text;
    const char* shortcut;
};

TEST_F(MainWindow, MenuHasItsTextsAccessKeysAndShortcuts)
{
    const MenuEntry table[] = {
        {"MI_SList", "MI_New", "演奏リスト(&M)", "Ctrl+M"},
        {"MI_Album", "MI_New", "アルバム(&G)", "Ctrl+G"},
        {"MI_Open", "MM_File", "演奏リストの読みこみ(&O)", "Ctrl+O"},
        {"MI_Save", "MM_File", "演奏リストの保存(&S)", "Ctrl+S"},
        {"MI_Exit", "MM_File", "終了(&X)", "Ctrl+X"},
        {"MI_About", "MM_Help", "Velmoraについて(&A)", "Ctrl+A"},
        {"MI_HP", "MM_Help", "ホームページへ(&H)", "Ctrl+H"},
    };
    for (const MenuEntry& e : table) {
        SCOPED_TRACE(e.name);
        auto* action = child<QAction>(e.name);
        auto* menu = child<QMenu>(e.menu);
        // Both pointers are used just below, so a missing one has to end the test here.
        ASSERT_TRUE(action && menu);
        EXPECT_TRUE(menu->actions().contains(action));
        EXPECT_EQ(action->text(), QString::fromUtf8(e.text));
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(e.shortcut)));
        EXPECT_TRUE(action->isEnabled());
        EXPECT_FALSE(action->isCheckable());
    }

    // Turns a menu into a list of texts, with "-" for a separator. Comparing whole lists pins the
    // order and makes an added entry or separator fail too.
    auto texts = [](const QList<QAction*>& actions) {
        QStringList list;
        for (const QAction* a : actions)
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };
    EXPECT_EQ(texts(form->menuBar()->actions()),
              QStringList({QStringLiteral("ファイル(&F)"), QStringLiteral("ヘルプ(&H)")}));
    // The first entry is the submenu MI_New, which appears among its parent's actions under its
    // own title.
    EXPECT_EQ(
        texts(form->MM_File->actions()),
        QStringList({QStringLiteral("新規作成(&N)"), QStringLiteral("演奏リストの読みこみ(&O)"),
                     QStringLiteral("演奏リストの保存(&S)"), QStringLiteral("終了(&X)")}));
    EXPECT_EQ(texts(form->MI_New->actions()),
              QStringList({QStringLiteral("演奏リスト(&M)"), QStringLiteral("アルバム(&G)")}));
    EXPECT_EQ(texts(form->MM_Help->actions()), QStringList({QStringLiteral("Velmoraについて(&A)"),
                                                            QStringLiteral("ホームページへ(&H)")}));
}

TEST_F(MainWindow, ToolButtonsStandSideBySideWithTooltips)
{
    struct Button
    {
        const char* name;
        // Each button is 23 pixels wide, so the left edges 0, 23, 46 and 69 leave no gap between
        // them.
        int left;
        const char* tooltip;
    };
    const Button table[] = {
        {"TButton_Open", 0, "演奏リストを開く"},
        {"TB_Save", 23, "演奏リストを保存する"},
        {"TButton_About", 46, "ヘルプ"},
        {"TButton_HP", 69, "ホームページへ"},
    };
    auto* bar = child<ToolBar>("TB");
    ASSERT_NE(bar, nullptr);
    // The table would not notice a button it does not name; the count does.
    EXPECT_EQ(bar->findChildren<QToolButton*>().size(), 4);
    for (const Button& b : table) {
        SCOPED_TRACE(b.name);
        auto* button = child<QToolButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), bar);
        EXPECT_EQ(button->geometry(), QRect(b.left, 2, 23, 22));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.tooltip));
        EXPECT_FALSE(button->icon().isNull());
        // A button may carry a text as long as the style shows the icon alone.
        EXPECT_TRUE(button->text().isEmpty() ||
                    button->toolButtonStyle() == Qt::ToolButtonIconOnly);
        EXPECT_FALSE(button->autoRaise());
        // Without this the tool buttons could take the focus from a list on a click or join the
        // Tab order checked below.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(MainWindow, TabGoesRoundTheControlsInTheirOrder)
{
    showActive();
    // The expected lists are written from this starting point. Another first focus would shift
    // every entry, so the test stops here.
    ASSERT_EQ(QApplication::focusWidget(), form->DirectoryListBox1)
        << "the folder list has the focus at first";
    // Starts with the control after the folder list and ends with the folder list itself, making
    // one full round of 11 steps. The order differs from the layout: B_Close comes third and
    // LB_Selected after it.
    const QStringList expected = {
        "DriveComboBox1", "B_All",        "B_Close",          "LB_Selected",
        "B_Add",          "B_DeleteAll",  "B_Delete",         "BB_Up",
        "BB_Down",        "FileListBox1", "DirectoryListBox1"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // The focus moves with each key, so the receiver is looked up again every time.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, expected);

    // Backwards the same way.
    QStringList back;
    for (int i = 0; i < expected.size(); ++i) {
        // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so both are needed to
        // imitate the real key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back << QApplication::focusWidget()->objectName();
    }
    // The forward round ended on the folder list, so the way back starts with its neighbour.
    // Skipping the last entry gives FileListBox1, BB_Down and so on to DriveComboBox1, and the
    // folder list is appended as the final stop.
    QStringList reversed(expected.rbegin() + 1, expected.rend());
    reversed << "DirectoryListBox1";
    EXPECT_EQ(back, reversed);
}

// One key press: the control that has the focus, the key, and the button that has to react.
struct KeyCase
{
    const char* label;
    const char* focus;
    Qt::Key key;
    const char* pressed; // the button that must be clicked, or nullptr for none
};

class MainWindowKeys : public MainWindow, public ::testing::WithParamInterface<KeyCase>
{};

TEST_P(MainWindowKeys, EnterPressesOnlyTheFocusedButtonAndEscNone)
{
    const KeyCase& c = GetParam();
    showActive();
    const char* buttons[] = {"B_All",    "B_Add",       "BB_Up",  "BB_Down",
                             "B_Delete", "B_DeleteAll", "B_Close"};
    // The spies must exist before the key is sent, as they count from their creation on. They are
    // held by pointer because a QObject cannot be copied or moved into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const char* name : buttons)
        spies.push_back(
            std::make_unique<QSignalSpy>(child<QPushButton>(name), &QPushButton::clicked));
    // Pressing B_Close asks a question, and the answer has to be queued before the key. No keeps
    // the window open, which is checked at the end.
    if (c.pressed && std::strcmp(c.pressed, "B_Close") == 0)
        script().add(MessageAnswer::No);

    auto* focus = child<QWidget>(c.focus);
    focus->setFocus();
    // If the control refused the focus, the case would not test what its label says.
    ASSERT_EQ(QApplication::focusWidget(), focus);
    QTest::keyClick(focus, c.key);

    // All seven buttons are checked in each case. For "EnterOnAll" the spy of B_All must show 1
    // and the other six 0, so a key that also reached a second button fails.
    for (std::size_t i = 0; i < spies.size(); ++i) {
        const bool expected = c.pressed && std::strcmp(c.pressed, buttons[i]) == 0;
        EXPECT_EQ(spies[i]->count(), expected ? 1 : 0) << buttons[i];
    }
    // Shows that the click did its work: one question was asked and the No was respected. The
    // other cases must not raise a message, even BB_Up and B_DeleteAll on an empty work list.
    if (c.pressed && std::strcmp(c.pressed, "B_Close") == 0) {
        ASSERT_EQ(SystemUi::messages().size(), 1u);
        EXPECT_TRUE(form->isVisible());
    } else {
        EXPECT_TRUE(SystemUi::messages().empty());
    }
}

// Key_Return is the main Enter key and Key_Enter the one on the keypad. Qt reports them as
// different keys, so each appears at least once.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowKeys,
    ::testing::Values(KeyCase{"EnterOnAll", "B_All", Qt::Key_Return, "B_All"},
                      KeyCase{"KeypadEnterOnAdd", "B_Add", Qt::Key_Enter, "B_Add"},
                      KeyCase{"EnterOnDeleteAll", "B_DeleteAll", Qt::Key_Return, "B_DeleteAll"},
                      KeyCase{"EnterOnUp", "BB_Up", Qt::Key_Return, "BB_Up"},
                      KeyCase{"EnterOnCloseAsks", "B_Close", Qt::Key_Return, "B_Close"},
                      KeyCase{"EscOnAll", "B_All", Qt::Key_Escape, nullptr},
                      KeyCase{"EscOnClose", "B_Close", Qt::Key_Escape, nullptr},
                      KeyCase{"EscInWorkList", "LB_Selected", Qt::Key_Escape, nullptr},
                      KeyCase{"EnterInWorkList", "LB_Selected", Qt::Key_Return, nullptr},
                      KeyCase{"EnterInFileList", "FileListBox1", Qt::Key_Return, nullptr},
                      KeyCase{"EnterInDriveChooser", "DriveComboBox1", Qt::Key_Return, nullptr}),
    testsupport::RowName());

struct ShortcutCase
{
    const char* label;
    const char* focus;
};

// Runs the same chain of shortcuts with the focus on a different control each time, as each kind
// of control has key handling of its own.
class MainWindowShortcuts : public MainWindow, public ::testing::WithParamInterface<ShortcutCase>
{};

// The menu takes its keys before the focused control: a list would take Ctrl+A as select-all.
TEST_P(MainWindowShortcuts, MenuKeysWinOverTheFocusedControl)
{
    showActive();
    // Puts the five files into the work list by calling the handlers directly. The count at the
    // end then shows whether a shortcut reached Add or one of the delete buttons.
    form->B_AllClick(form);
    form->B_AddClick(form);
    // Adding keeps the file list's selection, so it is cleared by hand. Otherwise a Ctrl+A that
    // selected the files could not be told from the flags set before.
    form->FileListBox1->clearSelection();
    auto* focus = child<QWidget>(GetParam().focus);
    focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focus);

    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    const std::string help = TForm1::helpPagePath();
    // An empty path would make the comparison below meaningless, hence the assertion.
    ASSERT_FALSE(help.empty()) << "the help page must be found beside the executable";
    EXPECT_EQ(SystemUi::openedDocuments(), std::vector<std::string>{help});
    EXPECT_EQ(form->FileListBox1->selectedFlags(), std::vector<bool>(5, false))
        << "Ctrl+A selected the files instead of opening the help";

    // The answer No keeps the window open for the remaining shortcuts.
    script().add(MessageAnswer::No);
    QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
    ASSERT_EQ(messageTexts(),
              std::vector<QString>{QStringLiteral("終了します．\nよろしいですか？")});

    // The home page opens, or, in a build given no address, a message says there is none.
    const bool homePage = VELMORA_HOMEPAGE[0] != '\0';
    if (!homePage)
        script().add(MessageAnswer::Ok);
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier);
    // The help page is already counted as one document and the closing question as one message.
    // With an address the counts become 2 and 1, without one they become 1 and 2.
    EXPECT_EQ(SystemUi::openedDocuments().size(), homePage ? 2u : 1u);
    EXPECT_EQ(messageTexts().size(), homePage ? 1u : 2u);

    // An empty answer cancels the file dialog, so the work list stays as it is. One answer is
    // queued for each dialog, before the key that opens it.
    script().add(std::nullopt);
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
    script().add(std::nullopt);
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(SystemUi::fileDialogs().size(), 2u);
    EXPECT_EQ(SystemUi::fileDialogs()[0].kind, FileDialogKind::Open);
    EXPECT_EQ(SystemUi::fileDialogs()[1].kind, FileDialogKind::Save);

    pushOk();
    QTest::keyClick(focus, Qt::Key_G, Qt::ControlModifier);
    // Mode 1 is the album and 0 the playlist, as the actions behind Ctrl+G and Ctrl+M show.
    EXPECT_EQ(custom->GetMode(), 1);
    // The offscreen platform gives the activation back to no window after a modal dialog.
    showActive();
    // The focus is set again so that Ctrl+M, too, is sent from the control under test.
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(custom->GetMode(), 0);
    EXPECT_EQ(form->workList().Count(), 5) << "no key reached a work-list button";
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowShortcuts,
                         ::testing::Values(ShortcutCase{"WorkList", "LB_Selected"},
                                           ShortcutCase{"FileList", "FileListBox1"},
                                           ShortcutCase{"FolderList", "DirectoryListBox1"},
                                           ShortcutCase{"DriveChooser", "DriveComboBox1"},
                                           ShortcutCase{"Button", "B_Delete"}),
                         testsupport::RowName());

TEST_F(MainWindow, StartsInItsFolderShowingOnlyTheMaskedFiles)
{
    EXPECT_EQ(form->DirectoryListBox1->directory(), m_dir);
    // The mask is a list of patterns separated by semicolons. The names below pass it whatever the
    // case of their extension.
    EXPECT_EQ(form->FileListBox1->mask(), "*.mid;*.mp3;*.avi");
    // Sorted by name, case folded; dot files, folders and other types left out.
    const std::vector<std::string> expected = {"A.MP3", "b.mid", "c.avi", kJapaneseName, kRawName};
    EXPECT_EQ(form->FileListBox1->items(), expected);
    EXPECT_EQ(form->workList().Count(), 0);
    EXPECT_EQ(form->workList().SelectedIndex(), -1);
}

using Entry = std::pair<std::string, std::string>; // prefix, name

// The work-list buttons on a shown window. Every change of the three lists' models must keep
// the model contract.
class MainWindowWorkList : public MainWindow
{
protected:
    // The base class comes first, because the prefixes and the models need the folder and the
    // window it sets up. The testers are attached last and see the changes the test makes, not the
    // building of the window.
    void SetUp() override
    {
        MainWindow::SetUp();
        here = prefix();
        other = path("other") + windowtest::kSeparator;
        showActive();
        // Fatal mode stops the program at the first breach, at the very call that caused it,
        // rather than noting it and going on.
        for (QAbstractItemModel* model :
             {form->LB_Selected->model(), form->LB_Directory->model(), form->FileListBox1->model()})
            m_checked.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    void TearDown() override
    {
        // The testers go before the base class's teardown, so they do not check models that are
        // being taken down.
        m_checked.clear();
        MainWindow::TearDown();
    }

    // Pairs each name with the prefix at the same index. The work list keeps the two in parallel
    // lists, so a change that moved or removed in one alone shows up as a wrong pair.
    std::vector<Entry> entries() const
    {
        std::vector<Entry> list;
        for (int i = 0; i < form->workList().Count(); ++i)
            list.emplace_back(form->workList().Prefixes()[static_cast<std::size_t>(i)],
                              form->workList().Names()[static_cast<std::size_t>(i)]);
        return list;
    }

    // All five files here, then all of "other": its "b.mid" is refused, its "B.MID" taken.
    void addBothFolders()
    {
        // Leaves six entries: five from here at rows 0 to 4 and "B.MID" from "other" at row 5.
        // Duplicates are judged by the exact name without the folder. The window ends up in
        // "other" with both its files still selected, which the delete-all test uses.
        QTest::mouseClick(form->B_All, Qt::LeftButton);
        QTest::mouseClick(form->B_Add, Qt::LeftButton);
        openSubfolder("other");
        QTest::mouseClick(form->B_All, Qt::LeftButton);
        QTest::mouseClick(form->B_Add, Qt::LeftButton);
    }

    std::string here;  // the test folder, as a prefix
    std::string other; // its subfolder "other", as a prefix
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_checked;
};

TEST_F(MainWindowWorkList, AddAppendsTheSelectedFilesInTheListsOrderOnlyOnce)
{
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_TRUE(entries().empty()) << "adding with nothing selected appends nothing";

    // Selected in reverse order, appended in the list's order.
    ctrlClickFile(kJapaneseName);
    ctrlClickFile("b.mid");
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_EQ(entries(), (std::vector<Entry>{{here, "b.mid"}, {here, kJapaneseName}}));
    expectWorkListShown();
    EXPECT_EQ(form->FileListBox1->selectedFlags(),
              (std::vector<bool>{false, true, false, true, false}))
        << "adding keeps the file list's selection";

    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_EQ(entries().size(), 2u) << "the same selection again adds nothing";

    QTest::mouseClick(form->B_All, Qt::LeftButton);
    EXPECT_EQ(form->FileListBox1->selectedFlags(), std::vector<bool>(5, true));
    EXPECT_EQ(entries().size(), 2u) << "selecting all does not add";
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    // Selecting all offers five files, but the two already listed are refused and keep their place
    // in front. The other three follow in the file list's order, so the result is not simply the
    // list sorted anew.
    EXPECT_EQ(entries(), (std::vector<Entry>{{here, "b.mid"},
                                             {here, kJapaneseName},
                                             {here, "A.MP3"},
                                             {here, "c.avi"},
                                             {here, kRawName}}));
    expectWorkListShown();
    // Refusing a duplicate is silent.
    EXPECT_TRUE(SystemUi::messages().empty());
}

TEST_F(MainWindowWorkList, AddInAnotherFolderRefusesANameListedButTakesOneDifferingInCase)
{
    addBothFolders();
    ASSERT_EQ(form->DirectoryListBox1->directory(), path("other"));
    // Opening a folder in the list also changes the working folder of the process.
    EXPECT_EQ(workingFolder(), path("other"));
    EXPECT_EQ(entries(), (std::vector<Entry>{{here, "A.MP3"},
                                             {here, "b.mid"},
                                             {here, "c.avi"},
                                             {here, kJapaneseName},
                                             {here, kRawName},
                                             {other, "B.MID"}}));
    expectWorkListShown();
}

TEST_F(MainWindowWorkList, UpAndDownMoveTheSelectedEntryWithItsPrefixButNotPastTheEnds)
{
    addBothFolders();
    // Row 5 is "B.MID", the one entry with a different prefix, so a move that left the prefix
    // behind would be visible.
    clickWorkListRow(5);
    EXPECT_EQ(form->workList().SelectedIndex(), 5);
    QTest::mouseClick(form->BB_Up, Qt::LeftButton);
    EXPECT_EQ(entries()[4], Entry(other, "B.MID"));
    EXPECT_EQ(entries()[5], Entry(here, kRawName));
    // The selection follows the entry, so repeated clicks carry the same file further.
    EXPECT_EQ(form->workList().SelectedIndex(), 4);
    expectWorkListShown();
    // The first click takes the entry from row 4 back to 5; the second finds it at the end and
    // must change neither order nor selection.
    QTest::mouseClick(form->BB_Down, Qt::LeftButton);
    QTest::mouseClick(form->BB_Down, Qt::LeftButton); // the last one stays
    EXPECT_EQ(entries()[5], Entry(other, "B.MID"));
    EXPECT_EQ(form->workList().SelectedIndex(), 5);
    expectWorkListShown();

    clickWorkListRow(0);
    QTest::mouseClick(form->BB_Up, Qt::LeftButton); // the first one stays
    EXPECT_EQ(entries()[0], Entry(here, "A.MP3"));
    EXPECT_EQ(form->workList().SelectedIndex(), 0);
    expectWorkListShown();
}

TEST_F(MainWindowWorkList, KeysMoveTheSelectionAsClicksDo)
{
    addBothFolders();
    clickWorkListRow(0);
    // The list needs the focus to handle the arrow key. Moving the current row by key must update
    // the work list's SelectedIndex() just as a click does.
    form->LB_Selected->setFocus();
    QTest::keyClick(form->LB_Selected, Qt::Key_Down);
    EXPECT_EQ(form->workList().SelectedIndex(), 1);
    expectWorkListShown();
}

TEST_F(MainWindowWorkList, DeleteRemovesTheSelectedEntryAndLeavesNothingSelected)
{
    addBothFolders();
    clickWorkListRow(1);
    QTest::mouseClick(form->B_Delete, Qt::LeftButton);
    EXPECT_EQ(entries(), (std::vector<Entry>{{here, "A.MP3"},
                                             {here, "c.avi"},
                                             {here, kJapaneseName},
                                             {here, kRawName},
                                             {other, "B.MID"}}));
    // The selection does not pass to the entry that moves up into the gap, so a second click on
    // Delete cannot remove another file by accident.
    EXPECT_EQ(form->workList().SelectedIndex(), -1);
    expectWorkListShown();
    QTest::mouseClick(form->B_Delete, Qt::LeftButton); // nothing selected: nothing happens
    QTest::mouseClick(form->BB_Up, Qt::LeftButton);
    EXPECT_EQ(entries().size(), 5u);
}

TEST_F(MainWindowWorkList, DeleteAllEmptiesTheListAndAddingStartsAgain)
{
    addBothFolders();
    QTest::mouseClick(form->B_DeleteAll, Qt::LeftButton);
    EXPECT_TRUE(entries().empty());
    expectWorkListShown();
    // The files of "other" are still selected from addBothFolders(), so one click adds them.
    // "b.mid" is taken this time, since the entry that blocked it is gone.
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_EQ(entries(), (std::vector<Entry>{{other, "B.MID"}, {other, "b.mid"}}))
        << "after delete all, adding starts again";
    EXPECT_TRUE(SystemUi::messages().empty());
}

TEST_F(MainWindow, NameFoundByTwoPatternsIsListedTwiceAndAddedOnce)
{
    // "b.mid" fits both "*.mid" and "b*". The file list collects the matches pattern by pattern
    // and does not merge them, while adding refuses the second one as a name already listed.
    form->SetFileTypes(QStringLiteral("x|*.x"), QStringLiteral("x"), "*.mid;b*");
    EXPECT_EQ(form->FileListBox1->items(), (std::vector<std::string>{"b.mid", "b.mid"}));
    QTest::mouseClick(form->B_All, Qt::LeftButton);
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_EQ(form->workList().Names(), std::vector<std::string>{"b.mid"});
}

TEST_F(MainWindow, NamesThatAreNotUtf8ReachThePlaylistByteForByte)
{
    // Clicked in reverse order: the file written below has the Japanese name first, as the list
    // does.
    ctrlClickFile(kRawName);
    ctrlClickFile(kJapaneseName);
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    const std::string target = path("raw.m3u");
    script().add(target);
    QTest::mouseClick(form->TB_Save, Qt::LeftButton);
    // Each line is prefix, name and CRLF, the last line included. The comparison is on bytes, so
    // any decoding on the way to the file would damage kRawName and fail here.
    EXPECT_EQ(readBytes(target), prefix() + kJapaneseName + "\r\n" + prefix() + kRawName + "\r\n");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora ") + QString::fromStdString(target));
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].text, QStringLiteral("おわりました"));
    EXPECT_EQ(SystemUi::messages()[0].caption, QString());
    EXPECT_EQ(SystemUi::messages()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::None);
}

TEST_F(MainWindow, ShiftJisPlaylistShowsDecodedAndSavesBackUnchanged)
{
    // "C:\音楽\ソング.mp3" as written on Japanese Windows; ソ ends in the byte of a backslash.
    const std::string line = "C:\\\x89\xb9\x8a\x79\\\x83\x5c\x83\x93\x83\x4f.mp3";
    const std::string original = line + "\r\n" + "D:\\a.mid\r\n";
    file("sj.m3u", original);

    script().add(path("sj.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    ASSERT_EQ(form->workList().Count(), 2);
    // The work list keeps the line's own bytes; decoding happens for display alone. That is what
    // lets the save at the end give back the same file.
    EXPECT_EQ(form->workList().FullPath(0), line);
    EXPECT_EQ(shownTexts(form->LB_Selected),
              (std::vector<QString>{QStringLiteral("C:\\音楽\\ソング.mp3"),
                                    QStringLiteral("D:\\a.mid")}));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Velmora ") + QString::fromStdString(path("sj.m3u")));

    ASSERT_EQ(SystemUi::fileDialogs().size(), 1u);
    const FileDialogRequest& open = SystemUi::fileDialogs()[0];
    EXPECT_EQ(open.kind, FileDialogKind::Open);
    // The filter and the default extension are those of playlist mode; album mode has its own save
    // text, as the error test shows.
    EXPECT_EQ(open.filter, QStringLiteral("演奏リスト(*.m3u)|*.m3u"));
    EXPECT_EQ(open.defaultExt, QStringLiteral("m3u"));
    EXPECT_TRUE(open.title.isEmpty());

    script().add(path("back.m3u"));
    form->MI_Save->trigger();
    // Equal in every byte, line ends included, though the rows were shown as decoded text in
    // between.
    EXPECT_EQ(readBytes(path("back.m3u")), original);
}

// A playlist named in UTF-8 inside a folder named on Japanese Windows, holding a line of the
// same mix: the caption and the row show every piece in its own encoding.
TEST_F(MainWindow, MixedEncodingPathShowsRightInTheCaptionAndTheRow)
{
    const std::string photos = "\x8e\xca\x90\x5e"; // 写真 in code page 932
    // The folder's name is given as raw bytes, so the test needs a file system that accepts names
    // that are not UTF-8.
    folder(photos);
    // The folder is in code page 932 and the file name in UTF-8, so the line as a whole is valid
    // in neither sense: one decoding for all of it would garble one of the two parts.
    const std::string line = "/home/aoi/" + photos + "/海.jpg";
    file(photos + "/新規.m3u", line + "\r\n");

    script().add(path(photos + "/新規.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    // A loaded line becomes the entry's name in full; it is not split into folder and file.
    ASSERT_EQ(form->workList().Names(), std::vector<std::string>{line});
    EXPECT_EQ(shownTexts(form->LB_Selected),
              std::vector<QString>{QStringLiteral("/home/aoi/写真/海.jpg")});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora ") + QString::fromStdString(m_dir) +
                                       QStringLiteral("/写真/新規.m3u"));
}

TEST_F(MainWindow, LoadingAppendsCancelChangesNothingAndAMissingFileOnlySetsTheCaption)
{
    file("two.m3u", "/x/one.mp3\r\n/x/two.mp3\r\n");
    form->B_AllClick(form);
    form->B_AddClick(form);
    // Row 1 is selected so that the loads below have a selection to preserve.
    form->LB_Selected->setCurrentIndex(form->LB_Selected->model()->index(1, 0));
    ASSERT_EQ(form->workList().SelectedIndex(), 1);
    const std::vector<std::string> before = form->workList().Names();

    script().add(std::nullopt);
    form->MI_Open->trigger();
    EXPECT_EQ(form->workList().Names(), before);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora")) << "cancel leaves the caption";

    // The caption changes although nothing could be read, and no message appears. A cancelled
    // dialog, by contrast, leaves even the caption alone.
    const std::string missing = path("missing.m3u");
    script().add(missing);
    form->MI_Open->trigger();
    EXPECT_EQ(form->workList().Names(), before);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora ") + QString::fromStdString(missing));

    // The same playlist is loaded twice on purpose: loading does not refuse names already listed,
    // as adding does. The five entries grow by two each time, to nine.
    for (int time = 0; time < 2; ++time) {
        script().add(path("two.m3u"));
        QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    }
    std::vector<std::string> expected = before;
    for (int time = 0; time < 2; ++time) {
        expected.push_back("/x/one.mp3");
        expected.push_back("/x/two.mp3");
    }
    EXPECT_EQ(form->workList().Names(), expected);
    EXPECT_EQ(form->workList().SelectedIndex(), 1) << "loading keeps the selection";
    expectWorkListShown();
    // One cancelled, one missing and two successful loads make four dialogs. The last, at index 3,
    // must start from the file chosen in the third.
    EXPECT_EQ(SystemUi::fileDialogs().size(), 4u);
    EXPECT_EQ(SystemUi::fileDialogs()[3].initialPath, path("two.m3u"))
        << "the dialog offers the last file again";
    EXPECT_TRUE(SystemUi::messages().empty()) << "loading reports nothing";
}

TEST_F(MainWindow, FailedSaveNamesThePathAndTheReason)
{
    // "blocker" is a plain file used below as if it were a folder. Opening a path through it fails
    // with ENOTDIR whatever the user's rights, where a write-protected folder would not stop root.
    file("blocker", "keep");
    file("old.m3u", "old\r\n");
    form->B_AllClick(form);
    form->B_AddClick(form);

    const std::string target = path("blocker/list.m3u");
    script().add(target);
    form->MI_Save->trigger();
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    const SystemUi::Message& m = SystemUi::messages()[0];
    EXPECT_TRUE(m.text.contains(QString::fromStdString(target))) << m.text.toStdString();
    // The reason is taken from the same function that words system errors, so the test does not
    // repeat its text.
    EXPECT_TRUE(m.text.contains(QString::fromStdString(fsys::reasonFor(ENOTDIR))))
        << m.text.toStdString();
    EXPECT_NE(m.text, QStringLiteral("おわりました"));
    EXPECT_EQ(m.icon, MessageIcon::Error);
    // The caption takes the chosen path even though the save failed.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora ") + QString::fromStdString(target));
    // Neither the file in the way nor an older playlist beside it may be touched by the failed
    // save.
    EXPECT_EQ(readBytes(path("blocker")), "keep");
    EXPECT_EQ(readBytes(path("old.m3u")), "old\r\n");
}

TEST_F(MainWindow, CloseBoxEndsAtOnceWithoutAQuestion)
{
    showActive();
    // With entries in the work list there is something to lose, yet the close box does not ask.
    // B_Close and Ctrl+X do, as the key tests show.
    form->B_AllClick(form);
    form->B_AddClick(form);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(SystemUi::messages().empty());
    EXPECT_TRUE(SystemUi::fileDialogs().empty());
}

TEST_F(MainWindow, ErrorInAHandlerIsShownAndTheWindowGoesOn)
{
    showActive();
    // The folder has to be open before it is removed, so that the next rebuild of the file list
    // meets a folder that no longer exists.
    openSubfolder("gone");
    ASSERT_EQ(form->DirectoryListBox1->directory(), path("gone"));
    ASSERT_EQ(::rmdir(path("gone").c_str()), 0);

    // Album mode rebuilds the file list with its mask, in a folder that is gone.
    pushOk();
    QTest::keyClick(form->LB_Selected, Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(SystemUi::messages()[0].text.contains(QStringLiteral("gone")))
        << SystemUi::messages()[0].text.toStdString();
    // The file types come last there: everything else was set.
    EXPECT_EQ(custom->GetMode(), 1);
    EXPECT_EQ(form->MI_Save->text(), QStringLiteral("アルバムの保存(&S)"));

    // Back to playlist mode: the refresh fails last, with the whole playlist mode in place.
    form->MI_SList->trigger();
    ASSERT_EQ(SystemUi::messages().size(), 2u);
    EXPECT_EQ(SystemUi::messages()[1].icon, MessageIcon::Error);
    EXPECT_EQ(custom->GetMode(), 0);
    EXPECT_EQ(form->MI_Save->text(), QStringLiteral("演奏リストの保存(&S)"));
    EXPECT_EQ(form->TB_Save->toolTip(), QStringLiteral("演奏リストを保存する"));
    EXPECT_EQ(form->SD->Filter, QStringLiteral("演奏リスト(*.m3u)|*.m3u"));
    EXPECT_EQ(form->FileListBox1->mask(), "*.mid;*.mp3;*.avi");

    // The window still works: load a playlist, save it under the mode's own format and name,
    // go back to a folder that exists, switch modes.
    file("one.m3u", "/x/a.jpg\r\n");
    script().add(path("one.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    EXPECT_EQ(form->workList().Names(), std::vector<std::string>{"/x/a.jpg"});
    // The name is given without an extension; the save adds the "m3u" of playlist mode, so the
    // file read back is "list.m3u".
    script().add(path("list"));
    form->MI_Save->trigger();
    EXPECT_EQ(readBytes(path("list.m3u")), "/x/a.jpg\r\n");
    ASSERT_EQ(::unlink(path("list.m3u").c_str()), 0);
    // The third message reports the finished save. Loading "one.m3u" added none.
    ASSERT_EQ(SystemUi::messages().size(), 3u);
    // Once the window is back in a folder that exists, the same switch that failed before lists
    // the five files and raises no further message.
    form->DirectoryListBox1->setDirectory(m_dir);
    form->MI_SList->trigger();
    EXPECT_EQ(custom->GetMode(), 0);
    EXPECT_EQ(form->FileListBox1->items().size(), 5u);
    EXPECT_EQ(SystemUi::messages().size(), 3u);
}

// An error in a control's own event (not a command handler): the folder list catches it where the
// double click starts and shows it in the application's error box; nothing unwinds through Qt.
TEST_F(MainWindow, ErrorEscapingAnEventIsShownAndTheWindowGoesOn)
{
    showActive();
    // Here the folder goes before it is opened. The window has not reread its list, so the row is
    // still there to be double-clicked and the error arises in the list's own event.
    ASSERT_EQ(::rmdir(path("gone").c_str()), 0);
    openSubfolder("gone");
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(SystemUi::messages()[0].text.contains(QStringLiteral("gone")));
    // A folder that cannot be opened leaves the list where it was, so the buttons below still work
    // on the five files.
    EXPECT_EQ(form->DirectoryListBox1->directory(), m_dir);

    QTest::mouseClick(form->B_All, Qt::LeftButton);
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    EXPECT_EQ(form->workList().Count(), 5);
    expectWorkListShown();
}

// A handler's exception reaches the user in an error box in Japanese: the standard library's
// English texts are replaced (or, for an unexpected one, kept after a Japanese sentence).
TEST_F(MainWindow, ErrorBoxesAreJapaneseWhateverAHandlerThrows)
{
    // A handler that throws, and the exact text its error box has to show.
    struct Case
    {
        std::function<void()> handler;
        QString text;
    };
    const std::vector<Case> cases = {
        {[] { throw std::bad_alloc(); },
         QStringLiteral("メモリが足りないため、操作を最後まで行えませんでした。")},
        {[] { throw std::length_error("the work list is full"); },
         QStringLiteral("作業リストにこれ以上追加できません。")},
        {[] {
             // An InOutError already carries a Japanese text meant for the user, so it is shown as
             // it is, with no sentence put before it.
             throw InOutError("フォルダを読めません: /x (ファイルまたはフォルダがありません。)");
         },
         QStringLiteral("フォルダを読めません: /x (ファイルまたはフォルダがありません。)")},
        {[] { throw std::out_of_range("List index out of bounds (5)"); },
         QStringLiteral("予期しないエラーが発生しました。\nList index out of bounds (5)")},
    };
    // guarded() catches what the handler throws and shows it in one box. An exception that got
    // through would end the test here.
    for (const Case& c : cases)
        Application::guarded(c.handler);
    // The loop indexes the messages by case, so their number must be right first.
    ASSERT_EQ(SystemUi::messages().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(SystemUi::messages()[i].text, cases[i].text);
        EXPECT_EQ(SystemUi::messages()[i].icon, MessageIcon::Error);
        EXPECT_EQ(SystemUi::messages()[i].caption, Application::title());
    }
}

} // namespace

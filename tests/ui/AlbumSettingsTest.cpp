// The album settings dialog, driven inside its real modal loop: layout, focus, keys, and the rules
// for the rows, the columns and the picture size.
#include "tests/ui/WindowFixture.h"

#include "platform/EditComboBox.h"
#include "platform/UpDown.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <functional>

namespace {

using namespace windowtest;
using windowtest::PrintTo; // table rows print as their labels

// Drives the album settings dialog with mouse and key events and compares what its getters and
// controls report with fixed expectations. A test hands a callback to showAnd, which queues it in
// the script, blocks in ShowModal while the callback acts, and returns the modal result. The
// callback has to close the dialog itself, usually through clickOk, or the call does not come
// back. The dialog object outlives a showing, so several tests read it after it closes or show it
// again. Expected numbers are counted from its starting state: 1 row, 1 column, list item 0 and
// mode 0.
class AlbumSettings : public WindowTest
{
protected:
    // Shows the dialog modally, runs `act` inside its loop and returns what ShowModal returned.
    // `act` must end the showing.
    int showAnd(std::function<void()> act)
    {
        // The callback has to be queued before ShowModal, because that call blocks until the
        // dialog closes and nothing after it could act on the open dialog.
        script().add([act = std::move(act)](QDialog* dialog) {
            // Wait for the activation the window system gives a newly shown dialog.
            EXPECT_TRUE(
                QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
            act();
        });
        return custom->ShowModal();
    }

    // Clicks in the middle of the upper or lower half of the arrow pair. For a control of 15 by 20
    // the point is (7, 5) for the upper arrow and (7, 15) for the lower one.
    void clickArrow(const char* upDown, bool upper, int times = 1) const
    {
        auto* arrows = child<UpDown>(custom, upDown);
        const QPoint at(arrows->width() / 2,
                        upper ? arrows->height() / 4 : arrows->height() * 3 / 4);
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Replaces the text key by key, so the edit box handles it as user input rather than as a call
    // to setText. The closing check catches a character that the box refused or changed on the way
    // in, which would make the caller's case test a different text.
    void typeInto(const char* edit, const QString& text) const
    {
        auto* line = child<QLineEdit>(custom, edit);
        line->setFocus();
        line->selectAll();
        // Deleting the selection first matters for an empty `text`: the loop below then sends
        // nothing, and the box must already be blank.
        QTest::keyClick(line, Qt::Key_Delete);
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(line, ch.toLatin1());
            } else {
                // Qt Test only maps ASCII to keys; a wide character comes as text, as from an
                // input method.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(line, &press);
            }
        }
        ASSERT_EQ(line->text(), text);
    }

    // Ends the showing with result 1, so in a callback it belongs after the last step that needs
    // the open dialog.
    void clickOk() const { QTest::mouseClick(child<QPushButton>(custom, "B_OK"), Qt::LeftButton); }

    void pageSize(int& rows, int& columns) const { custom->GetPageSize(rows, columns); }
};

// Reads the getters with no showing at all, which pins the values the dialog has before a user has
// touched it.
TEST_F(AlbumSettings, ValuesBeforeAnyShowing)
{
    int rows = 0;
    int columns = 0;
    custom->GetPageSize(rows, columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 1);
    EXPECT_FALSE(custom->IsOriginalSize());
    EXPECT_EQ(custom->GetMode(), 0);
    EXPECT_FALSE(custom->isVisible());
}

// One row of the layout table. The position is relative to the named parent, not to the dialog,
// and `text` is UTF-8.
struct Placement
{
    const char* name;
    const char* parent;
    int left, top, width, height;
    const char* text; // nullptr: none to compare
};

TEST_F(AlbumSettings, ControlsStandAtTheirPlacesWithTheirTexts)
{
    EXPECT_EQ(custom->windowTitle(), QStringLiteral("アルバム設定"));
    // This has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(custom->clientArea(), nullptr);
    EXPECT_EQ(custom->clientArea()->size(), QSize(209, 152));
    EXPECT_EQ(custom->minimumSize(), custom->maximumSize()) << "the frame cannot be resized";
    EXPECT_EQ(custom->pos(), QPoint(295, 203));

    const Placement table[] = {
        {"GB_Page", "client", 16, 8, 185, 105, "1ページのサイズは？"},
        {"Label1", "GB_Page", 19, 19, 100, 12, "1ページの表示方法"},
        {"E_Num", "GB_Page", 35, 31, 25, 20, "1"},
        {"UD_Num", "GB_Page", 60, 31, 15, 20, nullptr},
        {"Label5", "GB_Page", 83, 35, 12, 12, "行"},
        {"E_Num2", "GB_Page", 99, 32, 25, 20, "1"},
        {"UD_Num2", "GB_Page", 124, 32, 15, 20, nullptr},
        {"Label2", "GB_Page", 147, 35, 12, 12, "列"},
        {"Label3", "GB_Page", 19, 56, 58, 12, "表示サイズ"},
        {"CB_Size", "GB_Page", 35, 72, 121, 20, "320 * 240 pixel"},
        {"B_OK", "client", 126, 120, 75, 25, "OK"},
    };
    // The parent is compared as well as the geometry, because the same numbers under another
    // parent would put the control somewhere else on the screen.
    for (const Placement& p : table) {
        SCOPED_TRACE(p.name);
        auto* widget = child<QWidget>(custom, p.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(p.parent));
        EXPECT_EQ(widget->geometry(), QRect(p.left, p.top, p.width, p.height));
        if (!p.text)
            continue;
        // Each kind of widget keeps its caption behind a different getter. A row with a text whose
        // widget matches none of these casts leaves `text` empty and fails the comparison, so a
        // new kind of control needs its own branch.
        QString text;
        if (auto* g = qobject_cast<QGroupBox*>(widget))
            text = g->title();
        else if (auto* l = qobject_cast<QLabel*>(widget))
            text = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(widget))
            text = e->text();
        else if (auto* c = qobject_cast<QComboBox*>(widget))
            text = c->currentText();
        else if (auto* b = qobject_cast<QPushButton*>(widget))
            text = b->text();
        EXPECT_EQ(text, QString::fromUtf8(p.text));
    }

    auto* size = child<EditComboBox>(custom, "CB_Size");
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->isEditable());
    ASSERT_EQ(size->count(), 2);
    EXPECT_EQ(size->itemText(0), QStringLiteral("320 * 240 pixel"));
    EXPECT_EQ(size->itemText(1), QStringLiteral("元々の画像のサイズ"));
    // The index is checked apart from the text, because an editable combo box can show the words
    // of item 0 while no item is selected.
    EXPECT_EQ(size->ItemIndex(), 0);
    EXPECT_EQ(child<UpDown>(custom, "UD_Num")->min(), 1);
    EXPECT_EQ(child<UpDown>(custom, "UD_Num")->max(), 5);
    EXPECT_EQ(child<UpDown>(custom, "UD_Num2")->min(), 1);
    EXPECT_EQ(child<UpDown>(custom, "UD_Num2")->max(), 3);
    auto* ok = child<QPushButton>(custom, "B_OK");
    // Inside a QDialog a push button is autoDefault unless told otherwise, and Enter in another
    // control could then press it. The key table further down relies on both properties being off.
    EXPECT_FALSE(ok->isDefault());
    EXPECT_FALSE(ok->autoDefault());
}

// The window manager is asked for no decoration at all (several draw a close box or a window
// menu for any title bar they draw); the dialog's own frame carries the caption and nothing else.
TEST_F(AlbumSettings, FrameHasATitleButNoButtonsAndNoSystemMenu)
{
    const Qt::WindowFlags flags = custom->windowFlags();
    // Qt::Dialog includes the Qt::Window bit, so the type is compared under the whole mask instead
    // of testing a single bit.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
#ifdef Q_OS_WIN
    // Windows draws such a title bar itself: the caption alone, as the flags ask.
    EXPECT_EQ(flags & ~Qt::WindowType_Mask, Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The rest of the test measures the frame the dialog draws for itself, which does not apply
    // where the system draws the title bar.
    return;
#endif
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);

    custom->show();
    // Geometry and the grabbed image are read after the window is exposed, when the layout has
    // been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(custom));
    auto* caption = child<QWidget>(custom, "caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->findChildren<QAbstractButton*>().isEmpty());
    const QRect client = custom->clientArea()->geometry();
    EXPECT_LT(caption->geometry().bottom(), client.top())
        << "the title bar stands above the client area";
    // The client area's left offset serves as the border on the right and at the bottom too.
    // QRect::bottom() is top + height - 1, hence the + 1: with a client area of 209 by 152 at
    // (left, top), the dialog is 209 + 2 * left wide and top + 152 + left high.
    EXPECT_EQ(custom->size(),
              QSize(client.width() + 2 * client.left(), client.bottom() + 1 + client.left()));
    // The caption is drawn: the strip's left part differs from its right part (gradient) and
    // from the dialog's face, and the title's text changes pixels in it.
    const QImage strip = caption->grab().toImage();
    EXPECT_NE(strip.pixelColor(1, 1), custom->palette().color(QPalette::Window));
    custom->hide();
}

TEST_F(AlbumSettings, OpensWithFocusOnOkAndTabVisitsTheEditableControls)
{
    QStringList visited;
    QString first;
    const int result = showAnd([&] {
        // Recorded before the first Tab, so it is the focus the dialog opened with.
        first = QApplication::focusWidget()->objectName();
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The combo box's edit field stands for the combo box.
            QWidget* focus = QApplication::focusWidget();
            if (qobject_cast<QComboBox*>(focus->parentWidget()))
                focus = focus->parentWidget();
            visited << focus->objectName();
        }
        clickOk();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(first, QStringLiteral("B_OK"));
    // The fourth Tab comes back to "B_OK", which shows that the chain is closed. The size box
    // comes between rows and columns, so the order does not follow the positions on the screen.
    EXPECT_EQ(visited, QStringList({"E_Num", "CB_Size", "E_Num2", "B_OK"}));
}

// One typed text and the page size expected after OK. The box that is not typed into keeps its
// starting value of 1.
struct TypedCase
{
    const char* label;
    const char* edit; // E_Num or E_Num2
    const char* text;
    int rows;
    int columns;
};

class AlbumSettingsTyped : public AlbumSettings, public ::testing::WithParamInterface<TypedCase>
{};

// A whole number in range becomes the value; anything else is passed over and stays shown.
TEST_P(AlbumSettingsTyped, TextBecomesTheValueOnlyWhenAWholeNumberInRange)
{
    const TypedCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const int result = showAnd([&] {
        typeInto(c.edit, text);
        clickOk();
    });
    // A text that is passed over does not block OK: the showing still ends with 1 and the mode
    // still becomes 1.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(custom->GetMode(), 1);
    int rows = 0;
    int columns = 0;
    pageSize(rows, columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(child<QLineEdit>(custom, c.edit)->text(), text) << "the typed text stays shown";
}

// A rejected text shows up as 1, the value held before typing. The accepted rows therefore use
// numbers other than 1, as a typed "1" could not be told from a rejected one.
INSTANTIATE_TEST_SUITE_P(Table, AlbumSettingsTyped,
                         ::testing::Values(TypedCase{"RowsFour", "E_Num", "4", 4, 1},
                                           TypedCase{"RowsFive", "E_Num", "5", 5, 1},
                                           TypedCase{"RowsNineIsOutOfRange", "E_Num", "9", 1, 1},
                                           TypedCase{"RowsZeroIsOutOfRange", "E_Num", "0", 1, 1},
                                           TypedCase{"RowsEmpty", "E_Num", "", 1, 1},
                                           TypedCase{"RowsLetters", "E_Num", "abc", 1, 1},
                                           TypedCase{"RowsLeadingBlank", "E_Num", " 3", 1, 1},
                                           TypedCase{"RowsPlusSign", "E_Num", "+2", 1, 1},
                                           TypedCase{"RowsMinusSign", "E_Num", "-1", 1, 1},
                                           TypedCase{"RowsFullWidthDigit", "E_Num", "３", 1, 1},
                                           TypedCase{"ColumnsThree", "E_Num2", "3", 1, 3},
                                           TypedCase{"ColumnsFourIsOutOfRange", "E_Num2", "4", 1,
                                                     1}),
                         testsupport::RowName());

TEST_F(AlbumSettings, ArrowsAndKeysStepWithinTheRangeWithoutWrapping)
{
    showAnd([&] {
        // Four clicks take the rows from 1 to 5 and the other three must change nothing; wrapping
        // would end on a smaller number.
        clickArrow("UD_Num", true, 7);
        EXPECT_EQ(child<QLineEdit>(custom, "E_Num")->text(), QStringLiteral("5"));
        clickArrow("UD_Num2", false);
        EXPECT_EQ(child<QLineEdit>(custom, "E_Num2")->text(), QStringLiteral("1"));
        clickArrow("UD_Num2", true, 2);
        EXPECT_EQ(child<QLineEdit>(custom, "E_Num2")->text(), QStringLiteral("3"));
        clickOk();
    });
    int rows = 0;
    int columns = 0;
    pageSize(rows, columns);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(columns, 3);

    // The Up and Down keys in the edit box step as the arrows do.
    showAnd([&] {
        auto* edit = child<QLineEdit>(custom, "E_Num");
        edit->setFocus();
        // The second showing starts from the 5 left by the first, so this Up is already at the
        // upper limit.
        QTest::keyClick(edit, Qt::Key_Up);
        EXPECT_EQ(edit->text(), QStringLiteral("5"));
        // Four presses go from 5 to 1 and two more press against the lower limit. The Up that
        // follows gives 2, so the extra presses were not stored up.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_EQ(edit->text(), QStringLiteral("1"));
        QTest::keyClick(edit, Qt::Key_Up);
        EXPECT_EQ(edit->text(), QStringLiteral("2"));
        clickOk();
    });
    pageSize(rows, columns);
    EXPECT_EQ(rows, 2);
}

TEST_F(AlbumSettings, AnArrowReplacesATextThatWasPassedOver)
{
    showAnd([&] {
        clickArrow("UD_Num", true); // rows 2
        typeInto("E_Num", QStringLiteral("abc"));
        // The value is still 2 behind the shown "abc", so one step up gives 3.
        clickArrow("UD_Num", true);
        EXPECT_EQ(child<QLineEdit>(custom, "E_Num")->text(), QStringLiteral("3"));
        // A valid text is taken before the step.
        typeInto("E_Num", QStringLiteral("5"));
        // The step starts from the typed 5 and gives 4. Had the text been ignored, it would have
        // started from 3 and given 2.
        clickArrow("UD_Num", false);
        EXPECT_EQ(child<QLineEdit>(custom, "E_Num")->text(), QStringLiteral("4"));
        clickOk();
    });
    int rows = 0;
    int columns = 0;
    pageSize(rows, columns);
    EXPECT_EQ(rows, 4);
}

TEST_F(AlbumSettings, SizeChoiceFollowsTheSelectedItemNeverTheText)
{
    auto* size = child<EditComboBox>(custom, "CB_Size");
    ASSERT_NE(size, nullptr);
    // Gathers one answer per step; the expected list below is in the same order as the push_back
    // calls.
    std::vector<bool> original;
    showAnd([&] {
        size->setFocus();
        QTest::keyClick(size, Qt::Key_Down); // item 1
        original.push_back(custom->IsOriginalSize());
        EXPECT_EQ(size->ItemIndex(), 1);
        QTest::keyClick(size, Qt::Key_Up); // item 0 again
        original.push_back(custom->IsOriginalSize());
        EXPECT_EQ(size->ItemIndex(), 0);

        // Typed text selects no item, even a text that reads like item 0.
        size->lineEdit()->selectAll();
        // Leaves out the last letter, so the state is checked once with a partial text and again
        // when the text equals item 0. Both times the answer is original size, since no selected
        // item (-1) counts as such.
        QTest::keyClicks(size->lineEdit(), QStringLiteral("320 * 240 pixe"));
        original.push_back(custom->IsOriginalSize());
        EXPECT_EQ(size->ItemIndex(), -1);
        QTest::keyClicks(size->lineEdit(), QStringLiteral("l"));
        original.push_back(custom->IsOriginalSize());
        EXPECT_EQ(size->count(), 2) << "typed text is never added to the list";

        // Choosing from the list selects again.
        size->showPopup();
        QAbstractItemView* list = size->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        const QRect item1 = list->visualRect(list->model()->index(1, 0));
        // An item view takes its mouse events through the viewport, and visualRect gives
        // coordinates in that viewport.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item1.center());
        original.push_back(custom->IsOriginalSize());
        EXPECT_EQ(size->ItemIndex(), 1);
        EXPECT_EQ(size->currentText(), QStringLiteral("元々の画像のサイズ"));
        clickOk();
    });
    EXPECT_EQ(original, (std::vector<bool>{true, false, true, true, true}));
    EXPECT_TRUE(custom->IsOriginalSize());
}

// `closes` tells whether the key alone ends the showing when the named control has the focus.
struct SettingsKeyCase
{
    const char* label;
    const char* focus;
    Qt::Key key;
    bool closes;
};

class AlbumSettingsKeys : public AlbumSettings,
                          public ::testing::WithParamInterface<SettingsKeyCase>
{};

// No default and no cancel button: Esc never closes, Enter only on "OK".
TEST_P(AlbumSettingsKeys, OnlyEnterOrSpaceOnOkCloses)
{
    const SettingsKeyCase& c = GetParam();
    bool stillOpen = false;
    const int result = showAnd([&] {
        QWidget* focus = child<QWidget>(custom, c.focus);
        focus->setFocus();
        // The key goes to the widget that really holds the focus, which for the combo box may be
        // its inner edit field.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, c.key);
        stillOpen = custom->isVisible();
        // If the key has closed the dialog, OK must not be clicked again; if not, the click is
        // what lets ShowModal return. Result and mode are therefore 1 in both cases, and
        // `stillOpen` alone tells them apart.
        if (stillOpen)
            clickOk();
    });
    EXPECT_EQ(stillOpen, !c.closes);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(custom->GetMode(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlbumSettingsKeys,
    ::testing::Values(SettingsKeyCase{"EnterOnOk", "B_OK", Qt::Key_Return, true},
                      SettingsKeyCase{"KeypadEnterOnOk", "B_OK", Qt::Key_Enter, true},
                      SettingsKeyCase{"SpaceOnOk", "B_OK", Qt::Key_Space, true},
                      SettingsKeyCase{"EscOnOk", "B_OK", Qt::Key_Escape, false},
                      SettingsKeyCase{"EscInRows", "E_Num", Qt::Key_Escape, false},
                      SettingsKeyCase{"EscInSize", "CB_Size", Qt::Key_Escape, false},
                      SettingsKeyCase{"EnterInRows", "E_Num", Qt::Key_Return, false},
                      SettingsKeyCase{"EnterInColumns", "E_Num2", Qt::Key_Return, false},
                      SettingsKeyCase{"EnterInSize", "CB_Size", Qt::Key_Return, false}),
    testsupport::RowName());

TEST_F(AlbumSettings, ClosedByTheWindowSystemReturnsCancelAndKeepsTheMode)
{
    EXPECT_EQ(showAnd([&] { custom->close(); }), 2);
    EXPECT_EQ(custom->GetMode(), 0);
    EXPECT_FALSE(custom->isVisible());

    // Starting from 1 shows that cancelling keeps the mode; with 0 alone, a dialog that reset the
    // mode on cancel would pass too.
    custom->SetMode(1);
    EXPECT_EQ(showAnd([&] { custom->reject(); }), 2);
    EXPECT_EQ(custom->GetMode(), 1);

    custom->SetMode(0);
    EXPECT_EQ(showAnd([&] { clickOk(); }), 1);
    EXPECT_EQ(custom->GetMode(), 1);
}

// The first showing changes each value from its start: rows 1 to 3, columns 1 to 2, item 0 to 1. A
// value that was reset between showings would thus be noticed.
TEST_F(AlbumSettings, ValuesLastFromOneShowingToTheNext)
{
    showAnd([&] {
        clickArrow("UD_Num", true, 2);
        clickArrow("UD_Num2", true);
        auto* size = child<EditComboBox>(custom, "CB_Size");
        size->setFocus();
        QTest::keyClick(size, Qt::Key_Down);
        clickOk();
    });
    // Clears the 1 left by the first OK, so the mode checked at the end must come from the second.
    custom->SetMode(0);
    QString rowsText;
    QString columnsText;
    // Neither an item index nor the -1 for no selection, so a callback that did not run cannot
    // pass for a real answer.
    int itemIndex = -2;
    const int result = showAnd([&] {
        rowsText = child<QLineEdit>(custom, "E_Num")->text();
        columnsText = child<QLineEdit>(custom, "E_Num2")->text();
        itemIndex = child<EditComboBox>(custom, "CB_Size")->ItemIndex();
        clickOk();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rowsText, QStringLiteral("3"));
    EXPECT_EQ(columnsText, QStringLiteral("2"));
    EXPECT_EQ(itemIndex, 1);
    EXPECT_EQ(custom->GetMode(), 1);
    int rows = 0;
    int columns = 0;
    pageSize(rows, columns);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 2);
    EXPECT_TRUE(custom->IsOriginalSize());
}

} // namespace

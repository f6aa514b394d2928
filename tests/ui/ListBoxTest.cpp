// The list box on its own, over a plain list of texts: selection by mouse and keys (also reaching
// rows off the screen), the keys that walk the rows, an empty list, and the rows a screen reader
// finds.
#include "platform/ListBox.h"
#include "platform/ListRowDelegate.h"
#include "tests/ui/RowRecorder.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRowHeight = 12;

class ListBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList texts;
        for (int i = 0; i < 1000; ++i)
            texts << QStringLiteral("row %1").arg(i);
        model.setStringList(texts);
        view = std::make_unique<ListBox>();
        view->setModel(&model);
        recorder = new RowRecorder(kRowHeight, view.get());
        view->setItemDelegate(recorder);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->resize(200, 100);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->setFocus();
    }

    QPoint centreOf(int row) const { return view->visualRect(model.index(row)).center(); }

    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        view->scrollTo(model.index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, centreOf(row));
    }

    // The selected rows, in order.
    std::vector<int> selected() const
    {
        std::vector<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static std::vector<int> range(int first, int last)
    {
        std::vector<int> rows;
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
        return rows;
    }

    // The rows drawn by what `change` causes.
    std::vector<int> drawnBy(const std::function<void()>& change)
    {
        QCoreApplication::processEvents();
        recorder->drawn.clear();
        change();
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        std::vector<int> rows = recorder->drawn;
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    QStringListModel model;
    std::unique_ptr<ListBox> view;
    RowRecorder* recorder = nullptr;
};

TEST_F(ListBoxTest, ShiftAndCtrlExtendTheSelectionAlsoToRowsOffTheScreen)
{
    click(5);
    EXPECT_EQ(selected(), std::vector<int>{5});
    // Shift-click a row far below: the anchor has left the screen, the range is whole.
    click(905, Qt::ShiftModifier);
    EXPECT_EQ(selected(), range(5, 905));
    EXPECT_EQ(view->currentIndex().row(), 905);
    // Ctrl-click takes one row out and puts it back.
    click(903, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), 900u);
    click(903, Qt::ControlModifier);
    EXPECT_EQ(selected(), range(5, 905));

    // Shift with the keys moves the end of the range from the same anchor.
    click(10);
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selected(), range(10, 12));
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(selected(), range(10, 999));
    EXPECT_EQ(view->topRow(), 1000 - view->pageRows());
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(selected(), range(0, 10));

    // A drag with the button held selects the rows it crosses.
    view->selectionModel()->clearSelection();
    const int top = view->topRow();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(top + 1));
    QMouseEvent move(QEvent::MouseMove, QPointF(centreOf(top + 4)),
                     view->viewport()->mapToGlobal(QPointF(centreOf(top + 4))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(top + 4));
    EXPECT_EQ(selected(), range(top + 1, top + 4));
}

// Where each key takes the current row from a given row.
struct ListKeyCase
{
    int from;
    Qt::Key key;
    int to; // -1: one page further than `from`, -2: one page back
};

TEST_F(ListBoxTest, KeysWalkTheRowsAndStopAtTheEnds)
{
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    const int page = view->pageRows();
    ASSERT_EQ(page, view->viewport()->height() / kRowHeight);
    const ListKeyCase cases[] = {
        {10, Qt::Key_Down, 11},   {10, Qt::Key_Up, 9},          {0, Qt::Key_Up, 0},
        {999, Qt::Key_Down, 999}, {10, Qt::Key_PageDown, -1},   {500, Qt::Key_PageUp, -2},
        {2, Qt::Key_PageUp, 0},   {998, Qt::Key_PageDown, 999}, {500, Qt::Key_Home, 0},
        {500, Qt::Key_End, 999},  {500, Qt::Key_Left, 500},     {500, Qt::Key_Right, 500},
    };
    for (const ListKeyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
        view->selectionModel()->setCurrentIndex(model.index(c.from),
                                                QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(view.get(), c.key);
        const int expected = c.to == -1 ? c.from + page : (c.to == -2 ? c.from - page : c.to);
        EXPECT_EQ(view->currentIndex().row(), expected);
        EXPECT_EQ(selected(), std::vector<int>{expected});
        // The current row is on the screen, wholly.
        EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
    }
}

TEST_F(ListBoxTest, RowsFollowTheScrollBarAndTheScreenShowsTheirTexts)
{
    const int page = view->pageRows();
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 1000 - page);
    view->verticalScrollBar()->setValue(400);
    EXPECT_EQ(view->indexAt(QPoint(5, 0)).row(), 400);
    EXPECT_EQ(view->indexAt(QPoint(5, kRowHeight * 2 + 3)).row(), 402);
    EXPECT_EQ(view->visualRect(model.index(401)),
              QRect(0, kRowHeight, view->viewport()->width(), kRowHeight));
    EXPECT_EQ(view->visualRect(model.index(399)).top(), -kRowHeight) << "above the screen";
    EXPECT_FALSE(view->indexAt(QPoint(-1, 5)).isValid());
    EXPECT_FALSE(view->indexAt(QPoint(5, -1)).isValid());

    // Rows inserted above the screen leave it at the same row, which now holds other entries:
    // the screen is drawn again. Rows inserted below it draw nothing.
    const int screen = view->viewport()->height() / kRowHeight + 1;
    const std::vector<int> onScreen = range(400, 400 + screen - 1);
    EXPECT_EQ(drawnBy([&] { model.insertRows(0, 3); }), onScreen);
    EXPECT_EQ(drawnBy([&] { model.insertRows(900, 3); }), std::vector<int>{});
    EXPECT_EQ(drawnBy([&] { model.removeRows(900, 3); }), onScreen);
    EXPECT_EQ(view->topRow(), 400);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 1003 - page);
    EXPECT_EQ(view->indexAt(QPoint(5, 0)).data().toString(), QStringLiteral("row 397"));
    model.removeRows(0, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 503 - page);
    EXPECT_EQ(view->topRow(), 400);
}

TEST(ListBoxEmpty, AnEmptyListOrNoModelHasNoRowsAndTakesKeysAndClicks)
{
    for (const bool withModel : {false, true}) {
        SCOPED_TRACE(withModel ? "empty model" : "no model");
        QStringListModel empty;
        ListBox view;
        if (withModel)
            view.setModel(&empty);
        view.resize(100, 60);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        EXPECT_FALSE(view.indexAt(QPoint(5, 5)).isValid());
        EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
        EXPECT_GT(view.rowHeight(), 0);
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_End);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_FALSE(view.currentIndex().isValid());
        EXPECT_FALSE(view.grab().isNull());
        if (withModel) {
            // The first row gives the height once there is one.
            empty.setStringList({QStringLiteral("a")});
            EXPECT_EQ(view.indexAt(QPoint(5, 1)).row(), 0);
        }
    }
}

// A screen reader finds a list whose children are the rows, named by their texts, selected as
// they are; a row off the screen says so.
TEST_F(ListBoxTest, ScreenReadersFindTheRowsAsChildren)
{
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->childCount(), 1000);
    click(7);
    QAccessibleInterface* row = list->child(7);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("row 7"));
    EXPECT_TRUE(row->state().selected);
    EXPECT_TRUE(row->state().focused);
    EXPECT_FALSE(row->state().offscreen);
    EXPECT_EQ(row->parent(), list);
    EXPECT_EQ(list->indexOfChild(row), 7);
    EXPECT_EQ(list->child(7), row) << "one interface per row";
    EXPECT_EQ(list->focusChild(), row);
    EXPECT_EQ(list->childAt(row->rect().center().x(), row->rect().center().y()), row);
    QAccessibleInterface* offScreenRow = list->child(900);
    EXPECT_TRUE(offScreenRow->state().offscreen);
    EXPECT_FALSE(offScreenRow->state().selected);
    EXPECT_EQ(list->child(1000), nullptr);

    // The rows are read when asked: a row that goes is no longer valid.
    model.removeRows(500, 500);
    EXPECT_EQ(list->childCount(), 500);
    EXPECT_FALSE(offScreenRow->isValid());
    EXPECT_EQ(list->child(900), nullptr);
}

} // namespace

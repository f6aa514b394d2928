// Long lists and long entries in the main window: edits reach the views as the rows they change,
// never as a reset; long loads show their progress and can be cancelled; a line of any length
// loads and shows.
#include "tests/ui/WindowFixture.h"

#include "platform/DirectoryListBox.h"
#include "platform/ListBox.h"
#include "platform/ListRowDelegate.h"
#include "platform/ProgressDialog.h"
#include "tests/ui/RowRecorder.h"
#include "ui/WorkListModel.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace windowtest;

// Loaded entries "/m/track N.mp3", N from 0.
std::string numberedPlaylist(int entries)
{
    std::string bytes;
    for (int i = 0; i < entries; ++i)
        bytes += "/m/track " + std::to_string(i) + ".mp3\r\n";
    return bytes;
}

class BigList : public WindowTest
{
protected:
    void TearDown() override
    {
        ProgressDialog::setDelayForTesting(-1);
        ProgressDialog::setShownScript({});
        WindowTest::TearDown();
    }

    void load(const std::string& name)
    {
        script().add(path(name));
        QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    }

    QScrollBar* bar() const { return form->LB_Selected->verticalScrollBar(); }

    void select(int row) const
    {
        form->LB_Selected->selectionModel()->setCurrentIndex(
            form->LB_Selected->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }
};

TEST_F(BigList, EditsMoveInsertAndRemoveRowsAndTheListStaysWhereItWasScrolled)
{
    showActive();
    file("list.m3u", numberedPlaylist(300));
    const QAbstractItemModelTester namesChecked(
        form->LB_Selected->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QAbstractItemModelTester prefixesChecked(
        form->LB_Directory->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(form->LB_Selected->model(), &QAbstractItemModel::modelReset);
    QSignalSpy prefixResets(form->LB_Directory->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(form->LB_Selected->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(form->LB_Selected->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(form->LB_Selected->model(), &QAbstractItemModel::rowsMoved);

    load("list.m3u");
    ASSERT_EQ(form->workList().Count(), 300);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 299);

    bar()->setValue(100);
    const auto* view = static_cast<ListBox*>(form->LB_Selected);
    ASSERT_EQ(view->topRow(), 100);
    const QModelIndex shown = form->LB_Selected->model()->index(102, 0);
    const QPoint inRow = form->LB_Selected->visualRect(shown).center();
    QTest::mouseClick(form->LB_Selected->viewport(), Qt::LeftButton, Qt::NoModifier, inRow);
    ASSERT_EQ(form->workList().SelectedIndex(), 102);

    // The moved entry stays selected and current by itself; the list does not scroll.
    QTest::mouseClick(form->BB_Down, Qt::LeftButton);
    EXPECT_EQ(form->workList().SelectedIndex(), 103);
    EXPECT_EQ(form->workList().Names()[103], "/m/track 102.mp3");
    EXPECT_EQ(form->LB_Selected->currentIndex().row(), 103);
    EXPECT_EQ(moved.count(), 1);
    QTest::mouseClick(form->BB_Up, Qt::LeftButton);
    QTest::mouseClick(form->BB_Up, Qt::LeftButton);
    EXPECT_EQ(form->workList().SelectedIndex(), 101);
    EXPECT_EQ(form->LB_Selected->currentIndex().row(), 101);
    EXPECT_EQ(view->topRow(), 100);

    // The user scrolls on and deletes the selected entry, now above the screen: the rows move up
    // under the screen, which stays at row 150.
    bar()->setValue(150);
    QTest::mouseClick(form->B_Delete, Qt::LeftButton);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(form->workList().Count(), 299);
    EXPECT_EQ(form->workList().Names()[101], "/m/track 101.mp3") << "the moved entry went";
    EXPECT_EQ(form->workList().SelectedIndex(), -1);
    EXPECT_EQ(selectedRow(form->LB_Selected), -1);
    EXPECT_EQ(view->topRow(), 150);
    EXPECT_EQ(form->LB_Selected->indexAt(inRow).row(), 152);

    // Adding appends rows; the screen stays, also away from the selected entry.
    select(152);
    bar()->setValue(200);
    file("x.mp3");
    form->DirectoryListBox1->setDirectory(m_dir);
    form->B_AllClick(form);
    form->B_AddClick(form);
    EXPECT_EQ(form->workList().Count(), 300);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(view->topRow(), 200);
    EXPECT_EQ(form->workList().SelectedIndex(), 152);
    EXPECT_EQ(selectedRow(form->LB_Selected), 152);

    // A move past the screen's edge brings the moved entry into sight.
    QTest::mouseClick(form->BB_Down, Qt::LeftButton);
    EXPECT_LE(view->topRow(), 153);
    EXPECT_TRUE(form->LB_Selected->viewport()->rect().contains(
        form->LB_Selected->visualRect(form->LB_Selected->currentIndex())));

    QTest::mouseClick(form->B_DeleteAll, Qt::LeftButton);
    EXPECT_EQ(form->LB_Selected->model()->rowCount(), 0);
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(prefixResets.count(), 0);
    EXPECT_TRUE(SystemUi::messages().empty());
}

// The scroll bar counts rows: its range is what the screen cannot show, and a row's rectangle
// follows from the top row.
TEST_F(BigList, RowsAreLaidOutFromTheTopRowWithoutAPassOverTheList)
{
    showActive();
    file("list.m3u", numberedPlaylist(100'000));
    load("list.m3u");
    ASSERT_EQ(form->workList().Count(), 100'000);
    auto* view = static_cast<ListBox*>(form->LB_Selected);
    // The rows are as high as the delegate draws them.
    form->LB_Selected->setItemDelegate(new ListRowDelegate(15, form->LB_Selected));
    QCoreApplication::processEvents(); // the view lays itself out again, later
    const int h = view->rowHeight();
    ASSERT_EQ(h, 15);
    const int page = form->LB_Selected->viewport()->height() / h;
    EXPECT_EQ(bar()->maximum(), 100'000 - page);
    EXPECT_EQ(bar()->pageStep(), page);

    form->LB_Selected->scrollTo(form->LB_Selected->model()->index(99'999, 0));
    EXPECT_EQ(view->topRow(), 100'000 - page);
    const QRect last = form->LB_Selected->visualRect(form->LB_Selected->model()->index(99'999, 0));
    EXPECT_EQ(last.top(), (page - 1) * h);
    EXPECT_EQ(form->LB_Selected->indexAt(last.center()).row(), 99'999);

    // The keyboard walks and pages through the rows.
    form->LB_Selected->setFocus();
    select(99'990);
    QTest::keyClick(form->LB_Selected, Qt::Key_End);
    EXPECT_EQ(form->workList().SelectedIndex(), 99'999);
    QTest::keyClick(form->LB_Selected, Qt::Key_PageUp);
    EXPECT_EQ(form->workList().SelectedIndex(), 99'999 - page);
    QTest::keyClick(form->LB_Selected, Qt::Key_Home);
    EXPECT_EQ(form->workList().SelectedIndex(), 0);
    EXPECT_EQ(view->topRow(), 0);
    EXPECT_FALSE(form->grab().isNull());
}

// Every click on a list of a million entries draws only rows that are on the screen, and each of
// them at most once: the work of a click does not grow with the list.
TEST_F(BigList, EachClickDrawsOnlyRowsOnTheScreen)
{
    showActive();
    file("list.m3u", numberedPlaylist(1'000'000));
    load("list.m3u");
    ASSERT_EQ(form->workList().Count(), 1'000'000);
    showActive(); // the window is active again, whether or not the load showed its progress
    file("x.mp3");
    form->DirectoryListBox1->setDirectory(m_dir);
    auto* view = static_cast<ListBox*>(form->LB_Selected);
    auto* recorder = new RowRecorder(12, view);
    view->setItemDelegate(recorder);
    bar()->setValue(500'000);
    QCoreApplication::processEvents();
    const int page = view->viewport()->height() / view->rowHeight();
    ASSERT_GE(page, 5);
    // Whatever the click leaves for later (a layout, then a repaint) is done.
    const auto settle = [] {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    };
    const auto clickRow = [&](int row) {
        const QModelIndex index = view->model()->index(row, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index).center());
    };

    // What each step may draw at most: the rows it changes, or the screen when the rows on it
    // all change (a page further, a deletion above them).
    const int screen = page + 1; // the last row may show in part
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int atLeast;
        int atMost;
    };
    const Step steps[] = {
        {"click a row", [&] { clickRow(500'002); }, 1, 2},
        {"click another row", [&] { clickRow(500'004); }, 2, 2},
        {"Down key", [&] { QTest::keyClick(view, Qt::Key_Down); }, 2, 2},
        {"Page Down key", [&] { QTest::keyClick(view, Qt::Key_PageDown); }, 1, screen},
        // The focus mark leaves the current row alone.
        {"focus leaves the list", [&] { form->BB_Down->setFocus(Qt::TabFocusReason); }, 1, 1},
        {"move down", [&] { QTest::mouseClick(form->BB_Down, Qt::LeftButton); }, 2, 3},
        {"move up", [&] { QTest::mouseClick(form->BB_Up, Qt::LeftButton); }, 2, 3},
        {"add one below the screen",
         [&] {
             form->B_AllClick(form);
             QTest::mouseClick(form->B_Add, Qt::LeftButton);
         },
         0, 0},
        {"delete the selected entry", [&] { QTest::mouseClick(form->B_Delete, Qt::LeftButton); }, 1,
         screen},
        {"scroll one row", [&] { bar()->setValue(bar()->value() + 1); }, 1, 2},
        {"scroll a page", [&] { bar()->setValue(bar()->value() + page); }, 1, screen},
    };
    view->setFocus();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        settle();
        recorder->drawn.clear();
        step.act();
        settle();
        const int top = view->topRow();
        std::vector<int> drawn = recorder->drawn;
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end())
            << "a row drawn twice";
        EXPECT_GE(drawn.size(), static_cast<std::size_t>(step.atLeast))
            << "the screen was not brought up to date";
        EXPECT_LE(drawn.size(), static_cast<std::size_t>(step.atMost));
        for (const int row : drawn) {
            EXPECT_GE(row, top);
            EXPECT_LE(row, top + page);
        }
        std::printf("[ drawn    ] %-26s %zu rows (%d on the screen)\n", step.what, drawn.size(),
                    page);
    }
    EXPECT_EQ(form->workList().Count(), 1'000'000);
}

TEST_F(BigList, LongLoadShowsItsProgressAndCancelAddsNothing)
{
    showActive();
    file("list.m3u", numberedPlaylist(400'000)); // several reads
    file("small.m3u", "/a.mp3\r\n");
    form->B_AllClick(form); // nothing to add: the folder holds only playlists
    load("small.m3u");
    ASSERT_EQ(form->workList().Count(), 1);
    const QString caption = form->windowTitle();

    struct Seen
    {
        QString title;
        QString text;
        QString button;
        bool modal = false;
    };
    std::vector<Seen> seen;
    ProgressDialog::setDelayForTesting(0);
    ProgressDialog::setShownScript([&](QProgressDialog* dialog) {
        QPushButton* cancel = dialog->findChild<QPushButton*>();
        seen.push_back({dialog->windowTitle(), dialog->labelText(), cancel ? cancel->text() : "",
                        dialog->isModal()});
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    load("list.m3u");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(seen[0].text, QStringLiteral("演奏リストを読みこんでいます…"));
    EXPECT_EQ(seen[0].button, QStringLiteral("中止"));
    EXPECT_TRUE(seen[0].modal);
    EXPECT_EQ(form->workList().Count(), 1) << "a cancelled load adds nothing";
    EXPECT_EQ(form->LB_Selected->model()->rowCount(), 1);
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_TRUE(SystemUi::messages().empty());
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty()) << "the dialog is gone";

    // Not cancelled: the load completes behind the dialog.
    ProgressDialog::setShownScript([&](QProgressDialog*) { seen.push_back({}); });
    load("list.m3u");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(form->workList().Count(), 400'001);
    EXPECT_EQ(form->workList().Names()[400'000], "/m/track 399999.mp3");
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Velmora ") + QString::fromStdString(path("list.m3u")));

    // A short load shows nothing.
    ProgressDialog::setDelayForTesting(-1);
    load("small.m3u");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(form->workList().Count(), 400'002);
}

// While a long load fills the work list, a screen reader's press on a button that edits the list
// changes nothing: the load adds every entry after those that were there.
TEST_F(BigList, NothingChangesTheWorkListWhileALoadRuns)
{
    showActive();
    file("list.m3u", numberedPlaylist(400'000)); // several reads
    file("small.m3u", "/a.mp3\r\n/b.mp3\r\n");
    load("small.m3u");
    select(1);
    form->B_AllClick(form);
    bool pressed = false;
    ProgressDialog::setDelayForTesting(0);
    ProgressDialog::setShownScript([&](QProgressDialog*) {
        for (QPushButton* button : {form->B_DeleteAll, form->B_Delete, form->BB_Up, form->B_Add})
            pressAccessibly(button);
        pressed = true;
    });
    load("list.m3u");
    ASSERT_TRUE(pressed);
    ASSERT_EQ(form->workList().Count(), 400'002);
    EXPECT_EQ(form->LB_Selected->model()->rowCount(), 400'002);
    EXPECT_EQ(form->workList().FullPath(0), "/a.mp3");
    EXPECT_EQ(form->workList().FullPath(1), "/b.mp3");
    EXPECT_EQ(form->workList().FullPath(2), "/m/track 0.mp3");
    EXPECT_EQ(form->workList().FullPath(400'001), "/m/track 399999.mp3");
    EXPECT_TRUE(form->B_DeleteAll->isEnabled());
}

// Before its dialog appears, a long operation's steps still give the event loop turns: timers
// run and windows repaint, though no dialog is up yet.
TEST_F(BigList, StepsBeforeTheDialogAppearsLetTimersRun)
{
    showActive();
    ProgressDialog::setDelayForTesting(60'000);
    ProgressDialog progress(form, QStringLiteral("保存しています…"));
    int fired = 0;
    QTimer::singleShot(0, form, [&] { ++fired; });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3 * ProgressDialog::kPumpMs)
        ASSERT_TRUE(progress.step(1, 2));
    EXPECT_EQ(fired, 1) << "a busy operation still lets the timers run";
    EXPECT_FALSE(progress.wasShown());
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());
}

// A save that runs past the threshold shows its progress; 中止 leaves the old album exactly as it
// was (no file changed, none added, no temporary left), says nothing and opens nothing. A save
// that goes on ends as ever: the completion message, then the index page opened.
TEST_F(BigList, LongSaveShowsItsProgressAndCancelLeavesTheOldAlbum)
{
    showActive();
    folder("album");
    std::string pictures;
    for (int i = 0; i < 40; ++i)
        pictures += "/pics/img " + std::to_string(i) + ".jpg\r\n";
    file("pictures.m3u", pictures);
    load("pictures.m3u");
    pushOk();
    form->MI_AlbumClick(form); // album mode; 5 rows and 3 columns a page unless set otherwise
    const std::string index = path("album/index.html");
    script().add(index);
    form->MI_SaveClick(form);
    ASSERT_EQ(messageTexts(), std::vector<QString>{QStringLiteral("HTMLファイルを開きます．")});
    const auto before = snapshot(path("album"));
    ASSERT_GE(before.size(), 3u);

    // The next save would write other bytes: the list is longer.
    load("pictures.m3u");
    std::vector<QString> seen;
    ProgressDialog::setDelayForTesting(0);
    ProgressDialog::setShownScript([&](QProgressDialog* dialog) {
        seen.push_back(dialog->labelText());
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
    script().add(index);
    form->MI_SaveClick(form);
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("アルバムを保存しています…")});
    EXPECT_EQ(snapshot(path("album")), before) << "the old album is byte for byte as it was";
    EXPECT_EQ(SystemUi::messages().size(), 1u) << "a cancelled save says nothing";
    EXPECT_EQ(SystemUi::openedDocuments().size(), 1u) << "and opens nothing";

    // Saved to the end: the dialog, then the message, then the page, in this order.
    ProgressDialog::setShownScript([&](QProgressDialog* dialog) {
        EXPECT_EQ(SystemUi::messages().size(), 1u) << "no message while saving";
        seen.push_back(dialog->labelText());
    });
    script().add(index);
    form->MI_SaveClick(form);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(SystemUi::messages().size(), 2u);
    ASSERT_EQ(SystemUi::openedDocuments().size(), 2u);
    EXPECT_EQ(SystemUi::openedDocuments()[1], index);
    EXPECT_NE(snapshot(path("album")), before);
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());

    // A playlist save cancelled: the old playlist stays as it was, and nothing is said.
    form->MI_SListClick(form);
    file("old.m3u", "keep\r\n");
    ProgressDialog::setShownScript([&](QProgressDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
    script().add(path("old.m3u"));
    form->MI_SaveClick(form);
    EXPECT_EQ(readBytes(path("old.m3u")), "keep\r\n");
    EXPECT_EQ(SystemUi::messages().size(), 2u);
}

// One line of 300 MB is one entry of 300 MB; its row shows the start of it and says it is cut.
TEST_F(BigList, HugeSingleLineLoadsAndShows)
{
    showActive();
    constexpr std::size_t kSize = 300'000'000;
    {
        const int fd = ::open(path("huge.m3u").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string block(1 << 20, 'x');
        block.replace(0, 3, "/h/");
        for (std::size_t written = 0; written < kSize;) {
            const std::size_t n = std::min(block.size(), kSize - written);
            ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n));
            written += n;
            block[0] = 'y';
        }
        ::close(fd);
    }
    load("huge.m3u");
    ASSERT_EQ(form->workList().Count(), 1);
    const std::string& entry = form->workList().Names()[0];
    ASSERT_EQ(entry.size(), kSize);
    EXPECT_EQ(entry.compare(0, 4, "/h/x"), 0);
    EXPECT_EQ(entry[1 << 20], 'y');
    EXPECT_EQ(entry.back(), 'x');

    const QModelIndex row = form->LB_Selected->model()->index(0, 0);
    const QString shown = row.data(Qt::DisplayRole).toString();
    EXPECT_EQ(shown.size(), WorkListModel::kShownBytes + 1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/h/x")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(row.data(Qt::ToolTipRole).toString().contains(QStringLiteral("300,000,000")));
    // Drawn without trouble, and it can be selected and deleted like any row.
    EXPECT_FALSE(form->grab().isNull());
    select(0);
    QTest::mouseClick(form->B_Delete, Qt::LeftButton);
    EXPECT_EQ(form->workList().Count(), 0);
    ::unlink(path("huge.m3u").c_str());
}

// A cut that falls inside a character leaves that character out instead of showing garbage.
TEST(WorkListRows, ACutThroughACharacterKeepsTheTextReadable)
{
    std::string utf8(WorkListModel::kShownBytes - 1, 'a');
    utf8 += "\xe6\x9b\xb2"; // 曲 across the cut
    const QString shown = WorkListModel::shownText(utf8);
    EXPECT_EQ(shown, QString(WorkListModel::kShownBytes - 1, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(WorkListModel::shownText("\xe6\x9b\xb2.mp3"), QStringLiteral("曲.mp3"));
}

} // namespace

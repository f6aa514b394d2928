// The output modes and the save command, through the real main window and dialog: what follows the
// mode, the bytes written, the messages and the shell-open requests; help, home page and exit.
#include "core/FileSystem.h"
#include "tests/ui/WindowFixture.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/SaveLockHolder.h"
#include "tests/support/TestFiles.h"

#include "platform/DirectoryListBox.h"
#include "platform/EditComboBox.h"
#include "platform/FileDialog.h"
#include "platform/ProgressDialog.h"
#include "platform/UpDown.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <map>

#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace windowtest;
using windowtest::PrintTo; // table rows print as their labels

using testfiles::listFolder;

// Everything that follows the output mode.
struct ModeSettings
{
    QString title;
    QString filter;
    QString defaultExt;
    // The mask is a byte string, unlike its neighbours, because the file list's mask() is compared
    // as it comes. It names which files the list shows, with patterns separated by semicolons.
    std::string mask;
    QString saveText;
    QString saveTip;
    // Holds what GetMode() returns: 0 for a playlist and 1 for an album.
    int mode;

    // The defaulted comparison covers each member, so a new field is checked in every test that
    // compares settings. It must then also be filled, in the same position, in settings() and in
    // both constants below.
    bool operator==(const ModeSettings&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of ModeSettings. Without it a failure would show the raw bytes of the object.
void PrintTo(const ModeSettings& s, std::ostream* out)
{
    *out << s.title.toStdString() << " | " << s.filter.toStdString() << " | "
         << s.defaultExt.toStdString() << " | " << s.mask << " | " << s.saveText.toStdString()
         << " | " << s.saveTip.toStdString() << " | mode " << s.mode;
}

// The values stand in member order, since this is aggregate initialisation: swapping two of the
// QString lines would still compile.
const ModeSettings kPlaylistSettings{QStringLiteral("ソングリストを保存"),
                                     QStringLiteral("演奏リスト(*.m3u)|*.m3u"),
                                     QStringLiteral("m3u"),
                                     "*.mid;*.mp3;*.avi",
                                     QStringLiteral("演奏リストの保存(&S)"),
                                     QStringLiteral("演奏リストを保存する"),
                                     0};
const ModeSettings kAlbumSettings{QStringLiteral("アルバムを保存"),
                                  QStringLiteral("HTML Files(*.html, *.htm)|*.html;*.htm"),
                                  QStringLiteral("html"),
                                  "*.gif;*.jpg",
                                  QStringLiteral("アルバムの保存(&S)"),
                                  QStringLiteral("アルバムを保存する"),
                                  1};

// These link texts are byte strings because they are compared with text cut straight from the
// bytes of the page.
const std::string kPrevious = "前のページへ";
const std::string kNext = "次のページへ";
const std::string kTop = "トップのページへ";

using Row = std::vector<std::string>;
using Links = std::vector<std::pair<std::string, std::string>>; // target, text

// An album page as far as the save command decides it: the pictures row by row, how many carry
// the fixed size, and the links (index pages list the pages). The core tests fix the bytes.
struct AlbumPage
{
    // A row that is opened but gets no picture stays here as an empty Row, so a superfluous row in
    // the page makes a comparison fail.
    std::vector<Row> rows;
    std::size_t sizedPictures = 0;
    // The links keep the order they have in the page, so a comparison also checks that the next or
    // previous link comes before the top link.
    Links links;
};

// Reads line by line with plain searches instead of an HTML parser. It takes at most one row
// start, one picture and one link from a line, and tags must be in the upper-case spelling
// searched for here. A writer that put two pictures on one line would have the second one
// overlooked.
AlbumPage readAlbumPage(const std::string& bytes)
{
    // Returns the text between the first pair of quotes at or after the given position. For <IMG
    // SRC="a.jpg"> at position 0 the opening quote is at 9, so from is 10; the closing quote is at
    // 15 and the 5 characters between are a.jpg. The position must be that of a tag with a quoted
    // attribute.
    const auto quoted = [](const std::string& line, std::size_t at) {
        const std::size_t from = line.find('"', at) + 1;
        return line.substr(from, line.find('"', from) - from);
    };
    AlbumPage page;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        // The row is looked for before the picture, so a picture on the same line as its <TR>
        // lands in the new row and not in the one before.
        if (line.find("<TR>") != std::string::npos)
            page.rows.emplace_back();
        if (const std::size_t img = line.find("<IMG SRC"); img != std::string::npos) {
            if (page.rows.empty()) // a picture outside any row still shows
                page.rows.emplace_back();
            page.rows.back().push_back(quoted(line, img));
            // The size counts when both numbers appear in exactly this spelling and order. A
            // picture with another size, or with none, is still listed in its row but leaves the
            // count alone.
            if (line.find("HEIGHT = \"240\" WIDTH = \"320\"") != std::string::npos)
                ++page.sizedPictures;
        }
        // The target is the quoted attribute, and the text runs from the end of the opening tag to
        // </A>. A line with <A HREF="001.html">001.html</A> therefore gives the pair 001.html,
        // 001.html.
        if (const std::size_t link = line.find("<A HREF"); link != std::string::npos) {
            const std::size_t text = line.find('>', link) + 1;
            page.links.emplace_back(quoted(line, link),
                                    line.substr(text, line.find("</A>", text) - text));
        }
    }
    return page;
}

// Holds the steps the save tests share. The parameterised fixtures further down derive from it as
// well, so a change to the files made here or to a helper reaches their expected values too.
class SaveCommand : public WindowTest
{
protected:
    // The expected values rest on this set: the playlist mask shows song.mp3 and tune.mid, the
    // album mask shows the four pictures. The folder "out" starts empty, so whatever turns up in
    // it was put there by the test or the save.
    void populate() override
    {
        for (const char* name : {"a.jpg", "b.gif", "c.jpg", "d.jpg", "song.mp3", "tune.mid"})
            file(name);
        folder("out");
    }

    // Reads the live dialog, list, menu item and button instead of a stored copy, so a setting
    // that was not carried over to its control shows up. The order must match the members of
    // ModeSettings.
    ModeSettings settings() const
    {
        return {form->SD->Title,       form->SD->Filter,
                form->SD->DefaultExt,  form->FileListBox1->mask(),
                form->MI_Save->text(), form->TB_Save->toolTip(),
                custom->GetMode()};
    }

    // "アルバム(&G)", with the dialog's arrows and size choice worked before "OK".
    void albumMode(int rowsUp = 0, int columnsUp = 0, bool originalSize = false)
    {
        // The answer is queued before the menu item is triggered, because the trigger does not
        // come back until the mode dialog has ended. The step counts are captured by value and
        // used once the dialog is up.
        script().add([=](QDialog* dialog) {
            auto click = [dialog](const char* name, int times) {
                auto* arrows = child<UpDown>(dialog, name);
                // A quarter of the way down lies in the upper half of the control, where the up
                // arrow is. Each click raises the number by one, so zero clicks leave the dialog's
                // starting value.
                for (int i = 0; i < times; ++i)
                    QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier,
                                      QPoint(arrows->width() / 2, arrows->height() / 4));
            };
            click("UD_Num", rowsUp);
            click("UD_Num2", columnsUp);
            // The key goes to the size box after it has the focus and moves the choice one entry
            // down from where it starts. The test of the original size relies on that being the
            // next entry.
            if (originalSize) {
                auto* size = child<EditComboBox>(dialog, "CB_Size");
                size->setFocus();
                QTest::keyClick(size, Qt::Key_Down);
            }
            // The choice of mode takes effect through this button: tests that close the dialog
            // instead find the settings as they were.
            QTest::mouseClick(child<QPushButton>(dialog, "B_OK"), Qt::LeftButton);
        });
        form->MI_Album->trigger();
    }

    // Selects whatever the file list shows and adds it to the work list, so the mode decides what
    // is added. Call albumMode() first to get the four pictures; in playlist mode it adds the two
    // music files.
    void addAll()
    {
        QTest::mouseClick(form->B_All, Qt::LeftButton);
        QTest::mouseClick(form->B_Add, Qt::LeftButton);
    }

    std::string full(const std::string& name) const { return path(name); }
};

TEST_F(SaveCommand, EverySettingFollowsTheMode)
{
    file("z.mp3");
    addAll();
    // The names are read back from the work list rather than written out, so the checks below hold
    // whether or not the list has noticed the file just created.
    const std::vector<std::string> names = form->workList().Names();
    EXPECT_EQ(settings(), kPlaylistSettings);

    albumMode();
    EXPECT_EQ(settings(), kAlbumSettings);
    EXPECT_EQ(form->FileListBox1->items(),
              (std::vector<std::string>{"a.jpg", "b.gif", "c.jpg", "d.jpg"}));
    // The open dialog keeps its playlist settings in album mode.
    script().add(std::nullopt);
    // The queued nullopt stands for a cancelled dialog: the request is still recorded and can be
    // examined, but no file is opened.
    form->MI_Open->trigger();
    EXPECT_EQ(SystemUi::fileDialogs().back().filter, QStringLiteral("演奏リスト(*.m3u)|*.m3u"));
    EXPECT_EQ(SystemUi::fileDialogs().back().defaultExt, QStringLiteral("m3u"));
    // The save dialog is asked with the album settings.
    script().add(std::nullopt);
    form->MI_Save->trigger();
    const FileDialogRequest& save = SystemUi::fileDialogs().back();
    EXPECT_EQ(save.kind, FileDialogKind::Save);
    EXPECT_EQ(save.title, kAlbumSettings.title);
    EXPECT_EQ(save.filter, kAlbumSettings.filter);
    EXPECT_EQ(save.defaultExt, kAlbumSettings.defaultExt);
    EXPECT_TRUE(save.overwritePrompt);

    form->MI_SList->trigger();
    EXPECT_EQ(settings(), kPlaylistSettings);
    // The work list holds music files while the window was in album mode. Neither the new mask nor
    // the rebuilt file list may drop them.
    EXPECT_EQ(form->workList().Names(), names) << "switching modes keeps the work list";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora"));

    // Closed by the window system: the mode stays, and every setting stays with it.
    script().add([](QDialog* dialog) { dialog->close(); });
    form->MI_Album->trigger();
    EXPECT_EQ(settings(), kPlaylistSettings);
    // The save writes a playlist, under the playlist's extension.
    script().add(path("out/list"));
    // The typed path has no extension, so the file that appears tells which mode's default
    // extension was in force: list.m3u here, and list.html had the closed dialog switched the mode
    // after all.
    form->MI_Save->trigger();
    EXPECT_EQ(SystemUi::fileDialogs().back().filter, kPlaylistSettings.filter);
    std::string lines;
    // The work list holds bare names, while a playlist line is the full path followed by CR and
    // LF, the last line included.
    for (const std::string& name : names)
        lines += path(name) + "\r\n";
    EXPECT_EQ(readBytes(path("out/list.m3u")), lines);
    EXPECT_FALSE(exists(path("out/list.html")));
    EXPECT_TRUE(SystemUi::openedDocuments().empty());
    EXPECT_EQ(SystemUi::messages().back().text, QStringLiteral("おわりました"));

    // In album mode, the same close keeps album mode and its settings.
    albumMode();
    script().add([](QDialog* dialog) { dialog->close(); });
    form->MI_Album->trigger();
    EXPECT_EQ(settings(), kAlbumSettings);
}

TEST_F(SaveCommand, FileListIsRebuiltOnlyWhenTheMaskChanges)
{
    // The selection and a file created behind the list's back serve as two probes: reading the
    // folder again would show late.mp3 and clear the selection.
    ctrlClickFile("song.mp3");
    file("late.mp3");
    form->MI_SList->trigger();
    EXPECT_EQ(form->FileListBox1->items(), (std::vector<std::string>{"song.mp3", "tune.mid"}))
        << "the same mask does not read the folder again";
    EXPECT_EQ(form->FileListBox1->selectedFlags(), (std::vector<bool>{true, false}));

    albumMode();
    EXPECT_EQ(form->FileListBox1->items(),
              (std::vector<std::string>{"a.jpg", "b.gif", "c.jpg", "d.jpg"}));
    ctrlClickFile("b.gif");
    file("late.jpg");
    // Choosing album mode a second time keeps the mask, so there are still four entries, not five
    // with late.jpg, and b.gif stays selected.
    albumMode();
    EXPECT_EQ(form->FileListBox1->items().size(), 4u);
    EXPECT_EQ(form->FileListBox1->selectedFlags(), (std::vector<bool>{false, true, false, false}));

    // Here the mask does change, so the folder is read again: late.mp3 appears, and the three
    // entries start unselected.
    form->MI_SList->trigger();
    EXPECT_EQ(form->FileListBox1->items(),
              (std::vector<std::string>{"late.mp3", "song.mp3", "tune.mid"}));
    EXPECT_EQ(form->FileListBox1->selectedFlags(), std::vector<bool>(3, false));
}

TEST_F(SaveCommand, AModeSwitchAfterASaveMakesTheListsFolderCurrentAgain)
{
    addAll();
    script().add(path("out/list.m3u"));
    form->MI_Save->trigger();
    EXPECT_EQ(workingFolder(), path("out")) << "the save dialog makes the file's folder current";
    form->MI_SList->trigger();
    EXPECT_EQ(workingFolder(), path("out")) << "the same mask changes nothing";
    // The switch to the album mask reads the folder again, and for that the list's own folder must
    // be current, not the one the save dialog left behind.
    albumMode();
    EXPECT_EQ(workingFolder(), m_dir);
}

TEST_F(SaveCommand, PlaylistIsWrittenReportedAndNamedInTheCaption)
{
    addAll();
    const std::string target = path("out/list.m3u");
    // The old file is 502 bytes, longer than the new playlist is expected to be. If the save wrote
    // over it without cutting it off, the tail of x characters would remain and the comparison
    // below would fail.
    file("out/list.m3u", std::string(500, 'x') + "\r\n");
    script().add(target);
    QTest::mouseClick(form->TB_Save, Qt::LeftButton);

    EXPECT_EQ(readBytes(target), full("song.mp3") + "\r\n" + full("tune.mid") + "\r\n");
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].text, QStringLiteral("おわりました"));
    EXPECT_EQ(SystemUi::messages()[0].caption, QString());
    EXPECT_EQ(SystemUi::messages()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::None);
    // The caption is the program name, one space and the full path chosen.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora ") + QString::fromStdString(target));
    EXPECT_TRUE(SystemUi::openedDocuments().empty());
    const FileDialogRequest& first = SystemUi::fileDialogs().at(0);
    EXPECT_EQ(first.title, kPlaylistSettings.title);
    EXPECT_EQ(first.filter, kPlaylistSettings.filter);
    EXPECT_EQ(first.defaultExt, kPlaylistSettings.defaultExt);
    EXPECT_TRUE(first.overwritePrompt);
    // Nothing has been chosen yet, so the first dialog gets no starting path. The second request
    // below must carry the target.
    EXPECT_TRUE(first.initialPath.empty());

    // The next save, in either mode, starts from the path chosen last.
    albumMode();
    script().add(std::nullopt);
    form->MI_Save->trigger();
    EXPECT_EQ(SystemUi::fileDialogs().at(1).initialPath, target);

    // An empty work list gives an empty playlist.
    form->MI_SList->trigger();
    QTest::mouseClick(form->B_DeleteAll, Qt::LeftButton);
    script().add(target);
    form->MI_Save->trigger();
    // The file held two lines from the first save, so empty content shows that saving an empty
    // list does replace it.
    EXPECT_EQ(readBytes(target), "");
    // Two messages come from three save commands, since the cancelled one in the middle reports
    // nothing.
    EXPECT_EQ(SystemUi::messages().size(), 2u);
}

// The dialog's rows, columns and size choice, the pictures in the work list's order and the path
// chosen reach the album; then the message, and the index page opened.
TEST_F(SaveCommand, AlbumOfThreePicturesOnTwoByTwoFixedSize)
{
    // Rows and columns start at 1, so one click on each gives a page of 2 by 2.
    albumMode(1, 1);
    ctrlClickFile("a.jpg");
    ctrlClickFile("b.gif");
    ctrlClickFile("c.jpg");
    QTest::mouseClick(form->B_Add, Qt::LeftButton);
    const std::string index = path("out/index.html");
    script().add(index);
    QTest::mouseClick(form->TB_Save, Qt::LeftButton);

    const AlbumPage page = readAlbumPage(readBytes(path("out/000.html")));
    // Pictures fill a row before the next begins: with two columns, a.jpg and b.gif share the
    // first row and c.jpg is alone in the second. Three pictures fit the four places, so 000.html
    // is the sole page.
    EXPECT_EQ(page.rows, (std::vector<Row>{{full("a.jpg"), full("b.gif")}, {full("c.jpg")}}));
    EXPECT_EQ(page.sizedPictures, 3u);
    EXPECT_EQ(page.links, (Links{{index, kTop}})) << "the top link in this system's form";
    // The index page links to its pages by bare name, whereas a page links back to the index by
    // the full path that was chosen.
    EXPECT_EQ(readAlbumPage(readBytes(index)).links, (Links{{"000.html", "000.html"}}));
    EXPECT_EQ(listFolder(path("out")), (std::vector<std::string>{"000.html", "index.html"}));

    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].text, QStringLiteral("HTMLファイルを開きます．"));
    EXPECT_EQ(SystemUi::messages()[0].caption, QStringLiteral("Complete"));
    EXPECT_EQ(SystemUi::messages()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::None);
    EXPECT_EQ(SystemUi::openedDocuments(), std::vector<std::string>{index});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora")) << "an album leaves the caption";
}

TEST_F(SaveCommand, AlbumOfFourPicturesOnOneByThreeOriginalSize)
{
    // Two clicks on the columns alone give 1 row by 3 columns. Four pictures then need two pages:
    // three on 000.html and the remaining d.jpg on 001.html.
    albumMode(0, 2, true);
    addAll();
    const std::string index = path("out/album.html");
    script().add(index);
    form->MI_Save->trigger();

    const AlbumPage page0 = readAlbumPage(readBytes(path("out/000.html")));
    EXPECT_EQ(page0.rows, (std::vector<Row>{{full("a.jpg"), full("b.gif"), full("c.jpg")}}));
    EXPECT_EQ(page0.sizedPictures, 0u);
    // The first page has no previous link and the last has no next link, so each of the two
    // carries one neighbour and the top link.
    EXPECT_EQ(page0.links, (Links{{"001.html", kNext}, {index, kTop}}));
    const AlbumPage page1 = readAlbumPage(readBytes(path("out/001.html")));
    EXPECT_EQ(page1.rows, (std::vector<Row>{{full("d.jpg")}}));
    EXPECT_EQ(page1.sizedPictures, 0u);
    EXPECT_EQ(page1.links, (Links{{"000.html", kPrevious}, {index, kTop}}));
    EXPECT_EQ(readAlbumPage(readBytes(index)).links,
              (Links{{"000.html", "000.html"}, {"001.html", "001.html"}}));
    EXPECT_EQ(listFolder(path("out")),
              (std::vector<std::string>{"000.html", "001.html", "album.html"}));
    EXPECT_EQ(SystemUi::openedDocuments(), std::vector<std::string>{index});
    EXPECT_EQ(SystemUi::messages().size(), 1u);
}

struct TypedNameCase
{
    const char* label;
    bool album;
    const char* typed;
    // The file that must exist after the save, relative to the test folder. It equals the typed
    // name when that already has an extension.
    const char* written;
};

class SaveCommandTypedName : public SaveCommand, public ::testing::WithParamInterface<TypedNameCase>
{};

TEST_P(SaveCommandTypedName, NameWithoutExtensionGetsTheModesOne)
{
    const TypedNameCase& c = GetParam();
    // The mode is set before the files are added, because it decides which ones the list offers.
    if (c.album)
        albumMode();
    addAll();
    script().add(path(c.typed));
    form->MI_Save->trigger();
    EXPECT_TRUE(exists(path(c.written)));
    // Where the typed name is kept as it is, both names denote the same file, and requiring its
    // absence would contradict the check above.
    if (std::strcmp(c.typed, c.written) != 0) {
        EXPECT_FALSE(exists(path(c.typed)));
    }
    // The dialog object itself holds the completed path, so a later save starts from the file
    // really written.
    EXPECT_EQ(form->SD->FileName, path(c.written));
    if (c.album) {
        EXPECT_EQ(SystemUi::openedDocuments(), std::vector<std::string>{path(c.written)});
    } else {
        EXPECT_EQ(form->windowTitle(),
                  QStringLiteral("Velmora ") + QString::fromStdString(path(c.written)));
    }
}

// The two rows with an extension of their own show that it is kept even if it is not the default:
// .txt in playlist mode lies outside the filter, and .htm in album mode is not turned into .html.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveCommandTypedName,
    ::testing::Values(TypedNameCase{"Playlist", false, "out/list", "out/list.m3u"},
                      TypedNameCase{"Album", true, "out/alb", "out/alb.html"},
                      TypedNameCase{"PlaylistKeepsItsOwn", false, "out/list.txt", "out/list.txt"},
                      TypedNameCase{"AlbumKeepsHtm", true, "out/alb.htm", "out/alb.htm"}),
    testsupport::RowName());

// The parameter is true for album mode and false for playlist mode.
class SaveCommandCancel : public SaveCommand, public ::testing::WithParamInterface<bool>
{};

TEST_P(SaveCommandCancel, CancelWritesNothingAndChangesNothing)
{
    if (GetParam())
        albumMode();
    addAll();
    // Both lists are taken after the files are added and before the dialog, so a difference later
    // can come from the cancelled save alone.
    const std::vector<std::string> before = listFolder(m_dir);
    const std::vector<std::string> names = form->workList().Names();
    script().add(std::nullopt);
    QTest::mouseClick(form->TB_Save, Qt::LeftButton);
    EXPECT_EQ(SystemUi::fileDialogs().size(), 1u);
    EXPECT_EQ(listFolder(m_dir), before);
    EXPECT_TRUE(listFolder(path("out")).empty());
    EXPECT_TRUE(SystemUi::messages().empty());
    EXPECT_TRUE(SystemUi::openedDocuments().empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(custom->GetMode(), GetParam() ? 1 : 0);
    EXPECT_EQ(form->workList().Names(), names);
    // A completed save makes the chosen file's folder current; a cancelled one must leave the
    // current folder where it was.
    EXPECT_EQ(workingFolder(), m_dir);
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveCommandCancel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Album" : "Playlist"; });

// Another program holds the lock of the folder the album goes into: the progress dialog says
// that another save is writing there, and 中止 ends the save with every file as it was.
TEST_F(SaveCommand, AlbumIntoAFolderAnotherSaveHoldsWaitsSaysSoAndStops)
{
    albumMode();
    addAll();
    file("out/index.html", "the old index");
    file("out/000.html", "the old page");
    const std::string out = path("out");
    testsupport::SaveLockHolder holder(out);
    ASSERT_TRUE(holder.holds());

    std::vector<QString> shown;
    ProgressDialog::setDelayForTesting(0);
    ProgressDialog::setShownScript([&](QProgressDialog* dialog) {
        shown.push_back(dialog->labelText());
        QPushButton* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("中止"));
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    script().add(path("out/index.html"));
    QTest::mouseClick(form->TB_Save, Qt::LeftButton);
    ProgressDialog::setDelayForTesting(-1);
    ProgressDialog::setShownScript({});
    holder.release();

    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral(
                         "ほかの保存がこのフォルダに書きこみ中です。終わるのを待っています…")});
    EXPECT_EQ(listFolder(out), (std::vector<std::string>{"000.html", "index.html"}));
    EXPECT_EQ(readBytes(path("out/index.html")), "the old index");
    EXPECT_EQ(readBytes(path("out/000.html")), "the old page");
    EXPECT_TRUE(SystemUi::messages().empty());
    EXPECT_TRUE(SystemUi::openedDocuments().empty());
    EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());
}

// Stops a save's first call of one kind until the window's event loop lets it go on (or 5 s
// pass).
class CallHeldByTheWindow : public fsys::Recorder
{
public:
    // The kind of call to hold is given once; an object holds a single call in its life, so each
    // case needs a new one.
    explicit CallHeldByTheWindow(fsys::Op op) : m_op(op) {}

    void before(const fsys::Call& call) override
    {
        // The kind is tested first, so other calls pass without using up the hold. exchange()
        // returns the earlier value: the first matching call gets false and waits, while later
        // ones get true and go straight on, even if two arrive together.
        if (call.op != m_op || m_held.exchange(true))
            return;
        // Sleeps a millisecond at a time, up to 5000 times. The limit turns a window that stands
        // still into a failed check instead of a test that hangs.
        for (int ms = 0; ms < 5000 && !m_released; ++ms)
            ::usleep(1000);
        m_waitedOut = !m_released;
    }
    void release() { m_released = true; }
    // Stays true after the release, so it also tells afterwards whether a call of this kind came
    // at all.
    bool held() const { return m_held; }
    bool waitedOut() const { return m_waitedOut; }

private:
    fsys::Op m_op;
    // The flags are atomic because the held call waits on one thread while the window's timer
    // reads and sets them on another.
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_waitedOut{false};
};

// A save that waits on the disk (a slow stick, a busy disk) does not stop the window, in any
// phase: its timers run and it repaints meanwhile. Here the window's own timer is what lets the
// held call go on, so a save that held the window would wait it out. The save then ends as ever.
TEST_F(SaveCommand, TheWindowLivesWhileASaveWaitsOnTheDisk)
{
    struct Case
    {
        const char* what;
        bool album;
        fsys::Op held;
        bool killedSaveLeftItsStage; // settled first, by removing it
    };
    // The playlist case has to come first: the later cases switch to album mode, and nothing in
    // the loop switches back.
    const Case cases[] = {
        {"a playlist's write", false, fsys::Op::Write, false},
        {"an album's write", true, fsys::Op::Write, false},
        {"settling what a killed save left", true, fsys::Op::Remove, true},
    };
    const std::string stage = path("out/.velmora-killedsaveleftit.stage");
    std::size_t saves = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.album)
            albumMode();
        addAll();
        // The stage folder is put there with a file inside, so the save finds something to clear
        // away and its first Remove call can be held.
        if (c.killedSaveLeftItsStage) {
            folder("out/.velmora-killedsaveleftit.stage");
            ASSERT_EQ(::chmod(stage.c_str(), 0700), 0);
            file("out/.velmora-killedsaveleftit.stage/n0", "a page never put in place");
        }
        CallHeldByTheWindow recorder(c.held);
        QTimer timer;
        // Fires from the window's event loop about every millisecond. It does nothing until a call
        // is being held, so the release cannot come before the wait has begun.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (recorder.held())
                recorder.release();
        });
        timer.start(1);
        // Set just before the save and cleared right after it, because the recorder lives for one
        // turn of the loop and a pointer left behind would dangle.
        fsys::setRecorder(&recorder);
        script().add(path(c.album ? "out/index.html" : "out/list.m3u"));
        QTest::mouseClick(form->TB_Save, Qt::LeftButton);
        fsys::setRecorder(nullptr);
        timer.stop();
        // Without this, the next check would also pass if the save had made no call of the chosen
        // kind and nothing had ever waited.
        EXPECT_TRUE(recorder.held());
        EXPECT_FALSE(recorder.waitedOut()) << "the window stood still while the save waited";
        // Raised before the comparison, so 1, 2 and 3 messages are expected after the three saves.
        // It is an assertion because back() needs at least one message.
        ASSERT_EQ(SystemUi::messages().size(), ++saves);
        EXPECT_EQ(SystemUi::messages().back().text, c.album
                                                        ? QStringLiteral("HTMLファイルを開きます．")
                                                        : QStringLiteral("おわりました"));
        EXPECT_EQ(testfiles::leftovers(path("out")), std::vector<std::string>{});
    }
    EXPECT_FALSE(testfiles::exists(stage));
    EXPECT_EQ(readBytes(path("out/list.m3u")),
              full("song.mp3") + "\r\n" + full("tune.mid") + "\r\n");
    const std::vector<std::string> out = listFolder(path("out"));
    // The work list is carried from case to case, so the number of album pages is not fixed here;
    // two names that must exist are looked for instead of comparing the whole listing.
    for (const char* name : {"000.html", "index.html"})
        EXPECT_NE(std::find(out.begin(), out.end(), name), out.end()) << name;
}

// Whether each control and command of the window is enabled, by name.
std::map<QString, bool> enabledStates(const TForm1* form)
{
    std::map<QString, bool> states;
    for (const QWidget* widget : form->findChildren<QWidget*>())
        if (widget->window() == form && !widget->objectName().isEmpty())
            states[widget->objectName()] = widget->isEnabled();
    for (const QAction* action : form->findChildren<QAction*>())
        if (!action->objectName().isEmpty())
            states[action->objectName()] = action->isEnabled();
    return states;
}

// While a save reads the work list beside the window, nothing reaches the list or starts another
// command: not a screen reader's press on a button or a menu item, not a menu's shortcut, with
// the progress dialog up or not yet. The save writes the list as it was; afterwards every control
// and command is enabled as it was before (one that was disabled stays so) and the focus is back.
TEST_F(SaveCommand, NothingChangesTheWorkListWhileASaveRuns)
{
    struct Case
    {
        const char* what;
        int dialogDelayMs;
    };
    const Case cases[] = {{"before the dialog appears", 60'000}, {"with the dialog up", 0}};
    showActive();
    file("list.m3u", "/m/a.mp3\r\n/m/b.mp3\r\n");
    const std::string saved = "/m/a.mp3\r\n/m/b.mp3\r\n";
    script().add(path("list.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    form->B_AllClick(form); // 追加 would add song.mp3 and tune.mid
    clickWorkListRow(1);    // 削除 and the arrows would act on b.mp3
    ASSERT_EQ(form->focusWidget(), form->LB_Selected);
    form->B_Close->setEnabled(false);
    form->MI_HP->setEnabled(false);
    const std::map<QString, bool> before = enabledStates(form);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressDialog::setDelayForTesting(c.dialogDelayMs);
        CallHeldByTheWindow recorder(fsys::Op::Write);
        bool pressed = false;
        std::map<QString, bool> during;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!recorder.held() || pressed)
                return;
            pressed = true;
            during = enabledStates(form);
            for (QObject* control : std::initializer_list<QObject*>{
                     form->B_DeleteAll, form->B_Delete, form->B_Add, form->BB_Up, form->BB_Down,
                     form->B_All, form->TButton_Open, form->TB_Save})
                pressAccessibly(control);
            for (QMenu* menu : {form->MM_File, form->MI_New, form->MM_Help}) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
                for (int i = 0; i < face->childCount(); ++i)
                    if (QAccessibleActionInterface* actions = face->child(i)->actionInterface())
                        actions->doAction(QAccessibleActionInterface::pressAction());
            }
            for (const Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_G, Qt::Key_M, Qt::Key_X})
                QTest::keyClick(form, key, Qt::ControlModifier);
            recorder.release();
        });
        timer.start(1);
        fsys::setRecorder(&recorder);
        script().add(path("out/list.m3u"));
        QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
        fsys::setRecorder(nullptr);
        timer.stop();
        ProgressDialog::setDelayForTesting(-1);

        ASSERT_TRUE(pressed);
        for (const auto& [name, enabled] : during) {
            const bool command =
                name.startsWith(QLatin1String("B_")) || name.startsWith(QLatin1String("BB_")) ||
                name.startsWith(QLatin1String("MI_")) || name.startsWith(QLatin1String("TB"));
            if (command) {
                EXPECT_FALSE(enabled) << name.toStdString() << " could be pressed during the save";
            }
        }
        EXPECT_EQ(form->workList().Count(), 2);
        EXPECT_EQ(form->workList().FullPath(0), "/m/a.mp3");
        EXPECT_EQ(form->workList().FullPath(1), "/m/b.mp3");
        EXPECT_EQ(form->workList().SelectedIndex(), 1);
        EXPECT_EQ(readBytes(path("out/list.m3u")), saved);
        EXPECT_EQ(messageTexts().back(), QStringLiteral("おわりました"));
        EXPECT_TRUE(SystemUi::openedDocuments().empty());
        EXPECT_EQ(settings(), kPlaylistSettings) << "the mode stays";
        EXPECT_EQ(enabledStates(form), before);
        EXPECT_EQ(form->focusWidget(), form->LB_Selected);
    }
    EXPECT_EQ(messageTexts(), (std::vector<QString>(2, QStringLiteral("おわりました"))));
    EXPECT_EQ(SystemUi::fileDialogs().size(), 3u) << "the load and the two saves";
}

// What the progress dialog shows: its text, whether 中止 can be pressed, whether it is up.
struct DialogState
{
    QString text;
    bool stopEnabled = false;
    bool visible = false;

    bool operator==(const DialogState&) const = default;
};

void PrintTo(const DialogState& state, std::ostream* out)
{
    *out << '"' << state.text.toStdString() << "\" 中止 "
         << (state.stopEnabled ? "enabled" : "disabled") << (state.visible ? "" : ", hidden");
}

DialogState stateOf(QProgressDialog* dialog)
{
    const QPushButton* stop = dialog->findChild<QPushButton*>();
    return {dialog->labelText(), stop && stop->isEnabled(), dialog->isVisible()};
}

// The ways a user asks a progress dialog to stop.
enum class StopBy
{
    Click,
    Escape,
    CloseBox,
    ScreenReader,
};

void askStop(QProgressDialog* dialog, StopBy how)
{
    QPushButton* stop = dialog->findChild<QPushButton*>();
    ASSERT_NE(stop, nullptr);
    switch (how) {
    case StopBy::Click:
        QTest::mouseClick(stop, Qt::LeftButton);
        break;
    case StopBy::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case StopBy::CloseBox:
        dialog->close();
        break;
    case StopBy::ScreenReader:
        pressAccessibly(stop);
        break;
    }
}

const QString kSavingPlaylist = QStringLiteral("演奏リストを保存しています…");
const QString kStopping = QStringLiteral("中止しています…");
const QString kFinishing = QStringLiteral("保存の仕上げをしています。ここからは中止できません…");

class SaveCommandStop : public SaveCommand
{
protected:
    void TearDown() override
    {
        fsys::setRecorder(nullptr);
        ProgressDialog::setDelayForTesting(-1);
        SaveCommand::TearDown();
    }

    struct Seen
    {
        std::optional<DialogState> before; // when the user asked
        std::optional<DialogState> after;  // once every way was tried
    };

    // Saves into `target` through the tool button while the save waits in its first `held`
    // call; once the dialog shows `when`, asks it to stop in every way of `asked`, then lets the
    // save go on.
    Seen saveAndAsk(const std::string& target, fsys::Op held, const DialogState& when,
                    const std::vector<StopBy>& asked)
    {
        ProgressDialog::setDelayForTesting(0);
        CallHeldByTheWindow recorder(held);
        Seen seen;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = form->findChild<QProgressDialog*>();
            if (seen.before || !recorder.held() || !dialog || stateOf(dialog) != when)
                return;
            seen.before = stateOf(dialog);
            for (const StopBy how : asked)
                askStop(dialog, how);
            seen.after = stateOf(dialog);
            recorder.release();
        });
        timer.start(1);
        fsys::setRecorder(&recorder);
        script().add(target);
        QTest::mouseClick(form->TB_Save, Qt::LeftButton);
        fsys::setRecorder(nullptr);
        timer.stop();
        ProgressDialog::setDelayForTesting(-1);
        EXPECT_FALSE(recorder.waitedOut())
            << "the dialog never showed " << ::testing::PrintToString(when);
        EXPECT_TRUE(form->findChildren<QProgressDialog*>().isEmpty());
        return seen;
    }

    const std::vector<StopBy> everyWay = {StopBy::Click, StopBy::Escape, StopBy::CloseBox,
                                          StopBy::ScreenReader};
    const DialogState stopping{kStopping, false, true};
    const DialogState finishing{kFinishing, false, true};
};

// 中止 on a save of a million entries over an older playlist, through the window. While the save
// writes, any way of asking stops it: the dialog says so at once and 中止 is disabled, the old
// file stays byte for byte, nothing is left behind and nothing is said. Once the save is putting
// its file in place, past the point where it could still stop, the dialog says so and no way of
// asking is taken: the save completes, and its message says so.
TEST_F(SaveCommandStop, BeforeAndAfterThePointOfNoReturnAtAMillionEntries)
{
    struct Case
    {
        const char* what;
        fsys::Op held;
        std::vector<StopBy> asked;
        DialogState before;
        DialogState after;
        bool stops;
    };
    const DialogState writing{QStringLiteral("演奏リストを保存しています…"), true, true};
    const Case cases[] = {
        {"a click while it writes", fsys::Op::Write, {StopBy::Click}, writing, stopping, true},
        {"Esc while it writes", fsys::Op::Write, {StopBy::Escape}, writing, stopping, true},
        {"the close box while it writes",
         fsys::Op::Write,
         {StopBy::CloseBox},
         writing,
         stopping,
         true},
        {"a screen reader while it writes",
         fsys::Op::Write,
         {StopBy::ScreenReader},
         writing,
         stopping,
         true},
        {"every way while it puts the file in place", fsys::Op::Replace, everyWay, finishing,
         finishing, false},
    };
    showActive();
    std::string million;
    for (int i = 0; i < 1'000'000; ++i)
        million += "/m/track " + std::to_string(i) + ".mp3\r\n";
    file("million.m3u", million);
    script().add(path("million.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    ASSERT_EQ(form->workList().Count(), 1'000'000);
    const std::string target = path("out/list.m3u");
    const std::string old = "/m/the old list.mp3\r\n";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file("out/list.m3u", old);
        const std::size_t messages = SystemUi::messages().size();
        const Seen seen = saveAndAsk(target, c.held, c.before, c.asked);
        EXPECT_EQ(seen.before, c.before);
        EXPECT_EQ(seen.after, c.after);
        EXPECT_EQ(testfiles::leftovers(path("out")), std::vector<std::string>{});
        if (c.stops) {
            EXPECT_EQ(readBytes(target), old);
            EXPECT_EQ(SystemUi::messages().size(), messages) << "a stopped save says nothing";
        } else {
            EXPECT_TRUE(readBytes(target) == million) << "the saved list is not the million";
            ASSERT_EQ(SystemUi::messages().size(), messages + 1);
            EXPECT_EQ(SystemUi::messages().back().text, QStringLiteral("おわりました"));
        }
    }
    EXPECT_EQ(form->workList().Count(), 1'000'000);
}

// The same for an album saved over an older one: stopped while it writes its pages, the old album
// is as it was and nothing is said or opened; asked in every way while it puts its pages in place,
// it completes, says so and opens its index page.
TEST_F(SaveCommandStop, AnAlbumBeforeAndAfterThePointOfNoReturn)
{
    showActive();
    const auto pictures = [](int count) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += "/pics/img " + std::to_string(i) + ".jpg\r\n";
        return list;
    };
    file("old.m3u", pictures(20));
    file("new.m3u", pictures(100));
    script().add(path("old.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    albumMode();
    const std::string index = path("out/index.html");
    script().add(index);
    QTest::mouseClick(form->TB_Save, Qt::LeftButton);
    ASSERT_EQ(messageTexts(), std::vector<QString>{QStringLiteral("HTMLファイルを開きます．")});
    const auto old = snapshot(path("out"));
    QTest::mouseClick(form->B_DeleteAll, Qt::LeftButton);
    script().add(path("new.m3u"));
    QTest::mouseClick(form->TButton_Open, Qt::LeftButton);
    ASSERT_EQ(form->workList().Count(), 100);

    const DialogState writing{QStringLiteral("アルバムを保存しています…"), true, true};
    Seen seen = saveAndAsk(index, fsys::Op::Write, writing, {StopBy::Click});
    EXPECT_EQ(seen.before, writing);
    EXPECT_EQ(seen.after, stopping);
    EXPECT_EQ(snapshot(path("out")), old) << "the old album is byte for byte as it was";
    EXPECT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::openedDocuments().size(), 1u);

    seen = saveAndAsk(index, fsys::Op::Replace, finishing, everyWay);
    EXPECT_EQ(seen.before, finishing);
    EXPECT_EQ(seen.after, finishing);
    const auto saved = snapshot(path("out"));
    EXPECT_GT(saved.size(), old.size()) << "the new album has more pages";
    EXPECT_EQ(testfiles::leftovers(path("out")), std::vector<std::string>{});
    EXPECT_EQ(messageTexts(), std::vector<QString>(2, QStringLiteral("HTMLファイルを開きます．")));
    ASSERT_EQ(SystemUi::openedDocuments().size(), 2u);
    EXPECT_EQ(SystemUi::openedDocuments().back(), index);
}

TEST_F(SaveCommand, EmptyAlbumIsReportedAndNothingIsWrittenOrOpened)
{
    albumMode();
    script().add(path("out/index.html"));
    form->MI_Save->trigger();
    EXPECT_EQ(SystemUi::fileDialogs().size(), 1u) << "the dialog is shown first";
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    // The wording of the report is left open. What matters is that it is not the success message,
    // neither in its text nor in its caption.
    EXPECT_NE(SystemUi::messages()[0].text, QStringLiteral("HTMLファイルを開きます．"));
    EXPECT_NE(SystemUi::messages()[0].caption, QStringLiteral("Complete"));
    EXPECT_TRUE(listFolder(path("out")).empty());
    EXPECT_TRUE(SystemUi::openedDocuments().empty());
}

TEST_F(SaveCommand, UnknownModeValueWritesNothing)
{
    addAll();
    // Set directly, past the mode dialog, to a value that is neither 0 nor 1. The dialog still
    // answers with a path, but no writer belongs to the mode, so there must be no file, no message
    // and no new caption.
    custom->SetMode(7);
    script().add(path("out/x.m3u"));
    form->MI_Save->trigger();
    EXPECT_TRUE(listFolder(path("out")).empty());
    EXPECT_TRUE(SystemUi::messages().empty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora"));
}

struct FailureCase
{
    const char* label;
    const char* index;       // where the index page is to go
    const char* named;       // the file the message must name
    int reason;              // errno whose text the message must carry, or 0 for any
    bool pageFolderInTheWay; // a folder named 000.html in "out"
};

class SaveCommandAlbumFailure : public SaveCommand,
                                public ::testing::WithParamInterface<FailureCase>
{};

TEST_P(SaveCommandAlbumFailure, ReportsTheFileAndReasonAndKeepsTheOldAlbum)
{
    const FailureCase& c = GetParam();
    file("out/index.html", "old index");
    // The new album would have one page, 000.html, so this page is not among its files. It shows
    // that a failed save does not clear away old pages either.
    file("out/001.html", "old page 1");
    // The folder occupies the name of the first page, so that page cannot be put in place. The
    // file inside shows that the folder is not emptied or replaced to make room.
    if (c.pageFolderInTheWay) {
        folder("out/000.html");
        file("out/000.html/inside", "kept");
    }
    albumMode(1, 1);
    addAll(); // four pictures: one page of 2x2
    const std::vector<std::string> before = listFolder(path("out"));
    script().add(path(c.index));
    form->MI_Save->trigger();

    ASSERT_EQ(SystemUi::messages().size(), 1u);
    const SystemUi::Message& m = SystemUi::messages()[0];
    EXPECT_TRUE(m.text.contains(QString::fromStdString(path(c.named)))) << m.text.toStdString();
    // The row with the folder in the way names no errno, so there the message is checked for the
    // file name alone.
    if (c.reason != 0) {
        EXPECT_TRUE(m.text.contains(QString::fromStdString(fsys::reasonFor(c.reason))))
            << m.text.toStdString();
    }
    EXPECT_EQ(m.icon, MessageIcon::Error);
    EXPECT_NE(m.caption, QStringLiteral("Complete"));
    EXPECT_TRUE(SystemUi::openedDocuments().empty());
    // Equal listings mean that no page was added, none was removed and no temporary file stayed
    // behind.
    EXPECT_EQ(listFolder(path("out")), before);
    EXPECT_EQ(readBytes(path("out/index.html")), "old index");
    EXPECT_EQ(readBytes(path("out/001.html")), "old page 1");
    if (c.pageFolderInTheWay) {
        EXPECT_EQ(readBytes(path("out/000.html/inside")), "kept");
    }
}

// In the second row the target folder does not exist, which gives ENOENT. In the third, the old
// index.html is used as if it were a folder, which gives ENOTDIR.
INSTANTIATE_TEST_SUITE_P(Table, SaveCommandAlbumFailure,
                         ::testing::Values(FailureCase{"PageNameTakenByAFolder", "out/index.html",
                                                       "out/000.html", 0, true},
                                           FailureCase{"FolderGone", "gone/index.html", "gone/",
                                                       ENOENT, false},
                                           FailureCase{"FolderIsAFile", "out/index.html/index.html",
                                                       "out/index.html", ENOTDIR, false}),
                         testsupport::RowName());

// Once the save's first file is in place it goes on to the end; a later file that cannot be put
// in place (a folder appeared at its name) is reported as a save not finished, not as one that
// changed nothing, and the next save into the folder puts the rest in place.
class FolderAtTheOtherTargets : public fsys::Recorder
{
public:
    explicit FolderAtTheOtherTargets(std::string folder) : m_folder(std::move(folder)) {}

    void before(const fsys::Call& call) override
    {
        if (call.op != fsys::Op::Replace || m_done.exchange(true))
            return;
        const std::string first(call.other.substr(call.other.rfind('/') + 1));
        for (const char* name : {"000.html", "001.html", "index.html"}) {
            if (name != first)
                ::mkdir((m_folder + "/" + name).c_str(), 0700);
        }
    }

private:
    std::string m_folder;
    std::atomic<bool> m_done{false};
};

TEST_F(SaveCommand, AFilePastThePointOfNoReturnThatCannotBePutInPlaceIsSaidSo)
{
    albumMode(); // one picture a page
    ctrlClickFile("a.jpg");
    ctrlClickFile("c.jpg");
    QTest::mouseClick(form->B_Add, Qt::LeftButton); // two pages and the index
    const std::string index = path("out/index.html");
    FolderAtTheOtherTargets recorder(path("out"));
    fsys::setRecorder(&recorder);
    script().add(index);
    form->MI_Save->trigger();
    fsys::setRecorder(nullptr);

    ASSERT_EQ(SystemUi::messages().size(), 1u);
    const SystemUi::Message& m = SystemUi::messages()[0];
    EXPECT_TRUE(
        m.text.startsWith(QStringLiteral("アルバムの保存を最後まで終えられませんでした。\n")))
        << m.text.toStdString();
    EXPECT_EQ(m.icon, MessageIcon::Error);
    EXPECT_TRUE(SystemUi::openedDocuments().empty());

    // The folders go; the next save finishes the album.
    for (const char* name : {"000.html", "001.html", "index.html"})
        ::rmdir(path("out/" + std::string(name)).c_str());
    script().add(index);
    form->MI_Save->trigger();
    ASSERT_EQ(SystemUi::messages().size(), 2u);
    EXPECT_EQ(SystemUi::messages()[1].text, QStringLiteral("HTMLファイルを開きます．"));
    EXPECT_EQ(listFolder(path("out")),
              (std::vector<std::string>{"000.html", "001.html", "index.html"}));
}

struct ExitCase
{
    const char* label;
    int how; // 0 menu item, 1 Ctrl+X, 2 "閉じる"
    bool yes;
};

class SaveCommandExit : public SaveCommand, public ::testing::WithParamInterface<ExitCase>
{};

TEST_P(SaveCommandExit, AsksAndClosesOnlyOnYes)
{
    const ExitCase& c = GetParam();
    // The window is made active here and again after the mode dialog, which takes the activation
    // while it is open. The Ctrl+X rows need an active window for the shortcut to be recognised.
    showActive();
    albumMode(2);
    showActive();
    addAll();
    const std::vector<std::string> names = form->workList().Names();
    const ModeSettings before = settings();
    // The answer is queued before the command, since the question is asked and answered before the
    // command returns.
    script().add(c.yes ? MessageAnswer::Yes : MessageAnswer::No);
    switch (c.how) {
    case 0:
        form->MI_Exit->trigger();
        break;
    case 1:
        // The key is sent to the list of selected files, so the rows also show that the list does
        // not keep Ctrl+X for itself.
        QTest::keyClick(form->LB_Selected, Qt::Key_X, Qt::ControlModifier);
        break;
    default:
        QTest::mouseClick(form->B_Close, Qt::LeftButton);
        break;
    }
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].text, QStringLiteral("終了します．\nよろしいですか？"));
    EXPECT_EQ(SystemUi::messages()[0].caption, QStringLiteral("Message"));
    EXPECT_EQ(SystemUi::messages()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::None) << "Yes and No, no icon";
    // Yes closes the window and No leaves it open; the checks after it must hold either way, so
    // even a confirmed exit alters neither the work list nor the settings.
    EXPECT_EQ(form->isVisible(), !c.yes);
    EXPECT_EQ(form->workList().Names(), names);
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Velmora"));
}

INSTANTIATE_TEST_SUITE_P(Table, SaveCommandExit,
                         ::testing::Values(ExitCase{"MenuYes", 0, true},
                                           ExitCase{"MenuNo", 0, false},
                                           ExitCase{"KeyYes", 1, true}, ExitCase{"KeyNo", 1, false},
                                           ExitCase{"CloseButtonYes", 2, true},
                                           ExitCase{"CloseButtonNo", 2, false}),
                         testsupport::RowName());

TEST_F(SaveCommand, HelpOpensTheProgramsOwnPageWhereverTheCurrentFolderIs)
{
    const std::string own = TForm1::helpPagePath();
    ASSERT_FALSE(own.empty()) << "no help page beside the executable";
    const std::string text = readBytes(own);
    EXPECT_NE(text.find("charset"), std::string::npos);
    EXPECT_NE(text.find("Velmora"), std::string::npos);

    // A folder holding an index.html of its own, made current by the folder list.
    folder("site");
    file("site/index.html", "<p>not the help</p>");
    // Changing the list's folder changes the process's current folder too, which the next line
    // makes sure of. A help page opened by a relative name would now find the wrong index.html.
    form->DirectoryListBox1->setDirectory(path("site"));
    ASSERT_EQ(workingFolder(), path("site"));
    QTest::mouseClick(form->TButton_About, Qt::LeftButton);

    // An album saved as index.html, its folder made current by the save dialog.
    albumMode();
    // The list still stands in "site", which has no pictures. It must go back to the test folder
    // before addAll(), or the album would be empty and no page would be opened.
    form->DirectoryListBox1->setDirectory(m_dir);
    addAll();
    script().add(path("out/index.html"));
    form->MI_Save->trigger();
    ASSERT_EQ(workingFolder(), path("out"));
    form->MI_About->trigger();

    // The order is that of the commands: help by the button, the album's index, help by the menu
    // item. Both help requests must give the same path although the current folder differs.
    EXPECT_EQ(SystemUi::openedDocuments(),
              (std::vector<std::string>{own, path("out/index.html"), own}));
}

// The home page is the build's VELMORA_HOMEPAGE (the same value reaches this test): a build
// given an address opens it from both controls; a build given none says so and opens nothing.
TEST_F(SaveCommand, HomePageOpensTheBuildsAddressOrSaysThereIsNone)
{
    const std::string configured = VELMORA_HOMEPAGE;
    if (configured.empty()) {
        script().add(MessageAnswer::Ok);
        script().add(MessageAnswer::Ok);
    }
    QTest::mouseClick(form->TButton_HP, Qt::LeftButton);
    form->MI_HP->trigger();
    if (configured.empty()) {
        EXPECT_TRUE(SystemUi::openedDocuments().empty());
        ASSERT_EQ(SystemUi::messages().size(), 2u);
        for (const SystemUi::Message& message : SystemUi::messages()) {
            EXPECT_EQ(message.text, QStringLiteral("ホームページは設定されていません．"));
            EXPECT_EQ(message.caption, QStringLiteral("Velmora"));
            EXPECT_EQ(message.buttons, MessageButtons::Ok);
            EXPECT_EQ(message.icon, MessageIcon::None);
        }
        return;
    }
    EXPECT_EQ(SystemUi::openedDocuments(), (std::vector<std::string>{configured, configured}));
    const QUrl url(QString::fromStdString(configured), QUrl::StrictMode);
    EXPECT_TRUE(url.isValid());
    EXPECT_TRUE(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_TRUE(SystemUi::messages().empty());
}

// The exit question as the user sees it, outside the test script: Yes and No, no icon, Yes the
// default, and neither Esc nor the frame can dismiss it without an answer.
TEST_F(SaveCommand, RealExitBoxTakesOnlyYesOrNo)
{
    showActive();
    showRealDialogs();
    struct Seen
    {
        bool found = false;
        // Starts with an icon that differs from the expected NoIcon, so a box that never appeared
        // cannot pass the check.
        QMessageBox::Icon icon = QMessageBox::Warning;
        QString text;
        QString title;
        QMessageBox::StandardButtons buttons;
        bool defaultIsYes = false;
        bool openAfterEsc = false;
        bool openAfterClose = false;
    } seen;
    // Runs inside the event loop of the open box: it notes what is shown, tries Esc and then
    // close(), and lastly presses a real button. Both attempts come before the button, which ends
    // the box.
    auto answer = [&seen](bool yes) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.found = true;
        seen.icon = box->icon();
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.buttons = box->standardButtons();
        seen.defaultIsYes = box->defaultButton() == box->button(QMessageBox::Yes);
        QTest::keyClick(box, Qt::Key_Escape);
        seen.openAfterEsc = box->isVisible();
        box->close();
        seen.openAfterClose = box->isVisible();
        // If close() did end the box, there is nothing left to press, and the false flag makes the
        // check after the command fail.
        if (seen.openAfterClose)
            (yes ? box->button(QMessageBox::Yes) : box->button(QMessageBox::No))->click();
    };
    // Never hang: whatever is still modal after a while is ended.
    auto rescue = [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(0);
    };

    // Queued before the command because the trigger blocks in the box's own event loop, and that
    // loop is what runs the timer.
    QTimer::singleShot(0, form, [&] { answer(false); });
    // Started once, before the first question, so its 5 seconds cover both questions. With the
    // form as context, the timer is dropped if the form is destroyed first.
    QTimer::singleShot(5000, form, rescue);
    form->MI_Exit->trigger();
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.text, QStringLiteral("終了します．\nよろしいですか？"));
    EXPECT_EQ(seen.title, QStringLiteral("Message"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(seen.defaultIsYes);
    EXPECT_TRUE(seen.openAfterEsc);
    EXPECT_TRUE(seen.openAfterClose);
    EXPECT_TRUE(form->isVisible());

    // Cleared so that the second round cannot pass on what the first one saw.
    seen = Seen{};
    QTimer::singleShot(0, form, [&] { answer(true); });
    form->MI_Exit->trigger();
    EXPECT_TRUE(seen.found);
    EXPECT_FALSE(form->isVisible());
}

// The completion message has no caption at all; shown for real it keeps it empty (and a platform
// that answers as X11 without an X server, such as offscreen, is no reason to fail).
TEST_F(SaveCommand, RealCompletionBoxHasAnEmptyCaption)
{
    showActive();
    showRealDialogs();
    // Differs from the empty caption expected below, so the check fails if no box was found.
    QString title = QStringLiteral("not shown");
    QString text;
    QTimer::singleShot(0, form, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    QTimer::singleShot(5000, form, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(0);
    });
    // Asks for the box directly with the arguments of the completion message instead of running a
    // save. The call returns after the timer above has pressed OK, so title and text are filled by
    // then.
    EXPECT_EQ(
        SystemUi::messageBox(form, QStringLiteral("おわりました"), QString(), MessageButtons::Ok),
        MessageAnswer::Ok);
    EXPECT_EQ(text, QStringLiteral("おわりました"));
    EXPECT_EQ(title, QString());
}

} // namespace

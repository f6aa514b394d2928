// The open and save dialog: names kept as bytes (names that are not UTF-8 included), a name that
// does not exist accepted for opening, "~" for the home folder, names refused with a message,
// the keys that move between folders, hidden entries, completion, the places column, sorting,
// a huge folder listed while keys keep working, the overwrite question, Qt's Japanese texts,
// names for screen readers, and no settings written anywhere.
#include "tests/ui/WindowFixture.h"

#include "platform/FileChooser.h"
#include "platform/FileDialog.h"
#include "platform/FileNames.h"
#include "platform/FolderModel.h"
#include "platform/MountTable.h"
#include "platform/Places.h"

#include "core/FileSystem.h"
#include "core/PathForm.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <fcntl.h>

namespace {

using namespace windowtest;
using windowtest::PrintTo; // table rows print as their labels

// Code page 932 bytes, as names written on Japanese Windows arrive: ソ (0x83 0x5C) and 表
// (0x95 0x5C) end in the byte of a backslash; neither is valid UTF-8.
const std::string kSo = "\x83\x5c";
const std::string kHyo = "\x95\x5c";

class FileChooserTest : public WindowTest
{
protected:
    // Only *.m3u is offered and m3u is the default extension, which is why names typed without one
    // come back ending in .m3u in the tests below. The overwrite question is off unless a test
    // asks for it.
    static FileDialogRequest request(FileDialogKind kind, bool overwritePrompt = false)
    {
        FileDialogRequest r;
        r.kind = kind;
        r.title = QStringLiteral("テスト");
        r.filter = QStringLiteral("演奏リスト(*.m3u)|*.m3u");
        r.defaultExt = QStringLiteral("m3u");
        r.overwritePrompt = overwritePrompt;
        return r;
    }

    static QTreeView* entries(FileChooser& chooser)
    {
        return child<QTreeView>(&chooser, "entries");
    }

    // The row showing `text`, invalid when none does.
    static QModelIndex rowShown(FileChooser& chooser, const QString& text)
    {
        const QAbstractItemModel* model = entries(chooser)->model();
        const QModelIndexList found =
            model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.constFirst();
    }

    static void click(FileChooser& chooser, const QModelIndex& index)
    {
        QTreeView* list = entries(chooser);
        // A row scrolled out of sight has no point inside the viewport to click, so it is brought
        // into view before its rectangle is taken.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(index).center());
    }

    static void doubleClick(FileChooser& chooser, const QModelIndex& index)
    {
        // Unlike click, this does not scroll: the row must already be visible. The rectangle is
        // taken once, so both presses land on the same point even if the first one changes the
        // list.
        QTreeView* list = entries(chooser);
        const QRect at = list->visualRect(index);
        // As the system delivers a double click: a click, then the second press as a double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    }

    // A folder can still be read after the window appears, so this waits for the listing to end
    // before a test looks at rows. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    static void showAndWait(FileChooser& chooser)
    {
        chooser.show();
        chooser.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    }

    static void typeName(FileChooser& chooser, const QString& text)
    {
        auto* name = child<QLineEdit>(&chooser, "fileName");
        // setText emits textChanged but not textEdited, so a test that depends on typing, such as
        // the completion one, has to send key events instead.
        name->setText(text);
    }

    static void clickAccept(FileChooser& chooser)
    {
        QTest::mouseClick(child<QPushButton>(&chooser, "accept"), Qt::LeftButton);
    }

    static constexpr int kHugeFolder = 100000;

    // "big/000000.m3u" to "big/099999.m3u", made in a scrambled order.
    void makeHugeFolder()
    {
        folder("big");
        for (int i = 0; i < kHugeFolder; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d.m3u", (i * 7919) % kHugeFolder);
            const int fd =
                ::open(path(std::string("big/") + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            ASSERT_GE(fd, 0) << name;
            ::close(fd);
        }
    }
};

TEST_F(FileChooserTest, OpenTakesANameThatDoesNotExistWithTheDefaultExtension)
{
    FileChooser chooser(form, request(FileDialogKind::Open));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    typeName(chooser, QStringLiteral("まだない"));
    clickAccept(chooser);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosenPath(), path("まだない.m3u"));
}

// One list settles four things: the folder comes first, .hidden is left out, a.txt fails the
// filter, and b.M3U passes because the filter ignores case. The two names in code page 932 must
// show as readable text although their bytes are not UTF-8.
TEST_F(FileChooserTest, ListsFoldersThenMatchingFilesAndShowsCodePage932Names)
{
    folder(kSo);
    folder(".hidden");
    file(kHyo + ".m3u");
    file("b.M3U");
    file("a.txt");
    FileChooser chooser(form, request(FileDialogKind::Open));
    EXPECT_EQ(shownTexts(entries(chooser)),
              (std::vector<QString>{QStringLiteral("ソ"), QStringLiteral("b.M3U"),
                                    QStringLiteral("表.m3u")}));
}

// Each row: where the chosen file is, what the user does, the bytes the dialog must return.
struct ByteCase
{
    const char* label;
    FileDialogKind kind;
    const char* typed;    // nullptr: pick the listed file "表.m3u"
    std::string expected; // relative to the test folder
};

class FileChooserBytes : public FileChooserTest, public ::testing::WithParamInterface<ByteCase>
{};

// The path has to come back byte for byte as it is on disk. Both names hold the byte 0x5C, which
// must be kept as part of the name, and reading them as UTF-8 and writing them back would lose the
// 0x83 and 0x95 in front of it.
TEST_P(FileChooserBytes, EntersAFolderNamedInCodePage932AndReturnsItsExactBytes)
{
    const ByteCase& c = GetParam();
    folder(kSo);
    file(kSo + "/" + kHyo + ".m3u");
    FileChooser chooser(form, request(c.kind));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    const QModelIndex so = rowShown(chooser, QStringLiteral("ソ"));
    ASSERT_TRUE(so.isValid());
    doubleClick(chooser, so);
    ASSERT_EQ(chooser.folder(), path(kSo));
    if (c.typed) {
        // Typing "表.m3u" gives UTF-8 text, while the file on disk has 0x95 0x5C for that
        // character. The dialog must match the text against the names it shows and return the
        // listed file's own bytes.
        typeName(chooser, QString::fromUtf8(c.typed));
    } else {
        const QModelIndex hyo = rowShown(chooser, QStringLiteral("表.m3u"));
        ASSERT_TRUE(hyo.isValid());
        click(chooser, hyo);
    }
    clickAccept(chooser);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosenPath(), path(c.expected));
}

// In SaveNewName the result mixes encodings: the folder keeps its code page 932 bytes and the new
// name after it is UTF-8. The nullptr row clicks the listed file; the others type.
INSTANTIATE_TEST_SUITE_P(
    Table, FileChooserBytes,
    ::testing::Values(
        ByteCase{"OpenListed", FileDialogKind::Open, nullptr, kSo + "/" + kHyo + ".m3u"},
        ByteCase{"OpenTypedAsShown", FileDialogKind::Open, "表.m3u", kSo + "/" + kHyo + ".m3u"},
        ByteCase{"SaveNewName", FileDialogKind::Save, "新しい", kSo + "/新しい.m3u"},
        ByteCase{"OpenMissingName", FileDialogKind::Open, "x", kSo + "/x.m3u"}),
    testsupport::RowName());

TEST_F(FileChooserTest, SaveAsksBeforeReplacingAndStaysOnNo)
{
    file("old.m3u", "x");
    FileChooser chooser(form, request(FileDialogKind::Save, true));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    script().add(MessageAnswer::No);
    typeName(chooser, QStringLiteral("old"));
    clickAccept(chooser);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_TRUE(chooser.chosenPath().empty());
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    const SystemUi::Message& asked = SystemUi::messages().front();
    EXPECT_EQ(asked.buttons, MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(asked.icon, MessageIcon::Warning);
    EXPECT_EQ(asked.caption, QStringLiteral("テスト"));
    EXPECT_EQ(asked.text, QCoreApplication::translate(
                              "QFileDialog", "%1 already exists.\nDo you want to replace it?")
                              .arg(QStringLiteral("old.m3u")));

    script().add(MessageAnswer::Yes);
    clickAccept(chooser);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosenPath(), path("old.m3u"));
}

// Qt's own texts come in Japanese, from Qt's catalogue, whatever the locale of the run.
TEST_F(FileChooserTest, StandardTextsAreQtsJapaneseOnes)
{
    struct Text
    {
        QString shown;
        const char* context;
        const char* source;
    };
    FileChooser save(form, request(FileDialogKind::Save));
    FileChooser open(form, request(FileDialogKind::Open));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    const Text texts[] = {
        {child<QPushButton>(&save, "accept")->text(), "QFileDialog", "&Save"},
        {child<QPushButton>(&open, "accept")->text(), "QFileDialog", "&Open"},
        {child<QPushButton>(&save, "cancel")->text(), "QPlatformTheme", "Cancel"},
        {box.button(QMessageBox::Yes)->text(), "QPlatformTheme", "&Yes"},
        {box.button(QMessageBox::No)->text(), "QPlatformTheme", "&No"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.source);
        // translate returns the source text when no catalogue is loaded, so the comparison with it
        // below would pass on an English dialog as well. This check is the one that notices it.
        EXPECT_NE(t.shown, QLatin1String(t.source)) << "Qt's Japanese catalogue is not loaded";
        EXPECT_EQ(t.shown, QCoreApplication::translate(t.context, t.source));
    }
    // Spot checks against the words the help page promises.
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")));
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
}

// Saving and loading through the real dialogs (not the scripted seam) leaves the user's
// configuration and data folders as they were.
TEST_F(FileChooserTest, RealDialogsWriteNoSettings)
{
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; the restore of the two XDG variables below relies on the difference.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    folder("home");
    // All three locations are moved into the empty test home, so a setting written to any of them
    // turns up as an entry there.
    qputenv("HOME", QByteArray::fromStdString(path("home")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path("home/.config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(path("home/.local/share")));
    showRealDialogs();

    // Execute blocks in the dialog's own event loop, so the answer is queued first and runs inside
    // that loop. The zero timer may fire before the dialog is up, hence the wait for it to be the
    // active modal widget. The name is captured by value because the timer fires after this lambda
    // has returned.
    auto answer = [](const QString& name) {
        QTimer::singleShot(0, [name] {
            ASSERT_TRUE(QTest::qWaitFor([] {
                return qobject_cast<FileChooser*>(QApplication::activeModalWidget()) != nullptr;
            }));
            auto* chooser = qobject_cast<FileChooser*>(QApplication::activeModalWidget());
            child<QLineEdit>(chooser, "fileName")->setText(name);
            QTest::mouseClick(child<QPushButton>(chooser, "accept"), Qt::LeftButton);
        });
    };
    answer(QStringLiteral("saved"));
    ASSERT_TRUE(form->SD->Execute());
    EXPECT_EQ(form->SD->FileName, path("saved.m3u"));
    answer(QStringLiteral("loaded"));
    ASSERT_TRUE(form->OD->Execute());
    EXPECT_EQ(form->OD->FileName, path("loaded.m3u"));

    qputenv("HOME", savedHome);
    for (const auto& [name, value] :
         {std::pair{"XDG_CONFIG_HOME", savedConfig}, std::pair{"XDG_DATA_HOME", savedData}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path("home")))
        written.push_back(entry.path().string());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(written.empty()) << written.front();
}

// An environment variable set for one scope and put back afterwards.
class ScopedEnv
{
public:
    // The old value is read in the initializer list, before the body overwrites it. The name is
    // kept as a pointer, so it must outlive the object; the tests pass string literals.
    ScopedEnv(const char* name, const std::string& value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv()
    {
        if (m_saved.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_saved);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    // Null when the variable was not set before; the destructor then removes it instead of leaving
    // it empty.
    QByteArray m_saved;
};

// "~" and "~/..." typed as the name stand for the home folder, in both dialogs.
struct TildeCase
{
    const char* label;
    FileDialogKind kind;
    const char* typed;
    const char* chosen; // relative to home; nullptr: the dialog opens `folder` and stays
    // Appended directly to "home", so it is empty or starts with a slash. It is read only when
    // chosen is null.
    const char* folder; // relative to home
};

class FileChooserTilde : public FileChooserTest, public ::testing::WithParamInterface<TildeCase>
{};

TEST_P(FileChooserTilde, ExpandsToTheHomeFolder)
{
    const TildeCase& c = GetParam();
    folder("home");
    folder("home/Music");
    folder("elsewhere");
    // Set before the dialog is built and, being declared first, restored after the dialog is
    // destroyed.
    const ScopedEnv home("HOME", path("home"));
    FileDialogRequest r = request(c.kind, true);
    // The dialog starts in elsewhere, so ending up in home can only come from the typed "~".
    r.initialPath = path("elsewhere/x.m3u");
    FileChooser chooser(form, r);
    showAndWait(chooser);
    typeName(chooser, QString::fromUtf8(c.typed));
    clickAccept(chooser);
    if (c.chosen) {
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        EXPECT_EQ(chooser.chosenPath(), path(std::string("home/") + c.chosen));
    } else {
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_TRUE(chooser.chosenPath().empty());
        EXPECT_EQ(chooser.folder(), path(std::string("home") + c.folder));
        EXPECT_TRUE(child<QLineEdit>(&chooser, "fileName")->text().isEmpty());
    }
    // This is what a "~" taken as a plain file name would become: the starting folder, the
    // character and the default extension.
    EXPECT_FALSE(exists(path("elsewhere/~.m3u")));
    EXPECT_TRUE(SystemUi::messages().empty());
}

// ~/Music exists as a folder and is opened; ~/Music/list does not exist, so list is a new name in
// that folder and gets .m3u.
INSTANTIATE_TEST_SUITE_P(
    Table, FileChooserTilde,
    ::testing::Values(TildeCase{"SaveTildeOpensHome", FileDialogKind::Save, "~", nullptr, ""},
                      TildeCase{"OpenTildeOpensHome", FileDialogKind::Open, "~", nullptr, ""},
                      TildeCase{"SaveTildeFolderOpensIt", FileDialogKind::Save, "~/Music", nullptr,
                                "/Music"},
                      TildeCase{"SaveIntoHomeSubfolder", FileDialogKind::Save, "~/Music/list",
                                "Music/list.m3u", nullptr},
                      TildeCase{"OpenInHome", FileDialogKind::Open, "~/list", "list.m3u", nullptr}),
    testsupport::RowName());

// A name in a folder that does not exist, or one the system cannot take, is refused with a
// message in Japanese; nothing is chosen and the dialog stays.
struct RefusedCase
{
    const char* label;
    std::string typed;    // relative to the test folder unless it starts with '/'
    // %R stands for the system's reason for a name that is too long; the test fills it in, so its
    // wording is not fixed here.
    std::string expected; // the message; %D stands for the test folder
};

class FileChooserRefuses : public FileChooserTest, public ::testing::WithParamInterface<RefusedCase>
{};

TEST_P(FileChooserRefuses, ANameItCannotTakeWithAMessage)
{
    const RefusedCase& c = GetParam();
    file("plain.txt", "x");
    const auto before = snapshot(m_dir);
    FileChooser chooser(form, request(FileDialogKind::Save, true));
    showAndWait(chooser);
    typeName(chooser, QString::fromUtf8(c.typed));
    clickAccept(chooser);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_TRUE(chooser.chosenPath().empty());
    EXPECT_EQ(chooser.folder(), m_dir);
    QString expected = QString::fromUtf8(c.expected);
    expected.replace(QStringLiteral("%D"), QString::fromStdString(m_dir));
    expected.replace(QStringLiteral("%R"), QString::fromStdString(fsys::reasonFor(ENAMETOOLONG)));
    ASSERT_EQ(SystemUi::messages().size(), 1u);
    EXPECT_EQ(SystemUi::messages()[0].text, expected);
    EXPECT_EQ(SystemUi::messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(SystemUi::messages()[0].caption, QStringLiteral("テスト"));
    EXPECT_EQ(snapshot(m_dir), before) << "nothing written";
}

// The message names the folder that was looked for, not the whole typed path: "no/such/x" reports
// no/such below the test folder, and "missing/" loses its slash. NameTooLong reaches 304 bytes
// with its extension, above the 255 that common Linux file systems allow for one name.
INSTANTIATE_TEST_SUITE_P(
    Table, FileChooserRefuses,
    ::testing::Values(
        RefusedCase{"MissingFolderAbsolute", "/nonexist/x", "フォルダ /nonexist がありません。"},
        RefusedCase{"MissingFolderRelative", "no/such/x", "フォルダ %D/no/such がありません。"},
        RefusedCase{"MissingFolderTypedAsFolder", "missing/", "フォルダ %D/missing がありません。"},
        RefusedCase{"FileTakenForAFolder", "plain.txt/x",
                    "%D/plain.txt はフォルダではありません。"},
        RefusedCase{"NameTooLong", std::string(300, 'a'),
                    std::string(300, 'a') + ".m3u はファイルの名前にできません (%R)"}),
    testsupport::RowName());

// The keys that move between folders, one step after the other: each row is a key pressed in a
// control and the folder shown after it.
TEST_F(FileChooserTest, KeysGoToTheParentBackAndForward)
{
    folder("a");
    folder("a/b");
    file("a/b/x.m3u");
    FileChooser chooser(form, request(FileDialogKind::Open));
    showAndWait(chooser);
    QTreeView* list = entries(chooser);
    auto* name = child<QLineEdit>(&chooser, "fileName");
    // Return opens the list's current row, so the row is made current first. The wait lets the
    // folder's rows arrive before the next name is looked up.
    auto enter = [&](const QString& shown) {
        const QModelIndex index = rowShown(chooser, shown);
        ASSERT_TRUE(index.isValid()) << shown.toStdString();
        list->setFocus();
        list->setCurrentIndex(index);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    };
    enter(QStringLiteral("a"));
    enter(QStringLiteral("b"));
    ASSERT_EQ(chooser.folder(), path("a/b"));

    struct Step
    {
        QWidget* where;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string folder;
    };
    const std::string top = m_dir;
    const std::string above(ParentPart(m_dir, PathForm::Posix));
    // Going to the parent is a new visit, not a step back. After the two parent steps the history
    // is top, a, a/b, a, top; Alt+Left twice therefore gives a and then a/b, and Alt+Right twice
    // gives a and then top. The focus changes between rows because the Alt keys must work from the
    // name field too, while Backspace there stays an editing key.
    const Step steps[] = {
        {name, Qt::Key_Backspace, Qt::NoModifier, path("a/b")}, // edits the name only
        {list, Qt::Key_Backspace, Qt::NoModifier, path("a")},
        {list, Qt::Key_Up, Qt::AltModifier, top},
        {name, Qt::Key_Left, Qt::AltModifier, path("a")},
        {list, Qt::Key_Left, Qt::AltModifier, path("a/b")},
        {name, Qt::Key_Right, Qt::AltModifier, path("a")},
        {list, Qt::Key_Right, Qt::AltModifier, top},
        {list, Qt::Key_Right, Qt::AltModifier, top}, // nothing ahead any more
        {name, Qt::Key_Up, Qt::AltModifier, above},
    };
    // setText leaves the cursor at the end, so the one Backspace sent to this field removes the c.
    name->setText(QStringLiteral("abc"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.folder + " after key " + std::to_string(step.key));
        step.where->setFocus();
        QTest::keyClick(step.where, step.key, step.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
        EXPECT_EQ(chooser.folder(), step.folder);
    }
    EXPECT_EQ(name->text(), QStringLiteral("ab")) << "Backspace in the name field edits it";
    EXPECT_FALSE(child<QToolButton>(&chooser, "forward")->isEnabled());
    EXPECT_TRUE(child<QToolButton>(&chooser, "back")->isEnabled());
}

// Ctrl+H and the list's context menu show and hide the entries whose names start with a dot.
TEST_F(FileChooserTest, CtrlHAndTheContextMenuToggleHiddenEntries)
{
    folder(".config");
    folder("music");
    file(".hidden.m3u");
    file("shown.m3u");
    FileChooser chooser(form, request(FileDialogKind::Open));
    showAndWait(chooser);
    QTreeView* list = entries(chooser);
    const std::vector<QString> visible{QStringLiteral("music"), QStringLiteral("shown.m3u")};
    const std::vector<QString> all{QStringLiteral(".config"), QStringLiteral("music"),
                                   QStringLiteral(".hidden.m3u"), QStringLiteral("shown.m3u")};
    EXPECT_EQ(shownTexts(list), visible);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    EXPECT_TRUE(chooser.showsHidden());
    EXPECT_EQ(shownTexts(list), all);

    // The context menu holds the same toggle, checked now; choosing it hides them again.
    bool wasChecked = false;
    // Queued before the request below, because an open menu can hold its caller until it is
    // closed. The check state is read before trigger, which flips it, and close is needed because
    // trigger does not take the menu down.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        wasChecked = menu->actions()[0]->isChecked();
        menu->actions()[0]->trigger();
        menu->close();
    });
    Q_EMIT list->customContextMenuRequested(QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    EXPECT_TRUE(wasChecked);
    EXPECT_FALSE(chooser.showsHidden());
    EXPECT_EQ(shownTexts(list), visible);
}

// The name field completes names of the folder it points into.
TEST_F(FileChooserTest, TheNameFieldCompletes)
{
    file("abc.m3u");
    file("abd.m3u");
    file("xyz.m3u");
    folder("sub");
    file("sub/song.m3u");
    file("sub/" + kHyo + ".m3u");
    FileChooser chooser(form, request(FileDialogKind::Open));
    showAndWait(chooser);
    auto* name = child<QLineEdit>(&chooser, "fileName");
    QCompleter* completer = name->completer();
    ASSERT_NE(completer, nullptr);
    struct Row
    {
        const char* typed;
        std::vector<QString> completions;
    };
    // Completions keep the folder typed before them: "sub/s" gives "sub/song.m3u". Only the folder
    // in question is searched, so "s" finds the folder sub but not the song inside it, and "q"
    // finds nothing.
    const Row rows[] = {
        {"ab", {QStringLiteral("abc.m3u"), QStringLiteral("abd.m3u")}},
        {"x", {QStringLiteral("xyz.m3u")}},
        {"q", {}},
        {"sub/s", {QStringLiteral("sub/song.m3u")}},
        {"sub/表", {QStringLiteral("sub/表.m3u")}},
        {"s", {QStringLiteral("sub")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        name->clear();
        name->setFocus();
        // ASCII as keys, the rest as an input method commits it.
        for (const QChar ch : QString::fromUtf8(row.typed)) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(name, ch.toLatin1());
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QCoreApplication::sendEvent(name, &commit);
        }
        // setCurrentRow returns false once the row does not exist, which ends the loop; with no
        // completions the first call already fails and found stays empty.
        std::vector<QString> found;
        for (bool more = completer->setCurrentRow(0); more;
             more = completer->setCurrentRow(completer->currentRow() + 1))
            found.push_back(completer->currentCompletion());
        EXPECT_EQ(found, row.completions);
    }
}

// Six lines give three places. The sftp address, the address with a host and the blank line are
// skipped. In the second line the text after the first space is the label, without the carriage
// return, and the path loses its trailing slash. The last line has no line end and still counts,
// and its malformed escapes %zz and %4 stay as typed.
TEST(Bookmarks, FileAddressesPercentDecodedToBytes)
{
    const std::string text = "file:///home/u/%E9%9F%B3%E6%A5%BD\n"
                             "file:///mnt/%83%5C%20x/ Old disk\r\n"
                             "sftp://host/srv\n"
                             "file://host/share\n"
                             "\n"
                             "file:///bad%zz%4";
    const std::vector<Place> places = Places::parseBookmarks(text);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].path, "/home/u/音楽");
    EXPECT_EQ(places[0].label, QStringLiteral("音楽"));
    EXPECT_EQ(places[1].path, "/mnt/\x83\x5c x");
    EXPECT_EQ(places[1].label, QStringLiteral("Old disk"));
    EXPECT_EQ(places[2].path, "/bad%zz%4");
}

// The function gets the text of the settings and the home folder as arguments. $HOME is replaced
// by that folder, a commented-out entry gives way to the active one, and without an entry the
// result is Desktop below home.
TEST(Bookmarks, DesktopFolderFromUserDirs)
{
    EXPECT_EQ(Places::desktopFolder("XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n", "/h"),
              "/h/デスクトップ");
    EXPECT_EQ(Places::desktopFolder("# XDG_DESKTOP_DIR=\"/x\"\nXDG_DESKTOP_DIR=\"/d\"\n", "/h"),
              "/d");
    EXPECT_EQ(Places::desktopFolder("", "/h"), "/h/Desktop");
}

// The places column: home, its desktop, the volumes, then the bookmarks whose folders exist;
// choosing one opens it.
TEST_F(FileChooserTest, PlacesListHomeDesktopVolumesAndBookmarks)
{
    folder("home");
    folder("home/Desktop");
    folder("home/.config");
    folder("home/.config/gtk-3.0");
    folder("音楽");
    folder(kSo);
    file("音楽/song.m3u");
    // The three bookmarks cover a UTF-8 folder without a label, a code page 932 folder with one,
    // and a folder that does not exist and must not be listed.
    file("home/.config/gtk-3.0/bookmarks", "file://" + path("%E9%9F%B3%E6%A5%BD") + "\nfile://" +
                                               path("%83%5C") + " Legacy\nfile://" + path("gone") +
                                               "\n");
    const ScopedEnv home("HOME", path("home"));
    const ScopedEnv config("XDG_CONFIG_HOME", path("home/.config"));
    FileChooser chooser(form, request(FileDialogKind::Open));
    showAndWait(chooser);
    auto* places = child<QListWidget>(&chooser, "places");
    // The text is for display; the path's exact bytes are kept as a byte array under UserRole,
    // since a name that is not UTF-8 could not be recovered from the text.
    std::vector<std::pair<QString, std::string>> shown;
    for (int row = 0; row < places->count(); ++row)
        shown.emplace_back(places->item(row)->text(),
                           places->item(row)->data(Qt::UserRole).toByteArray().toStdString());
    std::vector<std::pair<QString, std::string>> expected{
        {QStringLiteral("ホーム"), path("home")},
        {QStringLiteral("デスクトップ"), path("home/Desktop")}};
    // The volumes differ from machine to machine, so the expected rows are built from the mount
    // table instead of being written out.
    for (const std::string& volume : MountTable::systemVolumes())
        expected.emplace_back(FileNames::display(volume), volume);
    expected.emplace_back(QStringLiteral("音楽"), path("音楽"));
    expected.emplace_back(QStringLiteral("Legacy"), path(kSo));
    EXPECT_EQ(shown, expected);

    // The bookmarks are the last two rows, so 音楽 is second from the end: with one volume there are
    // five rows and it is row 3.
    QListWidgetItem* music = places->item(static_cast<int>(expected.size()) - 2);
    QTest::mouseClick(places->viewport(), Qt::LeftButton, Qt::NoModifier,
                      places->visualItemRect(music).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    EXPECT_EQ(chooser.folder(), path("音楽"));
    EXPECT_EQ(shownTexts(entries(chooser)), std::vector<QString>{QStringLiteral("song.m3u")});
}

// A click on a column's header sorts by it, a second click reverses; folders stay first.
TEST_F(FileChooserTest, SizeAndDateColumnsSort)
{
    using namespace std::chrono_literals;
    folder("z");
    // Sizes and dates both give the ascending order b, c, a (10, 20, 30 bytes; three, two and one
    // hours old), which differs from the order by name. The dates are set explicitly because files
    // created in quick succession could be too close to tell apart.
    file("a.m3u", std::string(30, 'x'));
    file("b.m3u", std::string(10, 'x'));
    file("c.m3u", std::string(20, 'x'));
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(path("a.m3u"), now - 1h);
    std::filesystem::last_write_time(path("b.m3u"), now - 3h);
    std::filesystem::last_write_time(path("c.m3u"), now - 2h);
    FileChooser chooser(form, request(FileDialogKind::Open));
    showAndWait(chooser);
    QTreeView* list = entries(chooser);
    QHeaderView* header = list->header();
    auto names = [&] { return shownTexts(list); };
    // The middle of the section is clicked because a press near its edge would start resizing the
    // column.
    auto clickHeader = [&](int section) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                   header->height() / 2));
    };
    const auto q = [](const char* s) { return QString::fromUtf8(s); };
    struct Step
    {
        int section;
        std::vector<QString> order;
    };
    // The list starts sorted by name. The first click on another column sorts it ascending and the
    // next one descending, so every step changes the order. The folder z stays on top in both
    // directions.
    const Step steps[] = {
        {FolderModel::Size, {q("z"), q("b.m3u"), q("c.m3u"), q("a.m3u")}},
        {FolderModel::Size, {q("z"), q("a.m3u"), q("c.m3u"), q("b.m3u")}},
        {FolderModel::Modified, {q("z"), q("b.m3u"), q("c.m3u"), q("a.m3u")}},
        {FolderModel::Modified, {q("z"), q("a.m3u"), q("c.m3u"), q("b.m3u")}},
        {FolderModel::Name, {q("z"), q("a.m3u"), q("b.m3u"), q("c.m3u")}},
        {FolderModel::Name, {q("z"), q("c.m3u"), q("b.m3u"), q("a.m3u")}},
    };
    EXPECT_EQ(names(), (std::vector<QString>{q("z"), q("a.m3u"), q("b.m3u"), q("c.m3u")}));
    const QModelIndex current = rowShown(chooser, q("c.m3u"));
    list->setCurrentIndex(current);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.section);
        clickHeader(step.section);
        EXPECT_EQ(names(), step.order);
        EXPECT_EQ(list->currentIndex().data().toString(), q("c.m3u")) << "the current entry stays";
    }
    EXPECT_EQ(list->model()->index(1, FolderModel::Size).data().toString().isEmpty(), false);
}

// A folder of 100,000 files: the first screen shows before the folder has been read to its end,
// keys typed meanwhile all arrive, and the list ends complete and sorted.
TEST_F(FileChooserTest, AHugeFolderShowsAtOnceAndKeepsTheKeysTypedMeanwhile)
{
    constexpr int kFiles = kHugeFolder;
    makeHugeFolder();
    FileDialogRequest r = request(FileDialogKind::Save);
    r.initialPath = path("big/");

    // What happens while the folder is still being read: the list's paints, the keys handled.
    struct Watch : QObject
    {
        FileChooser* chooser = nullptr;
        QElapsedTimer clock;
        qint64 firstPaint = -1;
        int paintsWhileListing = 0;
        int keysWhileListing = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (!chooser || !chooser->isListing())
                return false;
            if (event->type() == QEvent::KeyPress)
                ++keysWhileListing;
            if (event->type() == QEvent::Paint && qobject_cast<QWidget*>(watched) &&
                !qobject_cast<QLineEdit*>(watched)) {
                ++paintsWhileListing;
                if (firstPaint < 0)
                    firstPaint = clock.elapsed();
            }
            return false;
        }
    } watch;
    watch.clock.start();
    FileChooser chooser(form, r);
    watch.chooser = &chooser;
    QTreeView* list = entries(chooser);
    list->viewport()->installEventFilter(&watch);
    auto* name = child<QLineEdit>(&chooser, "fileName");
    name->installEventFilter(&watch);
    ASSERT_TRUE(chooser.isListing()) << "the folder was read whole before the window showed";

    // Keys queued as the window system delivers them, typed as soon as the window is asked for.
    const QString typed = QStringLiteral("new list");
    for (const QChar ch : typed) {
        const int key = ch == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (ch.unicode() - 'a');
        QCoreApplication::postEvent(name, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, ch));
        QCoreApplication::postEvent(name,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, ch));
    }
    chooser.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }, 60000));
    const qint64 whole = watch.clock.elapsed();
    list->viewport()->removeEventFilter(&watch);
    name->removeEventFilter(&watch);
    std::printf("[ measured ] %d files: first screen after %lld ms, whole folder after %lld ms\n",
                kFiles, static_cast<long long>(watch.firstPaint), static_cast<long long>(whole));
    RecordProperty("first_screen_ms", static_cast<int>(watch.firstPaint));
    EXPECT_GT(watch.paintsWhileListing, 0) << "the list was first drawn after the whole folder";
    EXPECT_EQ(watch.keysWhileListing, typed.size()) << "keys waited for the whole folder";
    EXPECT_EQ(name->text(), typed);

    const QAbstractItemModel* model = entries(chooser)->model();
    ASSERT_EQ(model->rowCount(), kFiles);
    for (int row = 0; row < kFiles; row += 997) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%06d.m3u", row);
        ASSERT_EQ(model->index(row, 0).data().toString(), QLatin1String(expected));
    }
    EXPECT_EQ(model->index(kFiles - 1, 0).data().toString(), QStringLiteral("099999.m3u"));
    clickAccept(chooser);
    EXPECT_EQ(chooser.chosenPath(), path("big/new list.m3u"));
}

// The real overwrite question: the warning icon, and a box wide enough for its whole caption.
TEST_F(FileChooserTest, TheOverwriteQuestionShowsAWarningAndItsWholeCaption)
{
    file("old.m3u", "x");
    FileDialogRequest r = request(FileDialogKind::Save, true);
    r.title = QStringLiteral("ソングリストを保存 - 演奏リストの保存先を選んでください");
    FileChooser chooser(form, r);
    showAndWait(chooser);
    showRealDialogs();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    int width = 0;
    // This runs inside the event loop of the box, which holds clickAccept until it is answered, so
    // it is queued first. The values are copied out before the click on No, which ends the box.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        icon = box->icon();
        caption = box->windowTitle();
        width = box->width();
        box->button(QMessageBox::No)->click();
    });
    typeName(chooser, QStringLiteral("old"));
    clickAccept(chooser);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(caption, r.title);
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GT(width, titleFont.horizontalAdvance(r.title));
    EXPECT_TRUE(chooser.isVisible()) << "No keeps the dialog open";
}

// What a screen reader finds in the dialog: each control by its role and the name of its label
// without the shortcut mark or colon, combo boxes by their label and not their value, and no
// hidden control.
TEST_F(FileChooserTest, AccessibleTreeNamesEveryControlByItsLabel)
{
    FileChooser chooser(form, request(FileDialogKind::Save));
    showAndWait(chooser);
    std::map<QString, std::pair<QAccessible::Role, QString>> found;
    std::vector<QString> hidden;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* kid = face->child(i);
            if (!kid)
                continue;
            if (auto* widget = qobject_cast<QWidget*>(kid->object())) {
                if (!widget->isVisible())
                    hidden.push_back(widget->objectName());
                if (!widget->objectName().isEmpty())
                    found[widget->objectName()] = {kid->role(), kid->text(QAccessible::Name)};
                if (qobject_cast<QComboBox*>(widget))
                    continue;
            }
            walk(kid);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&chooser));
    const auto label = [](const char* source) {
        return QCoreApplication::translate("QFileDialog", source);
    };
    struct Expected
    {
        const char* objectName;
        QAccessible::Role role;
        QString name;
    };
    const Expected expected[] = {
        {"lookIn", QAccessible::ComboBox, QString()},
        {"back", QAccessible::Button, label("Back")},
        {"forward", QAccessible::Button, label("Forward")},
        {"up", QAccessible::Button, label("Parent Directory")},
        {"places", QAccessible::List, QStringLiteral("よく使う場所")},
        {"entries", QAccessible::Tree, label("Files")},
        {"fileName", QAccessible::EditableText, QString()},
        {"fileType", QAccessible::ComboBox, QString()},
        {"accept", QAccessible::Button, QString()},
        {"cancel", QAccessible::Button, QString()},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.objectName);
        const auto at = found.find(QLatin1String(e.objectName));
        ASSERT_NE(at, found.end());
        EXPECT_EQ(at->second.first, e.role);
        const QString name = at->second.second;
        if (!e.name.isEmpty()) {
            EXPECT_EQ(name, e.name);
        }
        EXPECT_FALSE(name.isEmpty());
        for (const QChar mark : {QChar(u'&'), QChar(u'('), QChar(u':'), QChar(0xFF1A)})
            EXPECT_FALSE(name.contains(mark)) << name.toStdString();
    }
    // Combo boxes go by their label, whatever they show.
    auto* lookIn = child<QComboBox>(&chooser, "lookIn");
    EXPECT_NE(found[QStringLiteral("lookIn")].second, lookIn->currentText());
    EXPECT_NE(found[QStringLiteral("fileType")].second,
              child<QComboBox>(&chooser, "fileType")->currentText());
    // Qt's Japanese labels, as spoken: no "(&N)", no colon.
    EXPECT_EQ(found[QStringLiteral("lookIn")].second, QStringLiteral("アドレス"));
    EXPECT_EQ(found[QStringLiteral("fileName")].second, QStringLiteral("ファイル名"));
    EXPECT_EQ(found[QStringLiteral("fileType")].second, QStringLiteral("ファイルの種類"));
    EXPECT_EQ(found[QStringLiteral("accept")].second, QStringLiteral("保存"));
    EXPECT_TRUE(hidden.empty()) << hidden.front().toStdString();
    // Beside its name, each combo box says its value through its text interface.
    for (const char* box : {"lookIn", "fileType"}) {
        SCOPED_TRACE(box);
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(child<QComboBox>(&chooser, box))->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(0, text->characterCount()),
                  child<QComboBox>(&chooser, box)->currentText());
    }
    EXPECT_EQ(child<QComboBox>(&chooser, "fileType")->currentText(),
              QStringLiteral("演奏リスト(*.m3u)"));
    EXPECT_EQ(child<QComboBox>(&chooser, "lookIn")->currentText(), QString::fromStdString(m_dir));
}

} // namespace

namespace {

// What a typed name means, on a file system described by a table: each row is what the user
// typed in a dialog and what the dialog does with it.
TEST(TypedNames, MeanWhatTheFileSystemHoldsThere)
{
    using K = fsys::Kind;
    using A = TypedName::Action;
    const std::map<std::string, std::pair<K, K>> disk{
        // path: what it is, and what it is with links followed
        {"/", {K::Directory, K::Directory}},        {"/w", {K::Directory, K::Directory}},
        {"/w/sub", {K::Directory, K::Directory}},   {"/w/old.m3u", {K::Regular, K::Regular}},
        {"/w/plain.txt", {K::Regular, K::Regular}}, {"/w/~", {K::Regular, K::Regular}},
        {"/w/dangling.m3u", {K::Link, K::Missing}}, {"/w/to-sub", {K::Link, K::Directory}},
        {"/h", {K::Directory, K::Directory}},       {"/h/Music", {K::Directory, K::Directory}},
    };
    const auto kindOf = [&disk](const std::string& path, bool follow) {
        const auto found = disk.find(path);
        if (found == disk.end())
            return K::Missing;
        return follow ? found->second.second : found->second.first;
    };
    const QString replace = QCoreApplication::translate(
        "QFileDialog", "%1 already exists.\nDo you want to replace it?");
    const std::string longName(300, 'a');
    struct Row
    {
        const char* label;
        bool save;
        bool prompt;
        std::string typed;
        bool listed;
        A action;
        std::string path;
        QString message;
    };
    const Row rows[] = {
        {"NewNameGetsTheExtension", false, false, "new", false, A::Choose, "/w/new.m3u", {}},
        {"AnExtensionStays", false, false, "notes.txt", false, A::Choose, "/w/notes.txt", {}},
        {"AFolderOpens", false, false, "sub", false, A::OpenFolder, "/w/sub", {}},
        {"ALinkToAFolderOpens", true, true, "to-sub", false, A::OpenFolder, "/w/to-sub", {}},
        {"AnAbsolutePath", false, false, "/w/sub/x", false, A::Choose, "/w/sub/x.m3u", {}},
        {"TildeIsHome", false, false, "~", false, A::OpenFolder, "/h", {}},
        {"TildePath", true, true, "~/Music/list", false, A::Choose, "/h/Music/list.m3u", {}},
        {"AListedTildeIsAName", false, false, "~", true, A::Choose, "/w/~.m3u", {}},
        {"MissingFolder",
         true,
         true,
         "no/x",
         false,
         A::Refuse,
         {},
         QStringLiteral("フォルダ /w/no がありません。")},
        {"AFileTakenForAFolder",
         false,
         false,
         "plain.txt/x",
         false,
         A::Refuse,
         {},
         QStringLiteral("/w/plain.txt はフォルダではありません。")},
        {"NameTooLong",
         true,
         false,
         longName,
         false,
         A::Refuse,
         {},
         QString::fromStdString(longName) + QStringLiteral(".m3u はファイルの名前にできません (") +
             QString::fromStdString(fsys::reasonFor(ENAMETOOLONG)) + QStringLiteral(")")},
        {"SavingOverAFileAsks", true, true, "old", false, A::AskToReplace, "/w/old.m3u",
         replace.arg(QStringLiteral("old.m3u"))},
        {"SavingOverADanglingLinkAsks", true, true, "dangling", false, A::AskToReplace,
         "/w/dangling.m3u", replace.arg(QStringLiteral("dangling.m3u"))},
        {"SavingWithoutThePromptChooses", true, false, "old", false, A::Choose, "/w/old.m3u", {}},
        {"OpeningAFileChooses", false, true, "old.m3u", true, A::Choose, "/w/old.m3u", {}},
        {"SavingANewName", true, true, "new", false, A::Choose, "/w/new.m3u", {}},
    };
    const TypedNameRules shared{"/w", "/h", "m3u", false, false, kindOf};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TypedNameRules rules = shared;
        rules.save = row.save;
        rules.overwritePrompt = row.prompt;
        const TypedName meant = interpretTypedName(row.typed, row.listed, rules);
        EXPECT_EQ(meant.action, row.action);
        EXPECT_EQ(meant.path, row.path);
        EXPECT_EQ(meant.message.toStdString(), row.message.toStdString());
    }
}

// In a folder of 100,000 files, while it is read and after, every key typed into the name field
// looks at no more names than two binary searches and the page of completions it offers, and
// the completions are the right ones.
TEST_F(FileChooserTest, EachKeyInAHugeFolderLooksAtAPageOfNames)
{
    makeHugeFolder();
    // Two binary searches over 100,000 names (17 steps each, and one more to end a range) and
    // one page: before, every key ran through all 100,000.
    constexpr std::size_t kMostPerKey = 2 * 18 + FileChooser::kCompletionPage;
    FileDialogRequest r = request(FileDialogKind::Save);
    r.initialPath = path("big/");
    FileChooser chooser(form, r);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    auto* name = child<QLineEdit>(&chooser, "fileName");
    QCompleter* completer = name->completer();
    name->setFocus();
    ASSERT_TRUE(chooser.isListing());
    int keysWhileListing = 0;
    for (const char key : std::string("0123")) {
        QTest::keyClick(name, key);
        keysWhileListing += chooser.isListing() ? 1 : 0;
        EXPECT_LE(chooser.namesTouchedByLastKey(), kMostPerKey);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(keysWhileListing, 0) << "the folder was read before any key";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }, 60000));

    struct Step
    {
        const char* typed; // the name field after the key
        int completions;
        const char* first;
        const char* last;
    };
    const int page = static_cast<int>(FileChooser::kCompletionPage);
    const Step steps[] = {
        {"0", page, "000000.m3u", "000199.m3u"},   {"09", page, "090000.m3u", "090199.m3u"},
        {"099", page, "099000.m3u", "099199.m3u"}, {"0999", 100, "099900.m3u", "099999.m3u"},
        {"09999", 10, "099990.m3u", "099999.m3u"}, {"099999.m3u", 1, "099999.m3u", "099999.m3u"},
        {"099999.m3ux", 0, nullptr, nullptr},      {"1", 0, nullptr, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        name->clear();
        std::size_t most = 0;
        for (const char key : std::string(step.typed)) {
            QTest::keyClick(name, key);
            most = std::max(most, chooser.namesTouchedByLastKey());
        }
        EXPECT_LE(most, kMostPerKey);
        EXPECT_GT(most, 0u);
        EXPECT_LE(completer->model()->rowCount(), page);
        ASSERT_EQ(completer->completionCount(), step.completions);
        if (step.completions == 0)
            continue;
        completer->setCurrentRow(0);
        EXPECT_EQ(completer->currentCompletion(), QLatin1String(step.first));
        completer->setCurrentRow(step.completions - 1);
        EXPECT_EQ(completer->currentCompletion(), QLatin1String(step.last));
    }
    // Backspace costs no more.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_LE(chooser.namesTouchedByLastKey(), kMostPerKey);

    // From the folder above, a typed path into the huge folder: the key that ends the folder part
    // reads that folder's first piece, the others a page; the rest of it arrives between keys.
    chooser.setFolder(m_dir);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    name->clear();
    std::size_t mostPathKey = 0;
    for (const char key : std::string("big/0999")) {
        QTest::keyClick(name, key);
        mostPathKey = std::max(mostPathKey, chooser.namesTouchedByLastKey());
    }
    EXPECT_LE(mostPathKey, kMostPerKey + FileChooser::kFirstPiece);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QTest::keyClick(name, '9');
        QTest::keyClick(name, Qt::Key_Backspace);
        return completer->completionCount() == 100;
    }));
    completer->setCurrentRow(99);
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("big/099999.m3u"));
    EXPECT_LE(chooser.namesTouchedByLastKey(), kMostPerKey);
}

// A path typed whole, with the completion popup open, is opened by one Enter; a completion
// chosen in the popup is opened by the Enter that chooses it.
TEST_F(FileChooserTest, OneEnterOpensWhatTheNameFieldShows)
{
    folder("sub");
    file("sub/song.m3u");
    file("sub/sonata.m3u");
    struct Row
    {
        const char* label;
        std::string typed;
        int down; // Down keys in the popup before Enter
        std::string chosen;
    };
    const Row rows[] = {
        {"TypedWhole", path("sub/song.m3u"), 0, path("sub/song.m3u")},
        {"ChosenInThePopup", path("sub/so"), 1, path("sub/sonata.m3u")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FileChooser chooser(form, request(FileDialogKind::Open));
        showAndWait(chooser);
        auto* name = child<QLineEdit>(&chooser, "fileName");
        name->clear();
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(row.typed));
        QAbstractItemView* popup = name->completer()->popup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        for (int i = 0; i < row.down; ++i)
            QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        EXPECT_EQ(chooser.chosenPath(), row.chosen);
        EXPECT_FALSE(popup->isVisible());
    }
}

// Going to the parent folder selects the folder one came from, and the places column marks the
// place that is the folder shown: home only while home is shown.
TEST_F(FileChooserTest, UpSelectsTheFolderOneCameFromAndThePlacesFollow)
{
    folder("home");
    folder("home/a");
    folder("home/b");
    folder("home/a/inner");
    const ScopedEnv home("HOME", path("home"));
    const ScopedEnv config("XDG_CONFIG_HOME", path("home/.config"));
    FileDialogRequest r = request(FileDialogKind::Open);
    r.initialPath = path("home/a/inner/");
    FileChooser chooser(form, r);
    showAndWait(chooser);
    QTreeView* list = entries(chooser);
    auto* places = child<QListWidget>(&chooser, "places");
    const auto lit = [&] {
        const QList<QListWidgetItem*> selected = places->selectedItems();
        return selected.isEmpty() ? QString() : selected.front()->text();
    };
    EXPECT_EQ(lit(), QString());
    struct Step
    {
        std::string folder;
        QString selected;
        QString place;
    };
    const Step steps[] = {
        {path("home/a"), QStringLiteral("inner"), QString()},
        {path("home"), QStringLiteral("a"), QStringLiteral("ホーム")},
        {m_dir, QStringLiteral("home"), QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.folder);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Backspace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
        EXPECT_EQ(chooser.folder(), step.folder);
        EXPECT_EQ(list->currentIndex().siblingAtColumn(0).data().toString(), step.selected);
        EXPECT_EQ(selectedRow(list), list->currentIndex().row());
        EXPECT_EQ(lit(), step.place);
    }
    // A place chosen is lit; leaving it for a folder below puts the light out.
    QTest::mouseClick(places->viewport(), Qt::LeftButton, Qt::NoModifier,
                      places->visualItemRect(places->item(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
    EXPECT_EQ(chooser.folder(), path("home"));
    EXPECT_EQ(lit(), QStringLiteral("ホーム"));
    chooser.setFolder(path("home/b"));
    EXPECT_EQ(lit(), QString());
}

// Files dropped from a file manager on the name field take the dialog to the first of them: its
// folder shown, the file selected and named, by its exact bytes.
TEST_F(FileChooserTest, AFileDroppedOnTheNameFieldIsWhereTheDialogGoes)
{
    folder(kSo);
    file(kSo + "/" + kHyo + ".m3u");
    struct Row
    {
        const char* label;
        std::string dropped;
        std::string folder;
        QString name;
    };
    const Row rows[] = {
        {"AFile", kSo + "/" + kHyo + ".m3u", path(kSo), QStringLiteral("表.m3u")},
        {"AFolder", kSo, path(kSo), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FileChooser chooser(form, request(FileDialogKind::Open));
        showAndWait(chooser);
        auto* name = child<QLineEdit>(&chooser, "fileName");
        QMimeData data;
        // As a file manager writes the address: each byte of the path percent-encoded.
        data.setData(QStringLiteral("text/uri-list"),
                     "file://" +
                         QByteArray::fromStdString(path(row.dropped)).toPercentEncoding("/") +
                         "\r\n");
        ASSERT_TRUE(data.hasUrls());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(name, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(name, &drop);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isListing(); }));
        EXPECT_EQ(chooser.folder(), row.folder);
        EXPECT_EQ(name->text(), row.name);
        if (row.name.isEmpty())
            continue;
        EXPECT_EQ(entries(chooser)->currentIndex().siblingAtColumn(0).data().toString(), row.name);
        clickAccept(chooser);
        EXPECT_EQ(chooser.chosenPath(), path(row.dropped));
    }
}

// The dialog's first size fits the screen it opens on, at any scale: 720 by 420 where there is
// room, nine tenths of the free area where there is not (a 1280 x 1024 screen at scale 2).
TEST(FileChooserSize, FollowsTheFreeAreaOfTheScreen)
{
    struct Row
    {
        QRect available;
        QSize size;
    };
    const Row rows[] = {
        {QRect(0, 0, 1920, 1050), QSize(720, 420)},
        {QRect(0, 0, 640, 512), QSize(576, 420)},
        {QRect(0, 24, 640, 488), QSize(576, 420)},
        {QRect(0, 0, 400, 300), QSize(360, 270)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileChooser::defaultSize(row.available), row.size) << row.available.width();
}

// A dialog whose frame would stick out of the free area is moved the least it must be: its bottom
// edge off a scaled screen (Qt centres a dialog on its owner), and one larger than the area.
TEST(FileChooserSize, IsPlacedWithinTheFreeArea)
{
    struct Row
    {
        QRect framed;
        QPoint placed;
    };
    const QRect area(0, 24, 640, 488); // a 1280 x 1024 screen at scale 2, below a panel
    const Row rows[] = {
        {QRect(10, 40, 300, 200), QPoint(10, 40)},  // inside: stays
        {QRect(50, 100, 576, 446), QPoint(50, 66)}, // its bottom off the screen
        {QRect(100, 30, 576, 200), QPoint(64, 30)}, // its right edge off the screen
        {QRect(-20, 0, 300, 200), QPoint(0, 24)},   // above and left of the area
        {QRect(30, 50, 700, 500), QPoint(0, 24)},   // larger than the area
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileChooser::placeWithin(row.framed, area), row.placed) << row.framed.top();
}

} // namespace

namespace {

// The message boxes as the user meets them: the default button, and what Esc and the close box
// answer. A box with an answer for Esc gives the close box that answer; the exit question has
// none, so it has no close box (it draws its own title bar, with none, where the window manager
// would draw one) and Esc and the close command leave it open.
class MessageBoxes : public WindowTest
{};

TEST_F(MessageBoxes, TheCloseBoxAnswersAsEscOrThereIsNone)
{
    showActive();
    showRealDialogs();
    struct Row
    {
        const char* label;
        MessageButtons buttons;
        QMessageBox::StandardButton defaultButton;
        bool closeBox;
        std::optional<MessageAnswer> afterEsc;   // nothing: Esc leaves it open
        std::optional<MessageAnswer> afterClose; // nothing: closing leaves it open
    };
    const Row rows[] = {
        {"Ok", MessageButtons::Ok, QMessageBox::Ok, true, MessageAnswer::Ok, MessageAnswer::Ok},
        {"Overwrite", MessageButtons::YesNoDefaultNo, QMessageBox::No, true, MessageAnswer::No,
         MessageAnswer::No},
        {"Exit", MessageButtons::YesNo, QMessageBox::Yes, false, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        for (const bool byClose : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (byClose ? " closed" : " Esc"));
            QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
            bool closeHint = true;
            bool frameless = false;
            bool openAfter = false;
            QTimer::singleShot(0, form, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                shownDefault = box->standardButton(box->defaultButton());
                closeHint = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
                frameless = box->windowFlags().testFlag(Qt::FramelessWindowHint);
                if (byClose)
                    box->close();
                else
                    QTest::keyClick(box, Qt::Key_Escape);
                openAfter = box->isVisible();
                if (openAfter)
                    box->button(QMessageBox::No)->click();
            });
            const MessageAnswer answer = SystemUi::messageBox(
                form, QStringLiteral("本文"), QStringLiteral("見出し"), row.buttons);
            EXPECT_EQ(shownDefault, row.defaultButton);
            const std::optional<MessageAnswer> expected = byClose ? row.afterClose : row.afterEsc;
            EXPECT_EQ(openAfter, !expected.has_value());
            EXPECT_EQ(answer, expected.value_or(MessageAnswer::No));
            if (!row.closeBox) {
                // No close box: where the window manager would draw one, no frame of its.
                EXPECT_TRUE(frameless || !closeHint);
            }
        }
    }
}

} // namespace

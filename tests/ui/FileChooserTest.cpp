// The open and save dialog: names kept as bytes (names that are not UTF-8 included), a name that
// does not exist accepted for opening, the overwrite question, Qt's Japanese texts, and no
// settings written anywhere.
#include "tests/ui/WindowFixture.h"

#include "platform/FileChooser.h"
#include "platform/FileDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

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

    static QListWidgetItem* itemShown(FileChooser& chooser, const QString& text)
    {
        auto* list = child<QListWidget>(&chooser, "entries");
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.constFirst();
    }

    static void doubleClick(FileChooser& chooser, QListWidgetItem* item)
    {
        auto* list = child<QListWidget>(&chooser, "entries");
        const QRect at = list->visualItemRect(item);
        // As the system delivers a double click: a click, then the second press as a double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    }

    static void typeName(FileChooser& chooser, const QString& text)
    {
        auto* name = child<QLineEdit>(&chooser, "fileName");
        name->setText(text);
    }

    static void clickAccept(FileChooser& chooser)
    {
        QTest::mouseClick(child<QPushButton>(&chooser, "accept"), Qt::LeftButton);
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

TEST_F(FileChooserTest, ListsFoldersThenMatchingFilesAndShowsCodePage932Names)
{
    folder(kSo);
    folder(".hidden");
    file(kHyo + ".m3u");
    file("b.M3U");
    file("a.txt");
    FileChooser chooser(form, request(FileDialogKind::Open));
    auto* list = child<QListWidget>(&chooser, "entries");
    std::vector<QString> shown;
    for (int row = 0; row < list->count(); ++row)
        shown.push_back(list->item(row)->text());
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("ソ"), QStringLiteral("b.M3U"),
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

TEST_P(FileChooserBytes, EntersAFolderNamedInCodePage932AndReturnsItsExactBytes)
{
    const ByteCase& c = GetParam();
    folder(kSo);
    file(kSo + "/" + kHyo + ".m3u");
    FileChooser chooser(form, request(c.kind));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    QListWidgetItem* so = itemShown(chooser, QStringLiteral("ソ"));
    ASSERT_NE(so, nullptr);
    doubleClick(chooser, so);
    ASSERT_EQ(chooser.folder(), path(kSo));
    if (c.typed) {
        typeName(chooser, QString::fromUtf8(c.typed));
    } else {
        QListWidgetItem* hyo = itemShown(chooser, QStringLiteral("表.m3u"));
        ASSERT_NE(hyo, nullptr);
        QTest::mouseClick(child<QListWidget>(&chooser, "entries")->viewport(), Qt::LeftButton,
                          Qt::NoModifier,
                          child<QListWidget>(&chooser, "entries")->visualItemRect(hyo).center());
    }
    clickAccept(chooser);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosenPath(), path(c.expected));
}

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
    EXPECT_EQ(asked.buttons, MessageButtons::YesNo);
    EXPECT_EQ(asked.icon, MessageIcon::None);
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
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    folder("home");
    qputenv("HOME", QByteArray::fromStdString(path("home")));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path("home/.config")));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(path("home/.local/share")));
    showRealDialogs();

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
    EXPECT_TRUE(written.empty()) << written.front();
}

} // namespace

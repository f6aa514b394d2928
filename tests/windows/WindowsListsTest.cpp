// The drive, folder and file lists as Windows has them, under the ANSI code page 932: drive
// letters, backslashes, names of double-byte characters whose second byte is 0x5C, and texts the
// code page cannot hold. Folders are made with the ANSI API: MinGW's narrow std::filesystem path
// would take the bytes for UTF-8.
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/FileChooser.h"
#include "platform/FileListBox.h"
#include "platform/FileNames.h"
#include "platform/FolderReader.h"
#include "platform/MountTable.h"
#include "platform/Places.h"
#include "platform/PlatformFiles.h"
#include "platform/ShellOpen.h"
#include "platform/SystemText.h"
#include "platform/SystemUi.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <direct.h>
#include <windows.h>

namespace {

using testsupport::PrintTo;

// "ソフト" and "表示": each has a character whose second byte is 0x5C ('\').
const std::string kSoft = "\x83\x5c\x83\x74\x83\x67";
const std::string kHyouji = "\x95\x5c\x8e\xa6";

std::string currentFolder()
{
    char buffer[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, length < sizeof buffer ? length : 0);
}

// A fresh folder in the temporary folder, made the current folder for the test's time.
class WindowsFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = currentFolder();
        m_folder.emplace(testsupport::temporaryFolder() + "\\velmora-lists-", '\\');
        char full[MAX_PATH];
        ASSERT_NE(::_fullpath(full, m_folder->path().c_str(), sizeof full), nullptr);
        root = full;
        ASSERT_TRUE(::SetCurrentDirectoryA(root.c_str()));
    }
    void TearDown() override
    {
        EXPECT_TRUE(::SetCurrentDirectoryA(m_saved.c_str()));
        m_folder.reset();
    }
    std::string make(const std::string& relative) const
    {
        const std::string path = root + "\\" + relative;
        EXPECT_TRUE(::CreateDirectoryA(path.c_str(), nullptr)) << relative;
        return path;
    }
    std::string drive() const { return root.substr(0, 3); }

    std::string root;

private:
    std::string m_saved;
    std::optional<testfiles::TempFolder> m_folder;
};

struct AbsoluteCase
{
    const char* label;
    std::string path;
    std::string expected; // "<cwd>" stands for the current folder, "<drive>" for its root
};

class AbsolutePaths : public WindowsFolder, public ::testing::WithParamInterface<AbsoluteCase>
{};

TEST_P(AbsolutePaths, ResolveInTheWindowsForm)
{
    std::string expected = GetParam().expected;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<cwd>", root},
                                      std::pair<std::string, std::string>{"<drive>", drive()}}) {
        if (expected.rfind(mark, 0) == 0)
            expected = value + expected.substr(mark.size());
    }
    EXPECT_EQ(FolderReader::absolute(GetParam().path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbsolutePaths,
    ::testing::Values(AbsoluteCase{"DriveRoot", "Z:\\", "Z:\\"},
                      AbsoluteCase{"AboveTheRoot", "Z:\\..\\..", "Z:\\"},
                      AbsoluteCase{"DotsAndSlashes", "z:/tmp/./a/../b/", "z:\\tmp\\b"},
                      AbsoluteCase{"Relative", "sub\\x", "<cwd>\\sub\\x"},
                      AbsoluteCase{"FromTheDriveRoot", "\\tmp", "<drive>tmp"},
                      AbsoluteCase{"SecondByte5CIsNoSeparator", "C:\\" + kSoft + "\\..\\" + kHyouji,
                                   "C:\\" + kHyouji},
                      AbsoluteCase{"NameEndingIn5C", "C:\\" + kHyouji + "\\" + kSoft,
                                   "C:\\" + kHyouji + "\\" + kSoft},
                      AbsoluteCase{"Share", "\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
                      AbsoluteCase{"ShareEndingIn5C", "\\\\srv\\" + kHyouji.substr(0, 2),
                                   "\\\\srv\\" + kHyouji.substr(0, 2) + "\\"}),
    testsupport::RowName());

// ".." above the current folder resolves by name: the row above says what it must be.
TEST_F(WindowsFolder, ParentOfTheCurrentFolderIsItsFolder)
{
    const std::string absolute = FolderReader::absolute("..");
    EXPECT_EQ(absolute, root.substr(0, root.find_last_of('\\')));
}

TEST(WindowsDrives, VolumesAreDriveRootsAnyCase)
{
    const std::vector<std::string> volumes = {"C:\\", "Z:\\"};
    EXPECT_EQ(MountTable::volumeOf(volumes, "Z:\\tmp\\x"), "Z:\\");
    EXPECT_EQ(MountTable::volumeOf(volumes, "z:\\tmp"), "Z:\\");
    EXPECT_EQ(MountTable::volumeOf(volumes, "Z:\\"), "Z:\\");
    EXPECT_EQ(MountTable::volumeOf(volumes, "c:/users"), "C:\\");
    EXPECT_EQ(MountTable::volumeOf(volumes, "D:\\x"), "");

    // Wine's drives: C: is the prefix's own disk, Z: the Linux root.
    const std::vector<std::string> system = MountTable::systemVolumes();
    ASSERT_GE(system.size(), 2u);
    EXPECT_NE(std::find(system.begin(), system.end(), "C:\\"), system.end());
    EXPECT_NE(std::find(system.begin(), system.end(), "Z:\\"), system.end());
    EXPECT_EQ(pfiles::driveKind("C:\\"), pfiles::DriveKind::Fixed);
}

// The file dialog's places: the user's folders as Windows names them, then the drives.
TEST(WindowsPlaces, HomeDesktopDocumentsAndDrives)
{
    std::vector<QString> labels;
    for (const Place& place : Places::forUser()) {
        labels.push_back(place.label);
        EXPECT_EQ(place.path.find('/'), std::string::npos) << place.path;
        EXPECT_EQ(FolderReader::absolute(place.path), place.path);
    }
    ASSERT_GE(labels.size(), 5u);
    EXPECT_EQ(labels[0], QStringLiteral("ホーム"));
    EXPECT_EQ(labels[1], QStringLiteral("デスクトップ"));
    EXPECT_EQ(labels[2], QStringLiteral("ドキュメント"));
    EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("C:\\")), labels.end());
}

TEST(WindowsNames, ShownAndTypedInTheAnsiCodePage)
{
    ASSERT_EQ(::GetACP(), 932u) << "the tests run with the Japanese ANSI code page";
    EXPECT_EQ(FileNames::display(kSoft + ".avi"), QStringLiteral("ソフト.avi"));
    EXPECT_EQ(FileNames::display(kHyouji), QStringLiteral("表示"));
    EXPECT_EQ(FileNames::encode(QStringLiteral("ソフト.avi")), kSoft + ".avi");
    EXPECT_EQ(FileNames::encode(QStringLiteral("①")), std::string("\x87\x40"));
    EXPECT_EQ(FileNames::encode(QStringLiteral("abc")), std::string("abc"));
    // Letters the code page does not have: no near letter, no '?', but a refusal.
    EXPECT_EQ(FileNames::encode(QStringLiteral("café")), std::nullopt);
    EXPECT_EQ(FileNames::encode(QStringLiteral("😀.m3u")), std::nullopt);
    EXPECT_EQ(FileNames::encode(QStringLiteral("Ωmega")), std::string("\x83\xb6mega"));

    // System messages: code page 932 text decoded, UTF-8 kept.
    EXPECT_EQ(SystemText::decode("\x83\x74\x83\x40\x83\x43\x83\x8b"), QStringLiteral("ファイル"));
    EXPECT_EQ(SystemText::decode("ファイル"), QStringLiteral("ファイル"));
}

TEST_F(WindowsFolder, ListsShowTheFolderInTheWindowsForm)
{
    const std::string soft = make(kSoft);
    make(kSoft + "\\" + kHyouji);
    DirectoryListBox folders;
    DriveComboBox drives;
    FileListBox files;
    folders.setFileList(&files);
    drives.setDirList(&folders);
    folders.setDirectory(kSoft); // relative, from the current folder

    EXPECT_EQ(folders.directory(), soft);
    EXPECT_EQ(currentFolder(), soft);
    ASSERT_GE(folders.count(), 3);
    EXPECT_EQ(folders.item(0)->text(), FileNames::display(drive()));
    EXPECT_EQ(folders.rowPath(0), drive());
    const int last = folders.count() - 1;
    EXPECT_EQ(folders.item(last - 1)->text(), QStringLiteral("ソフト"));
    EXPECT_EQ(folders.rowPath(last - 1), soft);
    EXPECT_EQ(folders.item(last)->text(), QStringLiteral("表示"));
    EXPECT_EQ(folders.rowPath(last), soft + "\\" + kHyouji);
    // Every path row is the one above it and a name; none holds a '/'.
    for (int row = 1; row < last; ++row) {
        EXPECT_EQ(folders.rowPath(row).find('/'), std::string::npos) << row;
        EXPECT_EQ(folders.rowPath(row).rfind(folders.rowPath(row - 1), 0), 0u) << row;
    }

    EXPECT_EQ(drives.currentVolume(), drive());
    EXPECT_EQ(drives.currentText(),
              FileNames::display(drive()) + QStringLiteral(" [ローカル ディスク]"));

    folders.openRow(last);
    EXPECT_EQ(currentFolder(), soft + "\\" + kHyouji);

    // A folder whose name ends in a 0x5C second byte ("表") lists its own files.
    const std::string table = make(kSoft + "\\\x95\x5c");
    const HANDLE file = ::CreateFileA((table + "\\a.mid").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    folders.setDirectory(table);
    EXPECT_EQ(files.items(), std::vector<std::string>{"a.mid"});
    EXPECT_EQ(folders.count(), folders.pathRowCount()) << "it has no subfolders";
    folders.openRow(0);
    EXPECT_EQ(folders.directory(), drive());
    EXPECT_EQ(folders.count() > 1 ? folders.rowPath(1).substr(0, 3) : drive(), drive());
}

// A typed name becomes the code page's bytes; one it cannot hold is refused, and nothing chosen.
TEST_F(WindowsFolder, TheSaveDialogTakesNamesInTheCodePageAndRefusesOthers)
{
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.title = QStringLiteral("テスト");
    request.filter = QStringLiteral("演奏リスト(*.m3u)|*.m3u");
    request.defaultExt = QStringLiteral("m3u");
    for (const auto& [typed, refused] :
         {std::pair{QStringLiteral("café"), true}, std::pair{QStringLiteral("ソフト"), false}}) {
        SystemUi::beginScript();
        FileChooser chooser(nullptr, request);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        chooser.findChild<QLineEdit*>(QStringLiteral("fileName"))->setText(typed);
        QTest::mouseClick(chooser.findChild<QPushButton*>(QStringLiteral("accept")),
                          Qt::LeftButton);
        if (refused) {
            EXPECT_TRUE(chooser.isVisible());
            EXPECT_TRUE(chooser.chosenPath().empty());
            ASSERT_EQ(SystemUi::messages().size(), 1u);
            EXPECT_EQ(
                SystemUi::messages()[0].text,
                QStringLiteral("café には、このシステムのファイル名に使えない文字があります。"));
        } else {
            EXPECT_EQ(chooser.chosenPath(), root + "\\" + kSoft + ".m3u");
            EXPECT_TRUE(SystemUi::messages().empty());
        }
        EXPECT_TRUE(SystemUi::endScript().empty());
    }
}

TEST_F(WindowsFolder, ShellFailuresAreSaidInJapanese)
{
    EXPECT_EQ(shellOpen(nullptr, root + "\\no-such-page.html"),
              QStringLiteral("ファイルが見つかりません。"));
    const std::string unknown = root + "\\page.velmora-unknown-kind";
    const HANDLE file = ::CreateFileA(unknown.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    EXPECT_EQ(shellOpen(nullptr, unknown),
              QStringLiteral("この種類のファイルを開くプログラムが登録されていません。"));
}

} // namespace

/*
 * Checks a folder list against real folder trees built for each test. Opening a folder, by
 * setDirectory, Enter or a double-click, is expected to move the rows, the attached file list and
 * the folder currentFolder() reports together, while a failed open must leave them all where they
 * were. Relative paths start from the process-wide working folder, so tests that depend on it call
 * chdir before they create the list.
 */
#include "platform/DirectoryListBox.h"
#include "platform/FileListBox.h"
#include "platform/FolderReader.h"
#include "platform/InOutError.h"
#include "platform/ListRowDelegate.h"
#include "tests/ui/PlatformTestTree.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// One list row as compared by the tests. The path keeps the raw file name bytes and the text is
// what the user reads, so the two differ for names that are not UTF-8.
struct Row
{
    std::string path;
    QString text;
    int level;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator in the row's own namespace and prints rows readably when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.path << " [" << row.text.toStdString() << "] level " << row.level;
}

// Flattens the widget into plain values, so one comparison covers order, paths, texts and levels.
// An item without a stored level would read as 0, because toInt() turns an empty QVariant into 0.
std::vector<Row> rowsOf(const DirectoryListBox& list)
{
    std::vector<Row> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back({list.rowPath(i), list.item(i)->text(),
                        list.item(i)->data(ListRowDelegate::kLevelRole).toInt()});
    return rows;
}

// Counts the keys that get past the list to its window.
class KeyCountingWindow : public QWidget
{
public:
    // Qt passes a key event on to the parent widget when the child ignores it, so this stays 0
    // while the list accepts its keys.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST(DirectoryListBoxTest, ShowsThePathFromTheRootThenSortedVisibleSubfolders)
{
    PlatformTestTree tree;
    tree.folder("music");
    for (const char* name : {"music/b", "music/A", "music/c.d", "music/.hidden", "music/日本語"})
        tree.folder(name);
    tree.folder(std::string("music/\x83\x5C")); // ソ as code page 932
    // A plain file and a link to one must give no row, while the link to a folder must.
    tree.file("music/f.mp3");
    tree.link("A", "music/link");
    tree.link("f.mp3", "music/filelink");

    DirectoryListBox list;
    list.setDirectory(tree.path("music"));

    // The path rows come first, one level deeper each: a folder /t/music would give "/" at 0, "/t"
    // at 1 and "/t/music" at 2, with its subfolders at 3.
    std::vector<Row> expected{{"/", "/", 0}};
    std::string path;
    int level = 0;
    for (const QString& part :
         QString::fromStdString(tree.path("music")).split('/', Qt::SkipEmptyParts)) {
        path += "/" + part.toStdString();
        expected.push_back({path, part, ++level});
    }
    const int pathRows = static_cast<int>(expected.size());
    const std::string music = tree.path("music") + "/";
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, QString>>{{"A", "A"},
                                                      {"b", "b"},
                                                      {"c.d", "c.d"},
                                                      {"link", "link"},
                                                      {"\x83\x5C", "ソ"},
                                                      {"日本語", "日本語"}})
        expected.push_back({music + name, text, level + 1});

    EXPECT_EQ(rowsOf(list), expected);
    EXPECT_EQ(list.pathRowCount(), pathRows);
    // The row of the opened folder is the last path row, just before the first subfolder.
    EXPECT_EQ(list.currentRow(), pathRows - 1);
    EXPECT_EQ(list.directory(), tree.path("music"));
    EXPECT_EQ(currentFolder(), tree.path("music"));
}

TEST(DirectoryListBoxTest, DirectoryIsAbsoluteWithoutTrailingSeparatorExceptAtTheRoot)
{
    PlatformTestTree tree;
    tree.folder("a");
    tree.folder("a/b");
    ASSERT_EQ(chdir(tree.root().c_str()), 0);
    // In this order: each relative path is taken from the folder the case before opened.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b", tree.path("a/b")},
        {"..", tree.path("a")},
        {"/", "/"},
        {"//", "/"},
        {tree.path("a/./b/../b//"), tree.path("a/b")},
        {tree.path("a/"), tree.path("a")},
    };
    DirectoryListBox list;
    for (const auto& [asked, expected] : cases) {
        list.setDirectory(asked);
        EXPECT_EQ(list.directory(), expected) << asked;
        EXPECT_EQ(currentFolder(), expected) << asked;
    }
    // One row for "/", one for each slash in the root's path, and one for "a", the last folder
    // opened. A root of /tmp/t gives 1 + 2 + 1 = 4.
    EXPECT_EQ(list.pathRowCount(),
              1 + static_cast<int>(std::count(tree.root().begin(), tree.root().end(), '/')) + 1);
}

// Works on the text alone, so the paths need not exist. In "/a/../../b/" the first ".." removes
// "a" and the second has nothing left to remove at the root, which leaves "/b".
TEST(DirectoryListBoxTest, AbsolutePathsResolveDotsByNameAndKeepNameBytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/..", "/"},
        {"///", "/"},
        {"/a/../../b/", "/b"},
        {"/x/\x83\x5c/./y", "/x/\x83\x5c/y"}, // a code page 932 name ending in a 0x5C byte
        {"/x/\x83\x5c/..", "/x"},
        {"/.a/..b/...", "/.a/..b/..."},
    };
    for (const auto& [asked, expected] : cases)
        EXPECT_EQ(FolderReader::absolute(asked), expected) << asked;
}

TEST(DirectoryListBoxTest, OpeningARowMovesTheFileListAndSignals)
{
    PlatformTestTree tree;
    tree.folder("sub");
    tree.file("top.mp3");
    tree.file("sub/inner.mp3");
    ASSERT_EQ(chdir(tree.root().c_str()), 0);

    KeyCountingWindow window;
    auto* list = new DirectoryListBox(&window);
    FileListBox files;
    files.setMask("*.mp3");
    // Attaching is enough to bring the file list to the current folder; no setDirectory call comes
    // before the checks below.
    list->setFileList(&files);
    EXPECT_EQ(list->directory(), tree.root());
    EXPECT_EQ(files.directory(), tree.root());
    EXPECT_EQ(files.items(), Names{"top.mp3"});
    // Created after the file list is attached, so it counts only the two opens that follow.
    QSignalSpy changed(list, &DirectoryListBox::directoryChanged);

    // Enter on the subfolder row opens it and goes no further.
    list->setCurrentRow(list->pathRowCount());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(window.keys, 0);
    EXPECT_EQ(list->directory(), tree.path("sub"));
    EXPECT_EQ(currentFolder(), tree.path("sub"));
    EXPECT_EQ(files.directory(), tree.path("sub"));
    EXPECT_EQ(files.items(), Names{"inner.mp3"});
    EXPECT_EQ(changed.count(), 1);

    // Double-click on the parent's row goes back up.
    window.resize(300, 600);
    window.show();
    list->resize(300, 600);
    // The last path row, at pathRowCount() - 1, is the open folder "sub"; one row above it is its
    // parent.
    const int parentRow = list->pathRowCount() - 2;
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->item(parentRow)).center());
    EXPECT_EQ(list->directory(), tree.root());
    EXPECT_EQ(files.items(), Names{"top.mp3"});
    EXPECT_EQ(changed.count(), 2);
}

TEST(DirectoryListBoxTest, FolderThatCannotBeOpenedThrowsAndChangesNothing)
{
    PlatformTestTree tree;
    tree.folder("here");
    tree.file("plain");
    DirectoryListBox list;
    FileListBox files;
    list.setFileList(&files);
    list.setDirectory(tree.path("here"));
    QSignalSpy changed(&list, &DirectoryListBox::directoryChanged);
    const int rows = list.count();

    // One name does not exist and the other is a file, so both ways of failing are covered.
    for (const char* bad : {"gone", "plain"}) {
        EXPECT_THROW(list.setDirectory(tree.path(bad)), InOutError) << bad;
        EXPECT_EQ(list.directory(), tree.path("here"));
        EXPECT_EQ(files.directory(), tree.path("here"));
        EXPECT_EQ(currentFolder(), tree.path("here"));
        EXPECT_EQ(list.count(), rows);
    }
    EXPECT_EQ(changed.count(), 0);
}

} // namespace

#include "platform/FileListBox.h"
#include "core/FileSystem.h"
#include "platform/FileNames.h"
#include "platform/InOutError.h"
#include "tests/ui/PlatformTestTree.h"

#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

const std::string kNotUtf8 = "\x82\xA0.mp3"; // "あ.mp3" as code page 932

// Everything a folder can hold that the list must list once, twice or not at all.
void makeMixedFolder(const PlatformTestTree& tree)
{
    // With the patterns *.mp3 and a*, "mp3" fails for want of a dot, "song.mp3.bak" because a
    // pattern must cover the whole name, and ".hidden.mp3" because it is hidden. "a1.txt" gets in
    // through a* alone.
    for (const char* name : {"b.mp3", "B.mp3", "A.MP3", "c.Mp3", "あ.mp3", "a1.txt", "note.txt",
                             ".hidden.mp3", "mp3", "song.mp3.bak"})
        tree.file(name);
    tree.file(kNotUtf8);
    tree.folder("x.mp3");
    // The fifo and the folder x.mp3 match by name but are not regular files. Links are judged by
    // their target: link.mp3 is listed, while the dangling link and the link to a folder are not.
    tree.fifo("pipe.mp3");
    tree.link("b.mp3", "link.mp3");
    tree.link("missing", "dangling.mp3");
    tree.link("x.mp3", "folderlink.mp3");
}

TEST(FileListBoxTest, ListsMatchingVisibleFilesSortedByNameWithDuplicates)
{
    PlatformTestTree tree;
    makeMixedFolder(tree);
    // A.MP3 matches both patterns, whichever comes first.
    for (const char* mask : {"*.mp3;a*", "a*;*.mp3"}) {
        SCOPED_TRACE(mask);
        FileListBox list;
        list.setMask(mask);
        list.setDirectory(tree.root());

        // Letters compare without case, so A.MP3 precedes a1.txt because '.' (0x2E) is below '1'
        // (0x31). B.mp3 precedes b.mp3 on the byte tie-break, and 0x82 puts kNotUtf8 before あ,
        // which starts with 0xE3.
        const Names expected = {"A.MP3", "A.MP3",    "a1.txt", "B.mp3", "b.mp3",
                                "c.Mp3", "link.mp3", kNotUtf8, "あ.mp3"};
        EXPECT_EQ(list.items(), expected);
        EXPECT_EQ(list.count(), 9);
        EXPECT_EQ(list.directory(), tree.root());
        EXPECT_EQ(currentFolder(), tree.root());
        // Shown decoded, kept as bytes.
        EXPECT_EQ(list.model()->index(7, 0).data().toString(), QStringLiteral("あ.mp3"));
        EXPECT_EQ(list.model()->index(7, 0).data(Qt::UserRole).toByteArray().toStdString(),
                  kNotUtf8);
    }
}

TEST(FileListBoxTest, RelativeFolderIsTakenFromTheCurrentFolder)
{
    PlatformTestTree tree;
    tree.folder("sub");
    tree.file("sub/a.mp3");
    ASSERT_EQ(chdir(tree.root().c_str()), 0);
    FileListBox list;
    list.setMask("*.mp3");
    list.setDirectory("sub/");
    // The relative name comes back as a full path, and its trailing slash is gone.
    EXPECT_EQ(list.directory(), tree.path("sub"));
    EXPECT_EQ(list.items(), Names{"a.mp3"});
    EXPECT_EQ(currentFolder(), tree.path("sub"));
}

TEST(FileListBoxTest, DifferentMaskRebuildsAndClearsSelectionSameMaskChangesNothing)
{
    PlatformTestTree tree;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        tree.file(name);
    FileListBox list;
    list.setMask("*.mp3");
    list.setDirectory(tree.root());
    list.setSelected(0, true);
    list.setSelected(2, true);
    // The new file and the move to "/" make a rebuild visible: it would list d.mp3 and change the
    // current folder back.
    tree.file("d.mp3");
    ASSERT_EQ(chdir("/"), 0);

    list.setMask("*.mp3");
    EXPECT_EQ(list.items(), (Names{"a.mp3", "b.mp3", "c.mp3"}));
    EXPECT_EQ(list.selectedFlags(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(currentFolder(), "/");

    // Differs only in case, so it is a different mask that lists the same names.
    list.setMask("*.MP3");
    EXPECT_EQ(list.items(), (Names{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));
    EXPECT_EQ(list.selectedFlags(), std::vector<bool>(4, false));
    EXPECT_EQ(currentFolder(), tree.root());
}

TEST(FileListBoxTest, SelectionAccessors)
{
    PlatformTestTree tree;
    for (int i = 0; i < 5; ++i)
        tree.file("f" + std::to_string(i) + ".mp3");
    FileListBox list;
    list.setMask("*.mp3");
    list.setDirectory(tree.root());

    list.selectAll();
    EXPECT_EQ(list.selectedFlags(), std::vector<bool>(5, true));
    EXPECT_EQ(list.selectionModel()->selection().size(), 1); // one range, however long the list

    // Taking row 3 out splits the single range in two, so this also checks flags gathered from
    // several ranges.
    list.setSelected(3, false);
    EXPECT_FALSE(list.isSelected(3));
    EXPECT_TRUE(list.isSelected(4));
    EXPECT_EQ(list.selectedFlags(), (std::vector<bool>{true, true, true, false, true}));
    list.selectAll();
    EXPECT_EQ(list.selectedFlags(), std::vector<bool>(5, true));

    // With five rows the valid indexes are 0 to 4, so 5 is the first one past the end.
    EXPECT_THROW(list.isSelected(5), std::out_of_range);
    EXPECT_THROW(list.setSelected(-1, true), std::out_of_range);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST(FileListBoxTest, VanishedFolderThrowsNamingItAndLeavesTheListEmpty)
{
    PlatformTestTree tree;
    tree.folder("消えるフォルダ");
    tree.file("消えるフォルダ/a.mp3");
    FileListBox list;
    list.setMask("*.mp3");
    list.setDirectory(tree.path("消えるフォルダ"));
    list.selectAll();
    // Leaves the folder before removing it, so the check of currentFolder() below can show that a
    // failed rebuild does not move the process.
    ASSERT_EQ(chdir(tree.root().c_str()), 0);
    ASSERT_EQ(unlink(tree.path("消えるフォルダ/a.mp3").c_str()), 0);
    ASSERT_EQ(rmdir(tree.path("消えるフォルダ").c_str()), 0);

    try {
        list.setMask("*.mid");
        FAIL() << "no error for a vanished folder";
    } catch (const InOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(tree.path("消えるフォルダ")), std::string::npos) << message;
        EXPECT_NE(message.find(fsys::reasonFor(ENOENT)), std::string::npos) << message;
    }
    // After the failure the new mask and the old folder are both kept and only the rows are gone,
    // which is why the recreated folder below lists b.mid without another setMask.
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.selectedFlags(), std::vector<bool>{});
    EXPECT_EQ(list.mask(), "*.mid");
    EXPECT_EQ(list.directory(), tree.path("消えるフォルダ"));
    EXPECT_EQ(currentFolder(), tree.root());

    EXPECT_THROW(list.setDirectory(tree.path("消えるフォルダ")), InOutError);
    tree.folder("消えるフォルダ");
    tree.file("消えるフォルダ/b.mid");
    list.setDirectory(tree.path("消えるフォルダ"));
    EXPECT_EQ(list.items(), Names{"b.mid"});
}

TEST(FileNameTest, WildcardsMatchAsciiLettersInEitherCase)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"song.MP3", "*.mp3", true},
        {"SONG.mp3", "*.MP3", true},
        {"song.mp3x", "*.mp3", false},
        {"song.mp3.bak", "*.mp3", false},
        {"mp3", "*.mp3", false},
        {".mp3", "*.mp3", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"あc", "?c", true},
        {"\x82\xA0"
         "c",
         "??c", true},
        {"aaab", "*ab", true},
        {"mississippi", "m*si*pi", true},
        {"ab", "a*b*c", false},
        {"", "*", true},
        {"x", "", false},
        {"\xC3\x84"
         "b",
         "\xC3\xA4"
         "b",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNames::matches(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;

    // Empty parts, between two semicolons or after the last, yield no pattern.
    EXPECT_EQ(FileNames::splitMask("*.mid;;*.mp3;"), (Names{"*.mid", "*.mp3"}));
}

TEST(FileNameTest, OrderFoldsAsciiCaseThenBreaksTiesByBytes)
{
    // Each name sorts strictly before the next.
    const std::vector<std::string> ordered = {"_x", "A",   "a", "a.mp3", "a1", "AB",       "Ab",
                                              "ab", "abc", "B", "b",     "z",  "\x82\xA0", "あ"};
    // The order shows that folding goes to lower case: '_' (0x5F) comes before 'a' (0x61) but
    // would come after 'A' (0x41).
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(FileNames::less(ordered[i], ordered[i + 1]))
            << ordered[i] << " < " << ordered[i + 1];
        EXPECT_FALSE(FileNames::less(ordered[i + 1], ordered[i]))
            << ordered[i + 1] << " < " << ordered[i];
    }
    // A name is not less than itself, as a comparison for std::sort must guarantee.
    EXPECT_FALSE(FileNames::less("a", "a"));
}

TEST(FileNameTest, DisplayDecodesUtf8ThenCodePage932ThenLatin1)
{
    EXPECT_EQ(FileNames::display("あ.mp3"), QStringLiteral("あ.mp3"));
    // ソ ends in 0x5C; ① and ～ are code page 932's own characters.
    EXPECT_EQ(FileNames::display("\x83\x5C\x87\x40\x81\x60"), QStringLiteral("ソ①～"));
    // These bytes are valid in neither earlier encoding, so each becomes the character with the
    // same number.
    EXPECT_EQ(FileNames::display("\xFF\xFE"), QStringLiteral("\u00FF\u00FE"));
}

// Restores the legacy decoder that display() chooses by itself.
struct LegacyDecoderChoice
{
    ~LegacyDecoderChoice()
    {
        FileNames::setLegacyDecoderForTesting(FileNames::LegacyDecoder::Best);
    }
};

// A path is decoded piece by piece, so a folder written on Japanese Windows and a name written
// here show side by side; each legacy decoder the system may have reads code page 932 alike.
TEST(FileNameTest, DisplayDecodesEachPieceOfAPathByItself)
{
    struct Case
    {
        const char* bytes;
        QString shown;
    };
    const std::vector<Case> cases = {
        // 写真 in code page 932, 新規.m3u in UTF-8
        {"/home/aoi/\x8e\xca\x90\x5e/新規.m3u", QStringLiteral("/home/aoi/写真/新規.m3u")},
        // ソ表: both second bytes are 0x5C, which is no separator here
        {"/\x83\x5C\x95\x5C/写真.jpg", QStringLiteral("/ソ表/写真.jpg")},
        {"/写真/\x83\x5C\x83\x93\x83\x4f.mp3", QStringLiteral("/写真/ソング.mp3")},
        {"/写真/\xFF.jpg", QStringLiteral("/写真/\u00FF.jpg")}, // neither: Latin-1, that piece only
        {"C:\\\x89\xb9\x8a\x79\\a.mp3", QStringLiteral("C:\\音楽\\a.mp3")},
        {"//\x82\xa0//", QStringLiteral("//あ//")},
        {"/", QStringLiteral("/")},
        {"", QString()},
    };
    const LegacyDecoderChoice restore;
    for (const auto decoder : {FileNames::LegacyDecoder::Qt, FileNames::LegacyDecoder::Iconv}) {
        ASSERT_TRUE(FileNames::setLegacyDecoderForTesting(decoder))
            << "decoder " << static_cast<int>(decoder) << " cannot read code page 932 here";
        for (const Case& c : cases)
            EXPECT_EQ(FileNames::display(c.bytes), c.shown)
                << c.bytes << " with decoder " << static_cast<int>(decoder);
    }
    // With no legacy decoder at all a legacy piece shows as Latin-1, and the rest still right.
    ASSERT_TRUE(FileNames::setLegacyDecoderForTesting(FileNames::LegacyDecoder::None));
    EXPECT_EQ(FileNames::display("/\x82\xa0/あ"), QStringLiteral("/\u0082\u00a0/あ"));
    ASSERT_TRUE(FileNames::setLegacyDecoderForTesting(FileNames::LegacyDecoder::Best));
    EXPECT_NE(FileNames::legacyDecoder(), FileNames::LegacyDecoder::None)
        << "this system has a decoder for code page 932";
}

// The start of a long path cut at any byte leaves out the character the cut splits, whichever
// encoding its piece is in.
TEST(FileNameTest, DisplayCutLeavesOutTheSplitCharacter)
{
    struct Case
    {
        std::string start;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"/a/\xe6\x9b", QStringLiteral("/a/")},               // 曲 cut after 2 of 3
        {"/a/曲\xf0\x9f\x8e", QStringLiteral("/a/曲")},       // 🎵 cut after 3 of 4
        {"/\x8e\xca\x90\x5e/\x83", QStringLiteral("/写真/")}, // ソ cut after its lead
        {"/\x8e\xca\x90\x5e/x\x83", QStringLiteral("/写真/x")},
        {"/曲/\x8e\xca\x90", QStringLiteral("/曲/写")},
        {"/a/曲", QStringLiteral("/a/曲")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNames::displayCut(c.start), c.shown) << c.start;
}

} // namespace

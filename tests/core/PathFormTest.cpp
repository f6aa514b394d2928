/*
 * Two tables of byte strings drive the path-splitting functions, one parameterised test per table.
 * The first checks where the folder part ends, where the last character starts and what the parent
 * is; the second checks the root, whether the path is absolute and the next separator after the
 * root. Each row also carries a PathForm, because the same bytes split differently under Windows
 * and Posix rules.
 */
#include "core/PathForm.h"
#include "tests/support/TableRows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::PrintTo;

struct PathSplitCase
{
    const char* label;
    PathForm form;
    std::string path;
    std::size_t folderLength;
    std::size_t lastCharacter;
    std::string parent;
};

class PathSplit : public ::testing::TestWithParam<PathSplitCase>
{};

// The folder length counts the trailing separator, while the parent drops it unless it belongs to
// the root: /a/ plus a name gives 3 and "/a", but /a\b gives 1 and "/".
TEST_P(PathSplit, FolderPartAndLastCharacter)
{
    const PathSplitCase& c = GetParam();
    EXPECT_EQ(FolderPartLength(c.path, c.form), c.folderLength);
    EXPECT_EQ(LastCharacterStart(c.path, c.form), c.lastCharacter);
    EXPECT_EQ(ParentPart(c.path, c.form), c.parent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathSplit,
    ::testing::Values(
        PathSplitCase{"Empty", PathForm::Windows, "", 0, 0, ""},
        PathSplitCase{"NoSeparator", PathForm::Windows, "a.html", 0, 5, ""},
        PathSplitCase{"DriveRoot", PathForm::Windows, "C:\\", 3, 2, "C:\\"},
        PathSplitCase{"SecondByte5CIsNoSeparator", PathForm::Windows, "C:\\d\\\x83\x5c.html", 5, 11,
                      "C:\\d"},
        PathSplitCase{"NameEndingIn5CSecondByte", PathForm::Windows, "C:\\\x83\x5c", 3, 3, "C:\\"},
        PathSplitCase{"SlashAlsoSeparates", PathForm::Windows, "C:/d/\x83\x5c", 5, 5, "C:/d"},
        PathSplitCase{"LeadByteAtTheEnd", PathForm::Windows, "C:\\a\x83", 3, 4, "C:\\"},
        PathSplitCase{"SingleByteKanaIsNoLead", PathForm::Windows, "C:\\\xb1\\x", 5, 5, "C:\\\xb1"},
        PathSplitCase{"PosixBytes", PathForm::Posix, "/a/\x83\x5c", 3, 4, "/a"},
        PathSplitCase{"PosixBackslashIsAByte", PathForm::Posix, "/a\\b", 1, 3, "/"},
        PathSplitCase{"PosixRoot", PathForm::Posix, "/", 1, 0, "/"}),
    testsupport::RowName());

struct PathRootCase
{
    const char* label;
    PathForm form;
    std::string path;
    std::size_t rootLength;
    bool absolute;
    std::size_t firstSeparatorAfterRoot; // NextSeparator from the root's end
};

class PathRoot : public ::testing::TestWithParam<PathRootCase>
{};

TEST_P(PathRoot, RootAbsoluteAndNextSeparator)
{
    const PathRootCase& c = GetParam();
    EXPECT_EQ(RootLength(c.path, c.form), c.rootLength);
    EXPECT_EQ(IsAbsolutePath(c.path, c.form), c.absolute);
    EXPECT_EQ(NextSeparator(c.path, c.rootLength, c.form), c.firstSeparatorAfterRoot);
}

constexpr std::size_t kNone = std::string::npos;

// A share root takes in server, share and the separator after them: \\srv\share\d\e gives 2 + 3 +
// 1 + 5 + 1 = 12, and the next separator is at 13.
INSTANTIATE_TEST_SUITE_P(
    Table, PathRoot,
    ::testing::Values(
        PathRootCase{"Empty", PathForm::Windows, "", 0, false, kNone},
        PathRootCase{"DriveRoot", PathForm::Windows, "Z:\\", 3, true, kNone},
        PathRootCase{"LowerCaseDriveWithSlash", PathForm::Windows, "c:/a/b", 3, true, 4},
        PathRootCase{"DriveRelativeIsNotAbsolute", PathForm::Windows, "C:a\\b", 0, false, 3},
        PathRootCase{"CurrentDriveRoot", PathForm::Windows, "\\tmp\\x", 1, false, 4},
        PathRootCase{"Share", PathForm::Windows, "\\\\srv\\share\\d\\e", 12, true, 13},
        PathRootCase{"ShareWithoutTrailingSeparator", PathForm::Windows, "\\\\srv\\share", 11, true,
                     kNone},
        PathRootCase{"ShareWithoutShareName", PathForm::Windows, "\\\\srv", 0, false, 0},
        PathRootCase{"RelativeWith5CSecondBytes", PathForm::Windows, "\x83\x5c\x95\x5c\\x", 0,
                     false, 4},
        PathRootCase{"AbsoluteWith5CSecondByte", PathForm::Windows, "Z:\\\x83\x5c\\x", 3, true, 5},
        PathRootCase{"PosixRoot", PathForm::Posix, "/", 1, true, kNone},
        PathRootCase{"PosixPath", PathForm::Posix, "/a/\x83\x5c/b", 1, true, 2},
        PathRootCase{"PosixRelative", PathForm::Posix, "a\\b/c", 0, false, 3},
        PathRootCase{"PosixDriveIsAName", PathForm::Posix, "C:\\x", 0, false, kNone}),
    testsupport::RowName());

} // namespace

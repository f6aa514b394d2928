/*
 * Checks how a path is cut into its folder part, its last character and its parent, one table row
 * per path, with the same path and form going to all three functions. In the Windows form a 5C
 * byte that follows a lead byte such as 83 belongs to a two-byte character and separates nothing.
 * In the Posix form bytes stand alone and the backslash is an ordinary one.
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
    // Counts bytes and includes the closing separator, 5 for "C:/d/" plus a name, while parent
    // drops that separator unless it is the root's.
    std::size_t folderLength;
    std::size_t lastCharacter;
    std::string parent;
};

class PathSplit : public ::testing::TestWithParam<PathSplitCase>
{};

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

} // namespace

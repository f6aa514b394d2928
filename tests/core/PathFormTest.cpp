#include "core/PathForm.h"
#include "tests/support/TableRows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::PrintTo;

struct SplitCase
{
    const char* label;
    PathForm form;
    std::string path;
    std::size_t folderLength;
    std::size_t lastCharacter;
    std::string parent;
};

class PathSplit : public ::testing::TestWithParam<SplitCase>
{};

TEST_P(PathSplit, FolderPartAndLastCharacter)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(FolderPartLength(c.path, c.form), c.folderLength);
    EXPECT_EQ(LastCharacterStart(c.path, c.form), c.lastCharacter);
    EXPECT_EQ(ParentPart(c.path, c.form), c.parent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathSplit,
    ::testing::Values(
        SplitCase{"Empty", PathForm::Windows, "", 0, 0, ""},
        SplitCase{"NoSeparator", PathForm::Windows, "a.html", 0, 5, ""},
        SplitCase{"DriveRoot", PathForm::Windows, "C:\\", 3, 2, "C:\\"},
        SplitCase{"SecondByte5CIsNoSeparator", PathForm::Windows, "C:\\d\\\x83\x5c.html", 5, 11,
                  "C:\\d"},
        SplitCase{"NameEndingIn5CSecondByte", PathForm::Windows, "C:\\\x83\x5c", 3, 3, "C:\\"},
        SplitCase{"SlashAlsoSeparates", PathForm::Windows, "C:/d/\x83\x5c", 5, 5, "C:/d"},
        SplitCase{"LeadByteAtTheEnd", PathForm::Windows, "C:\\a\x83", 3, 4, "C:\\"},
        SplitCase{"SingleByteKanaIsNoLead", PathForm::Windows, "C:\\\xb1\\x", 5, 5, "C:\\\xb1"},
        SplitCase{"PosixBytes", PathForm::Posix, "/a/\x83\x5c", 3, 4, "/a"},
        SplitCase{"PosixBackslashIsAByte", PathForm::Posix, "/a\\b", 1, 3, "/"},
        SplitCase{"PosixRoot", PathForm::Posix, "/", 1, 0, "/"}),
    testsupport::RowName());

} // namespace

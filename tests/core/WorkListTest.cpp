/*
 * Checks the work list against plain rules: how a folder becomes a prefix, which names AddFiles
 * takes, how edits move entries and the selection, and whether the name index still agrees after
 * each edit. Entries are built through AddFiles, which skips names already present, or Append,
 * which does not, and are read back through Names, Prefixes and FullPath. The small tests spell
 * out single rules, while two randomized ones run the list beside a simple model and compare the
 * results. The last tests copy, move and destroy lists to show that each owns its texts and index.
 */
#include "core/TWorkList.h"
#include "tests/support/TableRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;

// One folder and the prefix expected for it. The form is part of the case because the same bytes
// can end in a separator under one form and not under the other.
struct PrefixCase
{
    const char* label;
    PathForm form;
    std::string directory;
    std::string prefix;
};

class FolderPrefix : public ::testing::TestWithParam<PrefixCase>
{};

// A prefix is joined to a name by plain concatenation, so a missing separator would run folder and
// name together and a doubled one would change the path's text.
TEST_P(FolderPrefix, EndsInExactlyOneSeparator)
{
    const PrefixCase& c = GetParam();
    EXPECT_EQ(MakeFolderPrefix(c.directory, c.form), c.prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FolderPrefix,
    ::testing::Values(
        PrefixCase{"WinDriveRoot", PathForm::Windows, "C:\\", "C:\\"},
        PrefixCase{"WinFolder", PathForm::Windows, "C:\\Music", "C:\\Music\\"},
        PrefixCase{"WinFolderWithSeparator", PathForm::Windows, "C:\\Music\\", "C:\\Music\\"},
        // ソ is 83 5C: its second byte is not a separator and the character stays whole.
        PrefixCase{"WinDoubleByteEnds5C", PathForm::Windows, "D:\\\x83\x5c", "D:\\\x83\x5c\\"},
        PrefixCase{"WinDoubleByteThenSeparator", PathForm::Windows, "D:\\\x83\x5c\\",
                   "D:\\\x83\x5c\\"},
        // Reading from the start matters: 5C 83 5C is a backslash, then one character.
        PrefixCase{"WinSeparatorThenDoubleByte", PathForm::Windows, "\\\x83\x5c", "\\\x83\x5c\\"},
        PrefixCase{"WinLoneLeadByteAtEnd", PathForm::Windows, "C:\\\x83", "C:\\\x83\\"},
        PrefixCase{"WinSlashIsNoSeparator", PathForm::Windows, "C:/a/", "C:/a/\\"},
        PrefixCase{"PosixRoot", PathForm::Posix, "/", "/"},
        PrefixCase{"PosixFolder", PathForm::Posix, "/a", "/a/"},
        PrefixCase{"PosixFolderWithSeparator", PathForm::Posix, "/a/", "/a/"},
        PrefixCase{"PosixBackslashIsNoSeparator", PathForm::Posix, "/a\\", "/a\\/"},
        // Every byte of a UTF-8 character is >= 0x80, so the last byte decides.
        PrefixCase{"PosixUtf8", PathForm::Posix, "/m\xe3\x82\xbd", "/m\xe3\x82\xbd/"},
        PrefixCase{"PosixNoByteOf83_5CIsSpecial", PathForm::Posix, "/\x83\x5c", "/\x83\x5c/"}),
    testsupport::RowName());

// Turns 0 and 1 into the selection AddFiles takes, one flag for each file by position. Any value
// other than 0 counts as selected.
std::vector<bool> flags(std::initializer_list<int> bits)
{
    std::vector<bool> out;
    for (int b : bits)
        out.push_back(b != 0);
    return out;
}

// The flags 0, 1, 0, 1 pick b.mp3 and d.mp3. The return value is the number of entries appended,
// not the number of names offered.
TEST(AddFiles, AppendsSelectedNamesInListOrderWithOnePrefix)
{
    TWorkList list(PathForm::Posix);
    const std::vector<std::string> files{"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
    EXPECT_EQ(list.AddFiles("/music", files, flags({0, 1, 0, 1})), 2);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"b.mp3", "d.mp3"}));
    EXPECT_EQ(list.Prefixes(), (std::vector<std::string>{"/music/", "/music/"}));
    EXPECT_EQ(list.FullPath(1), "/music/d.mp3");
}

// "C:\" already ends in a separator and gets no second one. The other folder ends in the byte 5C
// as half of a character, so it still needs one.
TEST(AddFiles, WindowsFormUsesTheWindowsPrefix)
{
    TWorkList list(PathForm::Windows);
    list.AddFiles("C:\\", {"a.mp3"}, flags({1}));
    list.AddFiles("D:\\\x83\x5c", {"b.mp3"}, flags({1}));
    EXPECT_EQ(list.FullPath(0), "C:\\a.mp3");
    EXPECT_EQ(list.FullPath(1), "D:\\\x83\x5c\\b.mp3");
}

TEST(AddFiles, ComparesNamesByExactBytesAcrossFolders)
{
    TWorkList list(PathForm::Posix);
    list.Append("/other/", "a.mp3");
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold only "x".
    list.Append("/other/", std::string("x\0y", 3));
    const std::vector<std::string> files{
        "a.mp3", "A.mp3",       "a.mp3 ", std::string("x\0y", 3), std::string("x\0z", 3),
        "x",     "\x83\x5c.mp3"};
    // Seven names are selected and five appended: "a.mp3" and "x\0y" are already there, though
    // from another folder. Case, a trailing space and the bytes after a NUL all make a name
    // different.
    EXPECT_EQ(list.AddFiles("/music", files, flags({1, 1, 1, 1, 1, 1, 1})), 5);
    EXPECT_EQ(list.Names(),
              (std::vector<std::string>{"a.mp3", std::string("x\0y", 3), "A.mp3", "a.mp3 ",
                                        std::string("x\0z", 3), "x", "\x83\x5c.mp3"}));
    // The entry already there keeps its own folder.
    EXPECT_EQ(list.Prefixes()[0], "/other/");
    // Index 2 is "A.mp3", the first entry this call appended after the two that were there.
    EXPECT_EQ(list.Prefixes()[2], "/music/");
}

// A name appended earlier in the same call already counts as present, so the second and fourth
// "a.mid" are skipped.
TEST(AddFiles, ANameListedTwiceAndSelectedTwiceIsAppendedOnce)
{
    TWorkList list(PathForm::Posix);
    const std::vector<std::string> files{"a.mid", "a.mid", "b.mid", "a.mid"};
    EXPECT_EQ(list.AddFiles("/m", files, flags({1, 1, 1, 1})), 2);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"a.mid", "b.mid"}));
}

TEST(AddFiles, NothingSelectedOrTheSameSelectionAgainAppendsNothing)
{
    TWorkList list(PathForm::Posix);
    const std::vector<std::string> files{"a", "b", "c"};
    EXPECT_EQ(list.AddFiles("/m", files, flags({0, 0, 0})), 0);
    // An empty selection is valid input and means that nothing is selected.
    EXPECT_EQ(list.AddFiles("/m", files, {}), 0);
    EXPECT_EQ(list.Count(), 0);

    EXPECT_EQ(list.AddFiles("/m", files, flags({1, 0, 1})), 2);
    EXPECT_EQ(list.AddFiles("/m", files, flags({1, 0, 1})), 0);
    // The folder plays no part in the comparison: the same names from another folder are refused,
    // and the entries keep their first prefix.
    EXPECT_EQ(list.AddFiles("/elsewhere", files, flags({1, 0, 1})), 0);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(list.Prefixes(), (std::vector<std::string>{"/m/", "/m/"}));
}

// The selection may be shorter than the file list. With flags 0, 1 for three names, "c" has no
// flag and must be left out without reading past the end.
TEST(AddFiles, MissingFlagsCountAsNotSelected)
{
    TWorkList list(PathForm::Posix);
    EXPECT_EQ(list.AddFiles("/m", {"a", "b", "c"}, flags({0, 1})), 1);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"b"}));
}

TEST(AddFiles, LeavesTheSelectionAsItWas)
{
    TWorkList list(PathForm::Posix);
    list.AddFiles("/m", {"a", "b"}, flags({1, 1}));
    list.SetSelectedIndex(1);
    list.AddFiles("/m", {"c", "d"}, flags({1, 1}));
    EXPECT_EQ(list.SelectedIndex(), 1);
    EXPECT_EQ(list.Count(), 4);
}

// Many names over several calls, checked against the plain rule (compare with every entry,
// those appended earlier in the call included). Short, similar names and names that are
// prefixes of each other give the name index every chance to confuse two of them.
TEST(AddFiles, AgreesWithThePlainRuleOnManyNames)
{
    // The seed is fixed and the generator's output is set by the standard, so a failure comes back
    // with the same names on the next run.
    std::mt19937 random(12345);
    TWorkList list(PathForm::Posix);
    std::vector<std::string> expected;
    std::set<std::string> seen;
    for (int call = 0; call < 6; ++call) {
        std::vector<std::string> files;
        std::vector<bool> selected;
        // From 1 to 6000 names a call, drawn from 4 x 5000 x 2 = 40000 possible spellings, so
        // repeats occur within a call as well as between calls.
        const int size = 1 + static_cast<int>(random() % 6000);
        for (int k = 0; k < size; ++k) {
            // Zero to three letters before the number give near twins such as "12", "a12" and
            // "aa12". The NUL added to about a third of them makes names that differ only in that
            // last byte.
            std::string name(random() % 4, 'a');
            name += std::to_string(random() % 5000);
            if (random() % 3 == 0)
                name.push_back('\0');
            files.push_back(name);
            selected.push_back(random() % 4 != 0);
        }
        int appended = 0;
        for (std::size_t k = 0; k < files.size(); ++k) {
            // The flag must be tested first. A name that is not selected must not enter the seen
            // set, or a later selected copy would wrongly be expected to be refused.
            if (selected[k] && seen.insert(files[k]).second) {
                expected.push_back(files[k]);
                ++appended;
            }
        }
        // Each call uses a folder of its own, so a list that compared whole paths instead of names
        // would append too many.
        EXPECT_EQ(list.AddFiles("/d" + std::to_string(call), files, selected), appended);
    }
    EXPECT_EQ(list.Names(), expected);
}

// Three entries from three folders, so that a prefix left behind by an edit shows.
class Editing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.Append("/x/", "a");
        list.Append("/y/", "b");
        list.Append("/z/", "c");
    }

    // Reads each entry through FullPath, so a name that moved without its prefix gives a wrong
    // path such as "/x/b".
    std::vector<std::string> fullPaths() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.FullPath(i));
        return out;
    }

    TWorkList list{PathForm::Posix};
};

// One move from the three entries of Editing: the index selected before, the direction, then the
// order and the selection expected after it. An index of -1 means that nothing is selected.
struct MoveCase
{
    const char* label;
    int selected;
    bool up;
    std::vector<std::string> order;
    int selectedAfter;
};

// Takes its parameter through WithParamInterface because Editing already derives from Test;
// TestWithParam would bring in a second Test base.
class Moves : public Editing, public ::testing::WithParamInterface<MoveCase>
{};

TEST_P(Moves, MoveTheWholeEntryAndTheSelectionFollows)
{
    const MoveCase& c = GetParam();
    list.SetSelectedIndex(c.selected);
    c.up ? list.MoveUp() : list.MoveDown();
    EXPECT_EQ(fullPaths(), c.order);
    EXPECT_EQ(list.SelectedIndex(), c.selectedAfter);
    // Names and prefixes are paired by index, so their counts must stay equal.
    EXPECT_EQ(list.Names().size(), list.Prefixes().size());
}

// Moving "/y/b" up from index 1 swaps it with "/x/a" and leaves the selection at 0. At either end,
// or with no selection, both the order and the selection must stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, Moves,
    ::testing::Values(MoveCase{"MiddleUp", 1, true, {"/y/b", "/x/a", "/z/c"}, 0},
                      MoveCase{"LastUp", 2, true, {"/x/a", "/z/c", "/y/b"}, 1},
                      MoveCase{"FirstUpDoesNothing", 0, true, {"/x/a", "/y/b", "/z/c"}, 0},
                      MoveCase{"FirstDown", 0, false, {"/y/b", "/x/a", "/z/c"}, 1},
                      MoveCase{"MiddleDown", 1, false, {"/x/a", "/z/c", "/y/b"}, 2},
                      MoveCase{"LastDownDoesNothing", 2, false, {"/x/a", "/y/b", "/z/c"}, 2},
                      MoveCase{"NoSelectionUp", -1, true, {"/x/a", "/y/b", "/z/c"}, -1},
                      MoveCase{"NoSelectionDown", -1, false, {"/x/a", "/y/b", "/z/c"}, -1}),
    testsupport::RowName());

TEST_F(Editing, DeleteSelectedRemovesOneEntryAndClearsTheSelection)
{
    list.DeleteSelected(); // nothing selected: nothing happens
    EXPECT_EQ(list.Count(), 3);

    list.SetSelectedIndex(1);
    list.DeleteSelected();
    EXPECT_EQ(fullPaths(), (std::vector<std::string>{"/x/a", "/z/c"}));
    EXPECT_EQ(list.SelectedIndex(), -1);

    // Each delete clears the selection, so the next one needs an index set again. Index 1 is now
    // "/z/c", which has moved up into the gap.
    list.SetSelectedIndex(1);
    list.DeleteSelected();
    list.SetSelectedIndex(0);
    list.DeleteSelected();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Prefixes().empty());
}

TEST_F(Editing, DeleteAllThenAddingStartsAgainAtTheFirstIndex)
{
    list.SetSelectedIndex(2);
    list.DeleteAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Prefixes().empty());
    EXPECT_EQ(list.SelectedIndex(), -1);
    // Clearing a list that is already empty must be harmless.
    list.DeleteAll();
    EXPECT_EQ(list.Count(), 0);

    // "a" was in the list before Delete All; it may be added again.
    EXPECT_EQ(list.AddFiles("/n", {"a"}, {true}), 1);
    // The old "a" had the prefix "/x/". The new path shows that no old prefix is left at index 0.
    EXPECT_EQ(list.FullPath(0), "/n/a");
}

// With no entries there is no valid index except -1, so each call has to stop before it touches an
// entry.
TEST_F(Editing, MovesAndDeletesOnAnEmptyListDoNothing)
{
    TWorkList empty(PathForm::Posix);
    empty.SetSelectedIndex(0); // not a valid index: ignored
    empty.MoveUp();
    empty.MoveDown();
    empty.DeleteSelected();
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.SelectedIndex(), -1);
}

TEST_F(Editing, AppendComparesNothingAndKeepsTheSelection)
{
    list.SetSelectedIndex(1);
    // An empty prefix makes the full path the name itself. Both appended copies of "a" are
    // accepted, since only AddFiles looks for names already present.
    list.Append("", "a");
    list.Append("/x/", "a");
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.FullPath(3), "a");
    EXPECT_EQ(list.FullPath(4), "/x/a");
    EXPECT_EQ(list.SelectedIndex(), 1);
}

TEST_F(Editing, SelectionOutsideTheListIsIgnored)
{
    list.SetSelectedIndex(1);
    // 3 is one past the last entry and -2 lies below the value for no selection. Both leave the
    // earlier choice of 1 standing, while -1 is accepted and clears it.
    list.SetSelectedIndex(3);
    list.SetSelectedIndex(-2);
    EXPECT_EQ(list.SelectedIndex(), 1);
    list.SetSelectedIndex(-1);
    EXPECT_EQ(list.SelectedIndex(), -1);
}

// The name index lives with the list: every edit must leave it saying exactly which names are
// present. A name comes back into AddFiles' reach only when its last copy is gone, wherever the
// copies stand and however they moved.
TEST(NameIndex, ANameIsRefusedWhileAnyCopyIsLeftAndTakenWhenNoneIs)
{
    TWorkList list(PathForm::Posix);
    list.Append("", "a");    // 0
    list.Append("/p/", "b"); // 1
    list.Append("/q/", "a"); // 2: a second copy, as a load gives
    list.Append("", "a");    // 3
    ASSERT_TRUE(list.IndexIsConsistent());

    // Asks whether the name is still taken. An answer of 1 also appends the entry, so the probe
    // changes the list and the next call must give 0.
    auto addA = [&] { return list.AddFiles("/m", {"a"}, {true}); };
    list.SetSelectedIndex(2);
    // The two moves bring the "/q/" copy from index 2 to index 0, which leaves the names as a, a,
    // b, a.
    list.MoveUp(); // the copies change places with other entries
    list.MoveUp();
    list.SetSelectedIndex(0);
    list.DeleteSelected(); // the copy that came first in the index goes first
    EXPECT_EQ(addA(), 0);
    // The names are now a, b, a, so the last entry is a copy of "a" and one more remains at index
    // 0.
    list.SetSelectedIndex(list.Count() - 1);
    list.DeleteSelected();
    EXPECT_EQ(addA(), 0);
    ASSERT_EQ(list.Names(), (std::vector<std::string>{"a", "b"}));
    list.SetSelectedIndex(0);
    list.DeleteSelected();
    EXPECT_TRUE(list.IndexIsConsistent());
    EXPECT_EQ(addA(), 1) << "no copy left: the name is taken";
    EXPECT_EQ(list.FullPath(1), "/m/a");
    EXPECT_EQ(addA(), 0);
    EXPECT_TRUE(list.IndexIsConsistent());
}

// Whole paths, as a load gives them, stay out of the name table; every rule holds for them all
// the same, also for a name that no folder could list, and in copies and moves of the list.
TEST(NameIndex, WholePathsKeepEveryRuleOutsideTheTable)
{
    for (const PathForm form : {PathForm::Posix, PathForm::Windows}) {
        SCOPED_TRACE(form == PathForm::Posix ? "POSIX form" : "Windows form");
        // The whole path is used as the name, with an empty prefix, so the name itself contains
        // separators.
        const std::string whole = form == PathForm::Posix ? "/m/a.mp3" : "C:\\m\\a.mp3";
        TWorkList list(form);
        list.Append("", whole);
        list.Append("", whole); // a second copy
        list.Append("", "a.mp3");
        ASSERT_TRUE(list.IndexIsConsistent());
        EXPECT_EQ(list.AddFiles("/x", {whole, "a.mp3", "b.mp3"}, {true, true, true}), 1)
            << "the whole path is there twice, a.mp3 once";
        list.SetSelectedIndex(0);
        list.DeleteSelected();
        EXPECT_EQ(list.AddFiles("/x", {whole}, {true}), 0) << "one copy is left";
        list.SetSelectedIndex(0);
        list.DeleteSelected();
        // The refused calls added nothing, so with both copies deleted the list is a.mp3, b.mp3
        // and the path goes in third, this time with a prefix made from "/x".
        EXPECT_EQ(list.AddFiles("/x", {whole}, {true}), 1) << "none is left";
        EXPECT_EQ(list.Names(), (std::vector<std::string>{"a.mp3", "b.mp3", whole}));
        EXPECT_TRUE(list.IndexIsConsistent());

        // The copy is taken before the move, and the moved list is then cut to one entry. The copy
        // still having three shows that the two share nothing.
        const TWorkList copy(list);
        TWorkList moved(std::move(list));
        moved.Truncate(1);
        EXPECT_EQ(copy.Names(), (std::vector<std::string>{"a.mp3", "b.mp3", whole}));
        // The folder and the whole path are simply joined. In the Windows form '/' is no
        // separator, so "/x" gets a backslash.
        EXPECT_EQ(copy.FullPath(2), form == PathForm::Posix ? "/x/" + whole : "/x\\" + whole);
        EXPECT_TRUE(copy.IndexIsConsistent());
        EXPECT_EQ(moved.Names(), (std::vector<std::string>{"a.mp3"}));
        TWorkList assigned(form);
        // This name is not in the copy, so it would show in the names or the index if the
        // assignment left any of the old content.
        assigned.Append("", whole + "2");
        assigned = copy; // the old entry's text goes
        EXPECT_EQ(assigned.Names(), copy.Names());
        EXPECT_TRUE(assigned.IndexIsConsistent());
    }
}

TEST(NameIndex, TruncateTakesBackTheEntriesAndTheirNames)
{
    TWorkList list(PathForm::Posix);
    list.AddFiles("/m", {"a", "b"}, {true, true});
    list.SetSelectedIndex(1);
    list.Append("", "c");
    list.Append("", "a");
    list.Append("/n/", "d");
    // The names are a, b, c, a, d, and the argument is the number of entries kept, so the last
    // three go.
    list.Truncate(2);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.Prefixes(), (std::vector<std::string>{"/m/", "/m/"}));
    EXPECT_EQ(list.SelectedIndex(), 1) << "a selection before the cut stays";
    EXPECT_TRUE(list.IndexIsConsistent());
    // "a" is refused because its first copy lies before the cut. "c" and "d" had their only copies
    // cut, so they are taken and become indexes 2 and 3.
    EXPECT_EQ(list.AddFiles("/o", {"a", "c", "d"}, {true, true, true}), 2);
    list.SetSelectedIndex(3);
    list.Truncate(1);
    EXPECT_EQ(list.SelectedIndex(), -1) << "a selection among the cut entries goes";
    list.Truncate(5); // longer than the list: nothing happens
    EXPECT_EQ(list.Names(), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(list.IndexIsConsistent());
}

// Random edits of every kind against the plain rules, with many copies of few names (counts
// that go up and down, the name erased with its last copy) and many distinct names (the tables
// grow and shrink again after a cut). The index is checked after every step.
TEST(NameIndex, StaysRightThroughRandomEditsOfEveryKind)
{
    std::mt19937 random(2718);
    // Three names pile up many copies of each, 40 mix copies with new names, and 3000 are mostly
    // distinct and make the tables grow.
    for (const int alphabet : {3, 40, 3000}) {
        TWorkList list(PathForm::Posix);
        // The model: prefix and name of each entry in order, with the selection kept beside it.
        // Every edit below is made both here and on the list.
        std::vector<std::pair<std::string, std::string>> expected;
        int selected = -1;
        for (int step = 0; step < 4000; ++step) {
            const auto name = [&] {
                std::string n(1, 'n');
                n += std::to_string(random() % alphabet);
                return n;
            };
            // The length before this step's edit. The cases use it for their bounds, so it must be
            // read before any of them changes the model.
            const int count = static_cast<int>(expected.size());
            switch (random() % 7) {
            case 0: {
                std::vector<std::string> files;
                // The limit is drawn again on every pass. It is at least 1 and at most 5, so there
                // are between one and five names.
                for (int k = 0; k < 1 + static_cast<int>(random() % 5); ++k)
                    files.push_back(name());
                int added = 0;
                // The model grows inside the loop, so a name repeated within the same call is
                // found and counted once, as AddFiles must do.
                for (const std::string& file : files) {
                    const bool present =
                        std::any_of(expected.begin(), expected.end(),
                                    [&](const auto& e) { return e.second == file; });
                    if (!present) {
                        expected.emplace_back("/f/", file);
                        ++added;
                    }
                }
                ASSERT_EQ(list.AddFiles("/f", files, std::vector<bool>(files.size(), true)), added);
                break;
            }
            case 1: {
                const std::string n = name();
                list.Append("/a/", n);
                expected.emplace_back("/a/", n);
                break;
            }
            case 2:
                if (selected >= 0) {
                    expected.erase(expected.begin() + selected);
                    selected = -1;
                }
                // Called even when nothing is selected, so the steps also check that the edit then
                // does nothing. The two moves below are called in the same way.
                list.DeleteSelected();
                break;
            case 3:
                // Being above 0 rules out both the first entry and -1, the two cases in which a
                // move up has no effect.
                if (selected > 0) {
                    std::swap(expected[selected], expected[selected - 1]);
                    --selected;
                }
                list.MoveUp();
                break;
            case 4:
                if (selected >= 0 && selected + 1 < count) {
                    std::swap(expected[selected], expected[selected + 1]);
                    ++selected;
                }
                list.MoveDown();
                break;
            case 5:
                // An empty list must be handled apart, since a remainder by a count of 0 is
                // undefined.
                selected = count == 0 ? -1 : static_cast<int>(random() % count);
                list.SetSelectedIndex(selected);
                break;
            case 6:
                if (random() % 50 == 0) {
                    list.DeleteAll();
                    expected.clear();
                    selected = -1;
                } else if (count > 0) {
                    // Cuts one to four entries and never more than there are. With count 2 the
                    // remainder is 0 or 1, so keep is 1 or 0; with count 10 it lies between 6 and
                    // 9.
                    const int keep = count - 1 - static_cast<int>(random() % std::min(count, 4));
                    list.Truncate(keep);
                    expected.resize(static_cast<std::size_t>(keep));
                    if (selected >= keep)
                        selected = -1;
                }
                break;
            }
            // These checks are fatal, so the run stops at the first step that goes wrong, before
            // later edits build on a broken state.
            ASSERT_TRUE(list.IndexIsConsistent()) << "step " << step;
            ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
            ASSERT_EQ(list.SelectedIndex(), selected);
        }
        // The contents are compared once, after all the steps for this alphabet. An entry left
        // with the wrong prefix shows here, as the checks after each step do not compare the
        // texts.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(list.Prefixes()[i], expected[i].first);
            EXPECT_EQ(list.Names()[i], expected[i].second);
        }
    }
}

// Entries point into their own list's tables: a copy must not point into its source, and a
// moved-from list must be empty and usable.
TEST(NameIndex, CopiesAndMovesOwnTheirTexts)
{
    using Entries = std::vector<std::string>;
    // Held by pointer so that the source can be destroyed while its copies are still in use.
    auto source = std::make_unique<TWorkList>(PathForm::Posix);
    source->AddFiles("/m", {"a", "b"}, {true, true});
    source->Append("", "a");
    source->SetSelectedIndex(2);
    const TWorkList copied(*source);
    // Starts with another path form and an entry of its own, so the assignment has to replace the
    // form as well as the entries.
    TWorkList assigned(PathForm::Windows);
    assigned.Append("C:\\", "old");
    assigned = *source;
    source.reset(); // a copy that pointed into it would now read freed memory
    // The cast gives both pointers the same const type, which the braced list needs to deduce its
    // element type.
    for (const TWorkList* list : {&copied, static_cast<const TWorkList*>(&assigned)}) {
        EXPECT_EQ(list->Names(), (Entries{"a", "b", "a"}));
        EXPECT_EQ(list->Prefixes(), (Entries{"/m/", "/m/", ""}));
        EXPECT_EQ(list->SelectedIndex(), 2);
        EXPECT_EQ(list->form(), PathForm::Posix);
        EXPECT_TRUE(list->IndexIsConsistent());
    }

    TWorkList moved(std::move(assigned));
    EXPECT_EQ(moved.Names(), (Entries{"a", "b", "a"}));
    EXPECT_TRUE(moved.IndexIsConsistent());
    EXPECT_EQ(assigned.Count(), 0); // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(assigned.SelectedIndex(), -1);
    // The moved-from list starts again: the prefix it last used belongs to `moved` now.
    EXPECT_EQ(assigned.AddFiles("/m", {"a"}, {true}), 1);
    EXPECT_EQ(assigned.FullPath(0), "/m/a");
    EXPECT_TRUE(assigned.IndexIsConsistent());
    TWorkList target(PathForm::Posix);
    target.Append("/t/", "t");
    // The target already holds an entry, so moving into it must drop the old prefix and name along
    // with their index.
    target = std::move(moved);
    EXPECT_EQ(target.Prefixes(), (Entries{"/m/", "/m/", ""}));
    EXPECT_TRUE(target.IndexIsConsistent());
    // "a" is refused, so the index came along with the entries. Only "c" is added, after the three
    // moved ones, at index 3.
    EXPECT_EQ(target.AddFiles("/n", {"a", "c"}, {true, true}), 1);
    EXPECT_EQ(target.FullPath(3), "/n/c");
}

TEST(NameIndex, ACopiedListKeepsItsOwnIndex)
{
    TWorkList list(PathForm::Posix);
    list.AddFiles("/m", {"a", "b"}, {true, true});
    TWorkList copy = list;
    // Deleting "a" from the copy frees the name there only: the copy takes it again, while the
    // original still has its entry and refuses it.
    copy.SetSelectedIndex(0);
    copy.DeleteSelected();
    EXPECT_EQ(copy.AddFiles("/n", {"a"}, {true}), 1);
    EXPECT_EQ(list.AddFiles("/n", {"a"}, {true}), 0);
    EXPECT_TRUE(list.IndexIsConsistent());
    EXPECT_TRUE(copy.IndexIsConsistent());
}

} // namespace

/*
 * Saves, reads and loads playlists as real files in a temporary folder and compares the exact
 * bytes or entries. Saving goes from a TWorkList through WritePlaylist, one CR LF line per entry,
 * and a refused save must leave the target as it was. Reading is checked through ParsePlaylist,
 * PlaylistParser and ReadPlaylist with one table of rules, and LoadPlaylist then applies such
 * rules while appending to a list that may already hold entries. A load that is stopped must take
 * its entries back, so those tests compare names, selection and index afterwards. Permission bits,
 * links, FIFOs and memory limits are tested outside Windows.
 */
#include "core/Playlist.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testsupport::exists;
using testsupport::leftovers;
using testsupport::PrintTo;
using testsupport::readFile;
using testsupport::writeFile;

using Entries = std::vector<std::string>;

class PlaylistFile : public testsupport::TempFolderTest
{};

TEST_F(PlaylistFile, WritesFullPathAndCrLfPerEntry)
{
    TWorkList list(PathForm::Windows);
    list.Append("C:\\", "a.mp3");
    ASSERT_TRUE(WritePlaylist(list, list.Count(), path("one.m3u")));
    EXPECT_EQ(readFile(path("one.m3u")), "C:\\a.mp3\r\n");
    // 8 bytes of path plus CR and LF make 10, so a line end written as one byte or as three would
    // show here.
    EXPECT_EQ(readFile(path("one.m3u")).size(), 10u);

    list.Append("", "/loaded/whole line.mp3"); // a loaded entry: no prefix
    list.Append("D:\\\x83\x5c\\", "\x82\xa0.mid");
    // An entry with neither prefix nor name still takes a line of its own: the lone CR LF at the
    // end of the expected text.
    list.Append("", "");
    ASSERT_TRUE(WritePlaylist(list, list.Count(), path("four.m3u")));
    EXPECT_EQ(readFile(path("four.m3u")),
              "C:\\a.mp3\r\n/loaded/whole line.mp3\r\nD:\\\x83\x5c\\\x82\xa0.mid\r\n\r\n");

    // Only the first `count` entries are written.
    ASSERT_TRUE(WritePlaylist(list, 2, path("two.m3u")));
    EXPECT_EQ(readFile(path("two.m3u")), "C:\\a.mp3\r\n/loaded/whole line.mp3\r\n");
}

#ifndef _WIN32 // the creation mask and permission bits are POSIX matters
// A new file gets what the creation mask allows; an existing one keeps its bits. Either way no
// temporary file is ever more readable than that.
TEST_F(PlaylistFile, NewFileFollowsTheCreationMaskAndAnOldOneKeepsItsMode)
{
    TWorkList list(PathForm::Posix);
    list.Append("/m/", "a.mp3");
    // The mask belongs to the whole process, so it is changed around a single save and put back
    // before the first ASSERT, which could leave the test early.
    const mode_t saved = ::umask(027);
    const WriteResult fresh = WritePlaylist(list, 1, path("new.m3u"));
    ::umask(saved);
    ASSERT_TRUE(fresh.ok);
    struct stat st;
    ASSERT_EQ(::stat(path("new.m3u").c_str(), &st), 0);
    // 0666 without the bits of 027 is 0640. The 07777 drops the file type bits that st_mode also
    // holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // 0604 lets others read but not the group, which differs from the 0640 of the first save, so a
    // second save that merely repeated the first mode would fail.
    ASSERT_EQ(::chmod(path("new.m3u").c_str(), 0604), 0);
    ASSERT_TRUE(WritePlaylist(list, 1, path("new.m3u")).ok);
    ASSERT_EQ(::stat(path("new.m3u").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

#endif

TEST_F(PlaylistFile, EmptyListGivesAnEmptyFileEvenOverALongerOne)
{
    TWorkList list(PathForm::Posix);
    ASSERT_TRUE(WritePlaylist(list, 0, path("new.m3u")));
    EXPECT_TRUE(exists(path("new.m3u")));
    EXPECT_EQ(readFile(path("new.m3u")), "");

    // The old file is far longer than the empty result; any byte of it that survives the save
    // makes the comparison fail.
    writeFile(path("old.m3u"), std::string(5000, 'x') + "\r\n");
    ASSERT_TRUE(WritePlaylist(list, 0, path("old.m3u")));
    EXPECT_EQ(readFile(path("old.m3u")), "");
}

TEST_F(PlaylistFile, SavingOverALongerFileLeavesExactlyTheNewLines)
{
    writeFile(path("p.m3u"), "/very/long/old/line/one.mp3\r\n/two.mp3\r\n/three.mp3\r\n");
    TWorkList list(PathForm::Posix);
    list.Append("/", "a.mp3");
    ASSERT_TRUE(WritePlaylist(list, 1, path("p.m3u")));
    EXPECT_EQ(readFile(path("p.m3u")), "/a.mp3\r\n");
    // A finished save must also leave no working file behind in the folder.
    EXPECT_TRUE(leftovers(dir()).empty());
}

struct ReadCase
{
    const char* label;
    std::string bytes;
    Entries entries;
};

class ReadingRules : public testsupport::TempFolderTest,
                     public ::testing::WithParamInterface<ReadCase>
{};

// Each case is checked three ways: all bytes at once, one byte at a time (so that every rule
// also holds across the reader's buffer boundaries), and from a file.
TEST_P(ReadingRules, GiveTheseEntries)
{
    // The same expected entries serve all three routes, so a rule cannot hold for a whole string
    // and fail for a file.
    const ReadCase& c = GetParam();
    EXPECT_EQ(ParsePlaylist(c.bytes), c.entries);

    Entries piecewise;
    // The parser fills the vector it was given, so piecewise is compared directly once finish has
    // run.
    PlaylistParser parser(piecewise);
    for (char byte : c.bytes)
        parser.feed(std::string_view(&byte, 1));
    // A last line without a line end is complete only when the input is known to be over; without
    // this call "last one" in LastLineWithoutLineEndKept could not be told from a line still
    // arriving.
    parser.finish();
    EXPECT_EQ(piecewise, c.entries);

    writeFile(path("in.m3u"), c.bytes);
    const PlaylistReadResult read = ReadPlaylist(path("in.m3u"));
    EXPECT_TRUE(read.opened);
    EXPECT_EQ(read.entries, c.entries);
}

const std::string k300(300, 'p');
const std::string k254(254, 'q');
// 99998 + 2 = 100000 bytes, ending in a 5C byte directly before the CR LF in one use and before
// the end of the file in the other.
const std::string k100000 = std::string(99998, 'r') + "\x83\x5c";

// LF ends a line, CR is dropped wherever it stands, NUL cuts the rest of its line, and Ctrl-Z ends
// the file. In NulThenCtrlZ the b is cut by the NUL, the Ctrl-Z stops before the line feed, and
// "a" is kept as the last line. A lone NUL makes a last line with an empty entry, whereas a lone
// CR makes none. Strings holding NUL need their length given, or they would end at it; some
// literals are split so that a following a, b or c is not read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingRules,
    ::testing::Values(
        ReadCase{"EmptyFile", "", {}},
        ReadCase{"CrLfLines", "C:\\a.mp3\r\nb\r\n", {"C:\\a.mp3", "b"}},
        ReadCase{"LfLines", "a\nb\n", {"a", "b"}},
        ReadCase{"CrInsideALineDropped", "a\rb\r\r\n\rc\n", {"ab", "c"}},
        ReadCase{"CrOnlyLineIsBlank", "\r\r\n", {""}},
        ReadCase{"BlankLinesGiveEmptyEntries", "a\n\n\r\nb\n", {"a", "", "", "b"}},
        ReadCase{"LastLineWithoutLineEndKept", "a\r\nlast one", {"a", "last one"}},
        ReadCase{"SingleLineFeed", "\n", {""}},
        ReadCase{"CrAfterFinalLineEndGivesNothing", "a\r\n\r", {"a"}},
        ReadCase{"CtrlZEndsTheFile", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
        ReadCase{"CtrlZFirst",
                 "\x1a"
                 "a\r\n",
                 {}},
        ReadCase{"CtrlZAfterLineEnd", "a\r\n\x1a", {"a"}},
        ReadCase{"NulEndsThatLinesText", std::string("a\0b\r\nc\r\n", 8), {"a", "c"}},
        ReadCase{"NulFirstGivesEmptyEntry", std::string("\0x\r\ny", 5), {"", "y"}},
        ReadCase{"NulOnlyLastLine", std::string("a\n\0", 3), {"a", ""}},
        ReadCase{"NulThenCtrlZ", std::string("a\0b\x1a\nc", 6), {"a"}},
        ReadCase{
            "HighBytesUnchanged", "D:\\\x83\x5c\\\xff\x80.mp3\r\n", {"D:\\\x83\x5c\\\xff\x80.mp3"}},
        ReadCase{"Line300IsOneEntry", k300 + "\r\n" + "x\r\n", {k300, "x"}},
        ReadCase{"Line254IsOneEntry", k254 + "\n", {k254}},
        ReadCase{"Line100000IsOneEntry", k100000 + "\r\n" + k100000, {k100000, k100000}},
        // A UTF-8 byte-order mark is dropped at the very start only, and only whole.
        ReadCase{"ByteOrderMarkAtTheStartDropped", "\xEF\xBB\xBF/a.mp3\r\nb\r\n", {"/a.mp3", "b"}},
        ReadCase{"ByteOrderMarkAloneGivesNothing", "\xEF\xBB\xBF", {}},
        ReadCase{"ByteOrderMarkThenBlankLine", "\xEF\xBB\xBF\r\n", {""}},
        ReadCase{"ByteOrderMarkLaterKept",
                 "a\r\n\xEF\xBB\xBF"
                 "b\r\n",
                 {"a", "\xEF\xBB\xBF"
                       "b"}},
        ReadCase{"ByteOrderMarkAfterACrKept",
                 "\r\xEF\xBB\xBF"
                 "c",
                 {"\xEF\xBB\xBF"
                  "c"}},
        ReadCase{"TwoMarksDropOne", "\xEF\xBB\xBF\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
        ReadCase{"PartOfAMarkIsText", "\xEF\xBBx\r\n", {"\xEF\xBBx"}},
        ReadCase{"PartOfAMarkAtTheEndIsText", "\xEF\xBB", {"\xEF\xBB"}},
        ReadCase{"CtrlZInsideAMark", "\xEF\x1A\xBB\xBF", {"\xEF"}}),
    testsupport::RowName());

TEST_F(PlaylistFile, LongLineAcrossManyReadBuffersIsOneEntry)
{
    std::string line(3'000'000, 'z');
    line[1 << 20] = '\r'; // on a buffer boundary
    // Together with the byte after it, this puts one CR on each side of the boundary at 1,048,576;
    // both must be dropped.
    line[(1 << 20) - 1] = '\r';
    // The NUL cuts the remaining 500,000 bytes of this line, yet the reader must still find the
    // line end after them to give "next" as its own entry.
    line[2'500'000] = '\0';
    writeFile(path("long.m3u"), line + "\r\nnext\r\n");
    std::string expected = line.substr(0, 2'500'000);
    // Removes the two CRs, at 1,048,575 and 1,048,576. Both lie before the cut at 2,500,000, so
    // their positions still hold, and 2,499,998 bytes remain.
    expected.erase(expected.begin() + (1 << 20) - 1, expected.begin() + (1 << 20) + 1);

    const PlaylistReadResult read = ReadPlaylist(path("long.m3u"));
    ASSERT_TRUE(read.opened);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0], expected);
    EXPECT_EQ(read.entries[1], "next");
}

TEST_F(PlaylistFile, LoadThenSaveGivesTheSameBytes)
{
    // Equal bytes can come back because each line here ends in CR LF and holds no stray CR, NUL or
    // Ctrl-Z; a file with bare line feeds would be saved with CR LF instead.
    const std::string bytes = "C:\\a.mp3\r\n/home/u/\xe3\x81\x82 b&c.mp3\r\n\r\n" +
                              std::string(700, 'w') + "\r\nD:\\\x83\x5c\\x.mid\r\n";
    writeFile(path("in.m3u"), bytes);
    const PlaylistReadResult read = ReadPlaylist(path("in.m3u"));
    ASSERT_TRUE(read.opened);

    TWorkList list;
    // The whole line goes in as the name with an empty prefix, so FullPath returns it unchanged,
    // without splitting it into folder and file.
    for (const std::string& entry : read.entries)
        list.Append("", entry);
    EXPECT_EQ(list.FullPath(1), "/home/u/\xe3\x81\x82 b&c.mp3");
    ASSERT_TRUE(WritePlaylist(list, list.Count(), path("out.m3u")));
    EXPECT_EQ(readFile(path("out.m3u")), bytes);
}

struct RefusedCase
{
    const char* label;
    std::string prefix;
    std::string name;
};

class RefusedEntries : public testsupport::TempFolderTest,
                       public ::testing::WithParamInterface<RefusedCase>
{};

// The bad entry stands between two good ones, so a writer that put lines into the target as it
// went would already have changed it by the time it met the second.
TEST_P(RefusedEntries, FailTheWholeSaveAndWriteNothing)
{
    const RefusedCase& c = GetParam();
    TWorkList list(PathForm::Posix);
    list.Append("/m/", "first.mp3");
    list.Append(c.prefix, c.name);
    list.Append("/m/", "third.mp3");
    const std::string old = "/old/one.mp3\r\n/old/two.mp3\r\n";
    writeFile(path("keep.m3u"), old);

    // One target exists and must keep its bytes; the other does not and must not be created by the
    // failed save.
    for (const std::string& target : {path("keep.m3u"), path("absent.m3u")}) {
        const WriteResult result = WritePlaylist(list, list.Count(), target);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.path, c.prefix + c.name); // names the entry
        // The number in the message is the entry's position counted from one, so index 1 of the
        // list is reported as 2.
        EXPECT_EQ(result.reason, "2 番目の名前に改行、NUL または Ctrl-Z の文字があり、"
                                 "演奏リストの 1 行にできません。");
    }
    EXPECT_EQ(readFile(path("keep.m3u")), old);
    EXPECT_FALSE(exists(path("absent.m3u")));
    EXPECT_TRUE(leftovers(dir()).empty());

    // Entries before the bad one are not the problem: writing only those succeeds.
    EXPECT_TRUE(WritePlaylist(list, 1, path("absent.m3u")));
}

// The four bytes are those the reading rules give a meaning to: written out, CR would vanish on
// reading, LF would split the entry, NUL would shorten it and Ctrl-Z would hide all that follows.
// Each is tried in the name and in the prefix, since both end up in the same line.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RefusedEntries,
    ::testing::Values(RefusedCase{"CrInName", "/m/", "a\rb.mp3"},
                      RefusedCase{"LfInName", "/m/", "a\nb.mp3"},
                      RefusedCase{"NulInName", "/m/", std::string("a\0b.mp3", 7)},
                      RefusedCase{"CtrlZInName", "/m/", "a\x1a.mp3"},
                      RefusedCase{"LfInPrefix", "/m\n/", "b.mp3"},
                      RefusedCase{"CrInPrefix", "/m\r/", "b.mp3"},
                      RefusedCase{"NulInPrefix", std::string("/\0/", 3), "b.mp3"},
                      RefusedCase{"CtrlZInPrefix", "/\x1a/", "b.mp3"}),
    testsupport::RowName());

#ifndef _WIN32
// Permission bits and symbolic links are POSIX matters; tests/windows covers Windows' own.

TEST_F(PlaylistFile, KeepsThePermissionBitsOfTheFileItReplaces)
{
    writeFile(path("p.m3u"), "old\r\n");
    // Setting the bits explicitly keeps the expected 0640 independent of the creation mask in
    // force when the old file was written.
    ASSERT_EQ(::chmod(path("p.m3u").c_str(), 0640), 0);
    TWorkList list(PathForm::Posix);
    list.Append("/", "a");
    ASSERT_TRUE(WritePlaylist(list, 1, path("p.m3u")));
    struct stat st;
    ASSERT_EQ(::stat(path("p.m3u").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(path("p.m3u")), "/a\r\n");
}

TEST_F(PlaylistFile, WritesThroughSymbolicLinksToTheFileTheyName)
{
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    writeFile(path("sub/real.m3u"), "old\r\n");
    ASSERT_EQ(::chmod(path("sub/real.m3u").c_str(), 0600), 0);
    // A relative chain: link.m3u -> sub/hop.m3u -> real.m3u (relative to sub/).
    ASSERT_EQ(::symlink("sub/hop.m3u", path("link.m3u").c_str()), 0);
    // A relative link is resolved from the folder that holds it, so this names sub/real.m3u.
    // Resolving it from the folder of link.m3u would look for a real.m3u in the wrong place.
    ASSERT_EQ(::symlink("real.m3u", path("sub/hop.m3u").c_str()), 0);
    // A link whose file does not exist yet.
    ASSERT_EQ(::symlink("sub/new.m3u", path("dangling.m3u").c_str()), 0);

    TWorkList list(PathForm::Posix);
    list.Append("/m/", "a.mp3");
    ASSERT_TRUE(WritePlaylist(list, 1, path("link.m3u")));
    ASSERT_TRUE(WritePlaylist(list, 1, path("dangling.m3u")));

    struct stat st;
    for (const char* link : {"link.m3u", "sub/hop.m3u", "dangling.m3u"}) {
        // lstat looks at the link itself, where stat would follow it. A save that replaced the
        // link with a regular file would pass the content checks but fail here.
        ASSERT_EQ(::lstat(path(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is no longer a link";
    }
    EXPECT_EQ(readFile(path("sub/real.m3u")), "/m/a.mp3\r\n");
    // Saving through the dangling link must create the file it names, inside sub.
    EXPECT_EQ(readFile(path("sub/new.m3u")), "/m/a.mp3\r\n");
    ASSERT_EQ(::stat(path("sub/real.m3u").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(leftovers(dir()).empty());
    // Links and target lie in different folders, so both are searched for files left over from the
    // save.
    EXPECT_TRUE(leftovers(path("sub")).empty());
}

#endif

TEST_F(PlaylistFile, MissingFileOrFolderIsNotOpened)
{
    PlaylistReadResult read = ReadPlaylist(path("absent.m3u"));
    EXPECT_FALSE(read.opened);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_FALSE(read.reason.empty());

    // On POSIX systems a folder can be opened for reading, so a successful open is not enough to
    // accept a path as a playlist.
    read = ReadPlaylist(dir());
    EXPECT_FALSE(read.opened);
    EXPECT_TRUE(read.entries.empty());
}

#ifndef _WIN32
// FIFOs are POSIX matters; tests/windows opens device names instead.

TEST_F(PlaylistFile, FifoIsNotOpenedAndDoesNotBlock)
{
    const std::string fifo = path("pipe.m3u");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The read
    // runs on its own thread so that the test can notice the wait after ten seconds.
    auto reading = std::async(std::launch::async, [&] { return ReadPlaylist(fifo); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Give the blocked reader a writer and an end of file so that the test can end.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when no reader is waiting, so the descriptor is
        // checked before it is closed.
        if (fd >= 0)
            ::close(fd);
        // This records the failure without leaving the test; the future is still collected below,
        // and its thread has to end before the test can.
        ADD_FAILURE() << "reading a FIFO blocked";
    }
    const PlaylistReadResult read = reading.get();
    EXPECT_FALSE(read.opened);
    EXPECT_TRUE(read.entries.empty());
}

#endif

// Loading goes straight into the work list, by the same rules as reading.
TEST_F(PlaylistFile, LoadAppendsTheEntriesAfterThoseThereAndKeepsTheSelection)
{
    writeFile(path("in.m3u"), "C:\\a.mp3\r\n\r\nb\x1a"
                              "c\r\n");
    TWorkList list(PathForm::Posix);
    list.AddFiles("/m", {"x", "C:\\a.mp3"}, {true, true});
    list.SetSelectedIndex(1);
    const PlaylistLoadResult load = LoadPlaylist(path("in.m3u"), list);
    EXPECT_EQ(load.outcome, PlaylistLoadResult::Outcome::Loaded);
    // The entries are the path, the blank line and "b"; the c after Ctrl-Z is not read. The path
    // is appended although the list already holds the same name.
    EXPECT_EQ(load.appended, 3);
    EXPECT_EQ(list.Names(), (Entries{"x", "C:\\a.mp3", "C:\\a.mp3", "", "b"}));
    EXPECT_EQ(list.Prefixes(), (Entries{"/m/", "/m/", "", "", ""}));
    // Index 1 stays selected, because the new entries went in behind the two that were there.
    EXPECT_EQ(list.SelectedIndex(), 1);
    EXPECT_TRUE(list.IndexIsConsistent());

    const PlaylistLoadResult missing = LoadPlaylist(path("absent.m3u"), list);
    EXPECT_EQ(missing.outcome, PlaylistLoadResult::Outcome::NotOpened);
    EXPECT_FALSE(missing.reason.empty());
    // A file that cannot be opened leaves the count at 2 + 3 = 5.
    EXPECT_EQ(list.Count(), 5);
}

// A load that stops half way, cancelled or out of memory, takes back every entry it appended:
// the list is as before, its index too, and the list goes on working.
TEST_F(PlaylistFile, StoppedLoadLeavesTheListAsItWas)
{
    std::string bytes;
    for (int i = 0; i < 300'000; ++i)
        bytes += "/music/track " + std::to_string(i) + ".mp3\r\n"; // several reads' worth
    writeFile(path("big.m3u"), bytes);

    struct Stop
    {
        const char* label;
        PlaylistLoadResult::Outcome outcome;
        // Gets the number of the progress call, counted from zero. Returning false cancels the
        // load; a thrown std::bad_alloc must come out as the OutOfMemory outcome, not as an
        // exception.
        std::function<bool(int call)> step; // throws or returns false to stop
    };
    const Stop stops[] = {
        {"CancelledAtOnce", PlaylistLoadResult::Outcome::Cancelled, [](int) { return false; }},
        {"CancelledHalfWay", PlaylistLoadResult::Outcome::Cancelled,
         [](int call) { return call < 3; }},
        {"OutOfMemoryHalfWay", PlaylistLoadResult::Outcome::OutOfMemory,
         [](int call) {
             // Calls 0, 1 and 2 let the load go on and call 3 throws, which tests the way back
             // without using up any memory.
             if (call == 3)
                 throw std::bad_alloc();
             return true;
         }},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.label);
        TWorkList list(PathForm::Posix);
        list.AddFiles("/m", {"a", "track 7.mp3"}, {true, true});
        list.SetSelectedIndex(1);
        int calls = 0;
        // Zero is no possible size for this file, so the later comparison also proves that the
        // callback ran and was told the full size, even when its first call cancels.
        std::uint64_t lastTotal = 0;
        const PlaylistLoadResult load =
            LoadPlaylist(path("big.m3u"), list, [&](std::uint64_t, std::uint64_t total) {
                lastTotal = total;
                return stop.step(calls++);
            });
        EXPECT_EQ(load.outcome, stop.outcome);
        EXPECT_EQ(load.appended, 0);
        EXPECT_EQ(lastTotal, bytes.size());
        // Nothing of the file may remain, including entries appended before the stop.
        EXPECT_EQ(list.Names(), (Entries{"a", "track 7.mp3"}));
        EXPECT_EQ(list.SelectedIndex(), 1);
        EXPECT_TRUE(list.IndexIsConsistent());
        // One of these names is also a line of the file. Both must count as added, so the list has
        // to accept new files normally after the entries were taken back.
        EXPECT_EQ(list.AddFiles("/n", {"/music/track 1.mp3", "b"}, {true, true}), 2);
    }
}

#ifndef _WIN32 // address-space limits and forked children are POSIX matters
// In a child process: loads `file` with about 200 MB of address space to spare; 0 when the load
// ran out of memory, took everything back and left the memory free again.
int loadUnderAMemoryLimit(const std::string& file)
{
    // Each return code from 10 to 13 marks the step that failed: setting the limit, the load's
    // outcome, the state of the list, and the work afterwards.
    TWorkList list(PathForm::Posix);
    list.AddFiles("/m", {"a", "b"}, {true, true});
    std::ifstream status("/proc/self/status");
    long long sizeKb = 0;
    for (std::string line; std::getline(status, line);) {
        // The line must start with the label, whose 7 characters are skipped; atoll passes over
        // the blanks and stops at the unit after the number.
        if (line.rfind("VmSize:", 0) == 0)
            sizeKb = std::atoll(line.c_str() + 7);
    }
    // VmSize is in kB, hence the factor 1024. The limit covers what the process already uses plus
    // 200 << 20 = 209,715,200 bytes.
    const rlim_t limit = static_cast<rlim_t>(sizeKb * 1024 + (200 << 20));
    // Soft and hard limit are lowered together, and an ordinary process cannot raise the hard one
    // again, so this must stay in a child process.
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0)
        return 10;
    const PlaylistLoadResult load = LoadPlaylist(file, list);
    if (load.outcome != PlaylistLoadResult::Outcome::OutOfMemory)
        return 11;
    if (load.appended != 0 || list.Names() != Entries{"a", "b"} || !list.IndexIsConsistent())
        return 12;
    // The program goes on: the room the load held is there again.
    std::vector<char> room(150u << 20, 'x');
    // The 150 << 20 bytes of room fit into the spare 200 << 20 only if the load has given back
    // nearly all it took. Adding a file then shows that the list itself still works.
    if (room.back() != 'x' || list.AddFiles("/n", {"c"}, {true}) != 1)
        return 13;
    return 0;
}

// Memory for real: a child process whose address space is limited loads ten million blank lines
// (about 500 MB of entries) into a list that already holds some. The load runs out of memory,
// takes back what it appended, and the memory is free again for what comes next.
TEST_F(PlaylistFile, LoadThatRunsOutOfMemoryAddsNothingAndGivesTheMemoryBack)
{
    if (testsupport::kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    {
        // One million CR LF pairs make a block of 2,000,000 bytes, written ten times for ten
        // million lines. The inner scope frees the block before the child is started.
        std::string block;
        for (int i = 0; i < 1'000'000; ++i)
            block += "\r\n";
        const int fd = ::open(path("blank.m3u").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        ::close(fd);
    }
    // The child passes the function's result on as its exit code, so only 0 is a pass. _Exit ends
    // it at once, without running exit handlers or static destructors inherited from the test
    // program.
    EXPECT_EXIT(std::_Exit(loadUnderAMemoryLimit(path("blank.m3u"))), ::testing::ExitedWithCode(0),
                "");
}

#endif

TEST_F(PlaylistFile, LoadReportsProgressUpToTheFileSize)
{
    writeFile(path("in.m3u"), std::string(3'000'000, 'x') + "\r\ny\r\n");
    TWorkList list;
    std::vector<std::uint64_t> done;
    const PlaylistLoadResult load =
        LoadPlaylist(path("in.m3u"), list, [&](std::uint64_t d, std::uint64_t total) {
            // 3,000,000 + 2 for the first line and 1 + 2 for the second make 3,000,005, line ends
            // included.
            EXPECT_EQ(total, 3'000'005u);
            done.push_back(d);
            return true;
        });
    ASSERT_EQ(load.outcome, PlaylistLoadResult::Outcome::Loaded);
    // At least one report has to come between the one at 0 and the one at the full size, so a load
    // that told only its start and end would fail.
    ASSERT_GE(done.size(), 3u);
    EXPECT_EQ(done.front(), 0u);
    EXPECT_EQ(done.back(), 3'000'005u);
    // Equal neighbours are allowed, but the reported position must not go back.
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(list.Names()[0].size(), 3'000'000u);
    EXPECT_EQ(list.Names()[1], "y");
}

} // namespace

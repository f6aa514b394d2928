// Saves that fail for real: a file size limit, a missing folder, a folder that is a file, a
// page that cannot be put in place. After each, the old files are byte-identical and no
// temporary file is left behind.
#include "core/Album.h"
#include "core/FileSystem.h"
#include "core/Playlist.h"
#include "core/SaveTransaction.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::exists;
using testsupport::leftovers;
using testsupport::listFolder;
using testsupport::PrintTo;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::writeFile;

struct ChildOutcome
{
    int exitCode = -1;
    std::string reason;
};

// Runs `save` in a child process whose files may not grow beyond `limit` bytes, with SIGXFSZ
// ignored so that the write fails with EFBIG instead of killing the process. The child exits
// 0 on success, 1 on failure, and tells the failure's reason.
ChildOutcome saveUnderSizeLimit(rlim_t limit, const std::function<WriteResult()>& save)
{
    testsupport::ChildProcess child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 3;
        const WriteResult result = save();
        testsupport::ChildProcess::tell(result.path + "\n" + result.reason);
        return result.ok ? 0 : 1;
    });
    const testsupport::ChildProcess::Ending ending = child.wait();
    return {ending.exitCode, ending.told};
}

TWorkList longPaths(int n, std::size_t length, const std::string& tag)
{
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < n; ++i)
        list.Append("/" + tag + "/", std::string(length, 'x') + std::to_string(i) + ".jpg");
    return list;
}

class WriteFailure : public testsupport::TempFolderTest
{};

struct LimitCase
{
    const char* label;
    rlim_t limit;
    int entries;
};

class PlaylistSizeLimit : public WriteFailure, public ::testing::WithParamInterface<LimitCase>
{};

TEST_P(PlaylistSizeLimit, FailsWithTheSystemsReasonAndKeepsTheOldFile)
{
    const LimitCase& c = GetParam();
    const std::string target = path("list.m3u");
    const std::string old = "/old/a.mp3\r\n/old/b.mp3\r\n";
    writeFile(target, old);
    const TWorkList list = longPaths(c.entries, 90, "music");

    const ChildOutcome outcome =
        saveUnderSizeLimit(c.limit, [&] { return WritePlaylist(list, list.Count(), target); });
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.reason, target + "\n" + fsys::reasonFor(EFBIG));
    EXPECT_EQ(readFile(target), old);
    EXPECT_TRUE(leftovers(dir()).empty());

    // Without the limit the same save succeeds: the failure came from the limit alone.
    ASSERT_TRUE(WritePlaylist(list, list.Count(), target));
    EXPECT_GT(readFile(target).size(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlaylistSizeLimit,
                         ::testing::Values(LimitCase{"WithinOneBuffer", 4096, 200},
                                           LimitCase{"AfterSeveralBuffers", 2'500'000, 40'000}),
                         testsupport::RowName());

TEST_F(WriteFailure, AlbumOverTheSizeLimitLeavesTheOldAlbumAsItWas)
{
    const std::string index = path("index.html");
    ASSERT_TRUE(WriteAlbum(index, longPaths(40, 5, "old"), 5, 3, false, PathForm::Posix));
    const auto before = snapshot(dir());
    ASSERT_EQ(before.size(), 4u);

    // Page 0 fits under the limit, page 1 does not: page 0's temporary exists when page 1 fails.
    TWorkList list = longPaths(15, 5, "new");
    const TWorkList big = longPaths(15, 300, "new");
    for (int i = 0; i < big.Count(); ++i)
        list.Append(big.Prefixes()[i], big.Names()[i]);
    const ChildOutcome outcome = saveUnderSizeLimit(
        3000, [&] { return WriteAlbum(index, list, 5, 3, false, PathForm::Posix); });
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.reason, path("001.html") + "\n" + fsys::reasonFor(EFBIG));
    EXPECT_EQ(snapshot(dir()), before);
}

TEST_F(WriteFailure, MissingFolderOrAFolderThatIsAFile)
{
    writeFile(path("file"), "a regular file");
    ASSERT_EQ(::mkdir(path("gone").c_str(), 0755), 0);
    ASSERT_EQ(::rmdir(path("gone").c_str()), 0);
    const TWorkList list = longPaths(3, 4, "m");
    const auto before = snapshot(dir());

    struct Case
    {
        std::string target;
        int error;
    };
    for (const Case& c : {Case{path("gone/list.m3u"), ENOENT}, Case{path("file/list.m3u"), ENOTDIR},
                          Case{dir(), EISDIR}}) {
        SCOPED_TRACE(c.target);
        const WriteResult playlist = WritePlaylist(list, list.Count(), c.target);
        EXPECT_FALSE(playlist.ok);
        EXPECT_EQ(playlist.path, c.target);
        EXPECT_EQ(playlist.reason, fsys::reasonFor(c.error));

        const WriteResult album = WriteAlbum(c.target, list, 1, 1, false, PathForm::Posix);
        EXPECT_FALSE(album.ok);
        EXPECT_FALSE(album.reason.empty());
    }
    EXPECT_EQ(snapshot(dir()), before);
}

// A folder where page 002.html should go: that page cannot be put in place, so nothing is.
TEST_F(WriteFailure, AlbumIsAllOrNothingWhenOnePageCannotBeReplaced)
{
    const std::string index = path("index.html");
    ASSERT_TRUE(WriteAlbum(index, longPaths(4, 3, "old"), 1, 2, false, PathForm::Posix));
    ASSERT_EQ(::mkdir(path("002.html").c_str(), 0755), 0);
    writeFile(path("002.html/inside"), "kept");
    const auto before = snapshot(dir());

    const WriteResult result =
        WriteAlbum(index, longPaths(9, 3, "new"), 1, 2, false, PathForm::Posix);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.path, path("002.html"));
    EXPECT_EQ(result.reason, fsys::reasonFor(EISDIR));
    EXPECT_EQ(snapshot(dir()), before);
    EXPECT_EQ(readFile(path("002.html/inside")), "kept");
}

// Files are put in place last, once each target is checked again: a folder that appeared at a
// target after staging stops the save before any file is replaced, and is neither replaced nor
// moved aside.
TEST_F(WriteFailure, FailureWhilePuttingFilesInPlaceRestoresThoseAlreadyReplaced)
{
    writeFile(path("a"), "old a");
    writeFile(path("c"), "old c");
    {
        SaveTransaction files;
        ASSERT_TRUE(files.open({{path("n"), SaveLinks::Replace}}));
        for (const char* name : {"n", "a", "b", "c"})
            ASSERT_TRUE(files.begin(path(name), SaveLinks::Replace) &&
                        files.write(std::string("new ") + name) && files.end());
        ASSERT_EQ(::mkdir(path("b").c_str(), 0755), 0);
        writeFile(path("b/x"), "x");

        EXPECT_FALSE(files.commit());
        const WriteResult result = files.result();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.path, path("b"));
        EXPECT_EQ(readFile(path("a")), "old a");
        EXPECT_EQ(readFile(path("c")), "old c");
        EXPECT_EQ(listFolder(dir()), (std::vector<std::string>{"a", "b", "c"}));
        ASSERT_EQ(::unlink(path("b/x").c_str()), 0);
        ASSERT_EQ(::rmdir(path("b").c_str()), 0);
    }
}

TEST_F(WriteFailure, AbandonedReplacementLeavesNoTrace)
{
    writeFile(path("a"), "old a");
    {
        SaveTransaction files;
        ASSERT_TRUE(files.open({{path("a"), SaveLinks::WriteThrough}}));
        ASSERT_TRUE(files.begin(path("a"), SaveLinks::WriteThrough));
        ASSERT_TRUE(files.write(std::string(3 << 20, 'n')));
        ASSERT_TRUE(files.begin(path("new"), SaveLinks::WriteThrough));
        ASSERT_TRUE(files.write("partial"));
    }
    EXPECT_EQ(listFolder(dir()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(readFile(path("a")), "old a");
}

} // namespace

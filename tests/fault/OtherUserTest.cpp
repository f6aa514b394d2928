// Another local user who may rename entries of the folder a save writes into: the moment a
// staging folder appears they put a link to the saver's private folder in its place; and a user
// who may only read the folder holds a lock on it. Neither touches a file of the saver's nor
// keeps a save from completing. Run as root, acting as another user; skipped otherwise.
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fault::kOtherUser;
using fault::pictures;

const std::string kSwapped =
    "作業用のフォルダが作ったときのものではなくなったため、保存をやめました"
    "（ほかのユーザーが置きかえたのかもしれません）";

// A folder under /tmp that another user can reach, removed afterwards.
class OtherUserTest : public testsupport::TempFolderTest
{
protected:
    OtherUserTest() : TempFolderTest("/tmp") {}

    void SetUp() override
    {
        TempFolderTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to act as another user";
        ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    }

    // The saver's private folder: a file only its owner may read, a dot file, a sub-folder.
    std::string makePrivate()
    {
        const std::string mine = path("private");
        EXPECT_EQ(::mkdir(mine.c_str(), 0700), 0);
        EXPECT_TRUE(testfiles::writeFile(mine + "/secret", "the saver's own"));
        EXPECT_EQ(::chmod((mine + "/secret").c_str(), 0400), 0);
        EXPECT_TRUE(testfiles::writeFile(mine + "/.bashrc", "alias ll='ls -l'\n"));
        EXPECT_EQ(::mkdir((mine + "/notes").c_str(), 0700), 0);
        EXPECT_TRUE(testfiles::writeFile(mine + "/notes/a", "a"));
        return mine;
    }
};

// Acts as the other user in a child process.
bool becomeOtherUser()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

// The other user: watches `folder` and, each time a staging folder appears there, renames it
// aside and puts a link to `target` at its name, telling the parent "swapped" each time.
int swapStagingFolders(const std::string& folder, const std::string& target)
{
    if (!becomeOtherUser())
        return 2;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
        return 3;
    testsupport::ChildProcess::tell("watching\n");
    alignas(inotify_event) char buffer[4096];
    for (int aside = 0;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? event->name : "";
            if (!(event->mask & IN_ISDIR) || name.size() < 7 ||
                name.compare(name.size() - 6, 6, ".stage") != 0)
                continue;
            const std::string at_name = folder + "/" + name;
            const std::string moved = folder + "/aside-" + std::to_string(aside++);
            if (::rename(at_name.c_str(), moved.c_str()) == 0 &&
                ::symlink(target.c_str(), at_name.c_str()) == 0)
                testsupport::ChildProcess::tell("swapped\n");
        }
    }
}

struct SharedFolder
{
    const char* label;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// A folder the other user owns (sticky or not), and one the saver owns that the other user's
// group may write.
const SharedFolder kSharedFolders[] = {
    {"owned by the other user, sticky, everyone writes", kOtherUser, kOtherUser, 01777},
    {"owned by the other user, everyone writes", kOtherUser, kOtherUser, 0777},
    {"the saver's, the other user's group writes", 0, kOtherUser, 0770},
};

TEST_F(OtherUserTest, StagingFolderSwappedForALinkTouchesNothingOfTheSavers)
{
    const std::string mine = makePrivate();
    const auto before = testfiles::snapshot(mine);
    const auto notes = testfiles::snapshot(mine + "/notes");
    const auto lines = [](const std::string& text, const std::string& line) {
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++count;
        return count;
    };
    for (const SharedFolder& shared : kSharedFolders) {
        SCOPED_TRACE(shared.label);
        const std::string folder = path("shared-" + std::to_string(&shared - kSharedFolders));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), shared.owner, shared.group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), shared.mode), 0);

        testsupport::ChildProcess other([&] { return swapStagingFolders(folder, mine); });
        std::string told;
        while (other.started() && told.find("watching") == std::string::npos)
            told += other.heard();

        // Albums and playlists, new and over the last one: each save makes a staging folder.
        const TWorkList list = pictures("saved", 5);
        std::vector<WriteResult> results;
        for (int round = 0; round < 3; ++round) {
            results.push_back(
                WriteAlbum(folder + "/index.html", list, 1, 1, false, PathForm::Posix));
            results.push_back(WritePlaylist(list, list.Count(), folder + "/list.m3u"));
        }
        // A moment for the watcher to catch up with the last staging folders.
        for (int wait = 0; wait < 200 && lines(told, "swapped") < results.size(); ++wait) {
            ::usleep(10000);
            told += other.heard();
        }
        other.kill();
        told += other.wait().told;
        EXPECT_GT(lines(told, "swapped"), 0u) << "the other user never swapped a staging folder";
        std::size_t failed = 0;
        for (const WriteResult& result : results)
            failed += !result.ok;
        std::printf("%s: %zu staging folders swapped, %zu of %zu saves failed\n", shared.label,
                    lines(told, "swapped"), failed, results.size());

        EXPECT_EQ(testfiles::snapshot(mine), before);
        EXPECT_EQ(testfiles::snapshot(mine + "/notes"), notes);
        // A save that lost the race fails before any file is in place and says so; one that
        // won it holds its staging folder whatever its name comes to mean, and completes.
        std::set<std::string> reasons;
        for (const WriteResult& result : results) {
            if (result.ok)
                continue;
            reasons.insert(result.reason);
            EXPECT_EQ(result.reason, kSwapped);
        }
        for (const std::string& reason : reasons)
            std::printf("  said: %s\n", reason.c_str());
        ASSERT_EQ(::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
}

// A user who may only read the folder takes an exclusive lock on it and on every file there it
// can open, and keeps them: saves into the folder still complete.
TEST_F(OtherUserTest, AReadersLockDoesNotKeepASaveFromCompleting)
{
    const std::string folder = path("readable");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const TWorkList list = pictures("first", 3);
    ASSERT_TRUE(WriteAlbum(folder + "/index.html", list, 1, 1, false, PathForm::Posix).ok);

    testsupport::ChildProcess reader([&] {
        if (!becomeOtherUser())
            return 2;
        std::vector<int> held;
        for (const std::string& name : {std::string("."), std::string(".velmora-lock"),
                                        std::string("index.html"), std::string("000.html")}) {
            const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                held.push_back(fd);
        }
        if (held.empty())
            return 3;
        testsupport::ChildProcess::tell("locked");
        for (;;)
            ::pause();
    });
    std::string told;
    while (reader.started() && told.empty())
        told = reader.heard();
    ASSERT_EQ(told, "locked");

    int waits = 0;
    const TWorkList next = pictures("second", 4);
    const WriteResult saved = WriteAlbum(folder + "/index.html", next, 1, 1, false, PathForm::Posix,
                                         [&](SavePhase phase, auto, auto) {
                                             waits += phase == SavePhase::Waiting;
                                             return waits < 50;
                                         });
    reader.kill();
    reader.wait();
    EXPECT_TRUE(saved.ok) << saved.reason;
    EXPECT_EQ(waits, 0);
    EXPECT_NE(testfiles::readFile(folder + "/003.html").find("second-3.jpg"), std::string::npos);
    EXPECT_TRUE(testfiles::leftovers(folder).empty());
}

} // namespace

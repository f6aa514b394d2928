// What the next save does with what an earlier one left, as another user and an unlucky user
// would meet it: a save of another user's, stopped after its record, in a shared folder; a
// killed save followed by a file of the user's own at a name it was going to write; a folder
// locked by another program; and an index page that is a link into another folder.
#include "core/SaveRecovery.h"
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"
#include "tests/fault/SyscallFaults.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SaveLockHolder.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fault::snapshot;
using syscallfaults::Call;
using syscallfaults::Record;

using fault::kOtherUser;
using fault::pictures;

TWorkList songs(const std::string& tag)
{
    TWorkList list(PathForm::Posix);
    list.Append("/music/", tag + ".mp3");
    return list;
}

// The names of staging folders in `folder`.
std::vector<std::string> stages(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : testfiles::listFolder(folder))
        if (name.rfind(".velmora-", 0) == 0 && name.size() > 6 &&
            name.compare(name.size() - 6, 6, ".stage") == 0)
            found.push_back(name);
    return found;
}

// The tag of every page the index page at `index` lists, in order; "?" for a page that is
// missing or not a page of this program's.
std::vector<std::string> albumTags(const std::string& folder, const std::string& index)
{
    const std::string text = testfiles::readFile(index);
    std::vector<std::string> tags;
    for (std::size_t at = 0; (at = text.find("<A HREF = \"", at)) != std::string::npos;) {
        at += 11;
        const std::string page = testfiles::readFile(folder + "/" + text.substr(at, 8));
        const std::size_t from = page.find("/pictures/");
        tags.push_back(from == std::string::npos
                           ? "?"
                           : page.substr(from + 10, page.find('-', from) - from - 10));
    }
    return tags;
}

// Every page the index page lists has `tag`, and there are `pages` of them.
bool wholly(const std::vector<std::string>& tags, const std::string& tag, int pages)
{
    return tags == std::vector<std::string>(static_cast<std::size_t>(pages), tag);
}

// Runs `save` once, recording its calls, and returns them.
template <typename Save> std::vector<Record> callsOf(Save save)
{
    syscallfaults::record();
    save();
    return syscallfaults::disarm();
}

// Runs `save` in a child that ends just before the `nth` `call`, as a kill there would end it.
template <typename Save> bool killedBefore(Call call, int nth, Save save)
{
    testsupport::ChildProcess child([&] {
        syscallfaults::arm(call, nth, syscallfaults::kEndProcess);
        save();
        return 0;
    });
    return child.wait().exitCode == -syscallfaults::kEndProcess;
}

class SaveRecoveryTest : public fault::ScratchTest
{};

// A folder under /tmp, which another user can reach.
class SharedFolderRecoveryTest : public testsupport::TempFolderTest
{
protected:
    SharedFolderRecoveryTest() : TempFolderTest("/tmp") {}
};

// Another user's save into a shared sticky folder, stopped after its record was complete and
// before any rename, names files the victim later owns there. The victim's next save into the
// folder must neither carry it out nor remove it: it is not the victim's.
TEST_F(SharedFolderRecoveryTest, AnotherUsersInterruptedSaveInASharedFolderHarmsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string shared = path("shared");
    const std::string mine = path("mine");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    ASSERT_TRUE(testfiles::writeFile(mine + "/keep.txt", "the victim's own"));
    ASSERT_EQ(::chmod((mine + "/keep.txt").c_str(), 0400), 0);

    // The other user's album of four pages, stopped before its first rename (its record is
    // complete); and a link named like a staging folder, into the victim's private folder.
    testsupport::ChildProcess other([&] {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            return 2;
        const bool album = killedBefore(Call::Rename, 1, [&] {
            WriteAlbum(shared + "/index.html", pictures("planted", 4), 1, 1, false,
                       PathForm::Posix);
        });
        const bool link =
            ::symlink(mine.c_str(), (shared + "/.velmora-aaaaaaaaaaaaaaaa.stage").c_str()) == 0;
        return album && link ? 0 : 1;
    });
    ASSERT_EQ(other.wait().exitCode, 0);
    const std::vector<std::string> planted = stages(shared);
    ASSERT_EQ(planted.size(), 2u);

    // The victim owns files at names the other user's record names, then saves twice there.
    ASSERT_TRUE(testfiles::writeFile(shared + "/003.html", "the victim's page"));
    ASSERT_TRUE(testfiles::writeFile(shared + "/index.html", "the victim's index"));
    const TWorkList list = songs("victim");
    const WriteResult playlist = WritePlaylist(list, list.Count(), shared + "/other.m3u");
    EXPECT_TRUE(playlist.ok) << playlist.reason;
    EXPECT_EQ(testfiles::readFile(shared + "/other.m3u"), "/music/victim.mp3\r\n");
    const WriteResult album =
        WriteAlbum(shared + "/album.html", pictures("victim", 1), 1, 1, false, PathForm::Posix);
    EXPECT_TRUE(album.ok) << album.reason;

    EXPECT_EQ(testfiles::readFile(shared + "/003.html"), "the victim's page");
    EXPECT_EQ(testfiles::readFile(shared + "/index.html"), "the victim's index");
    EXPECT_EQ(testfiles::readFile(mine + "/keep.txt"), "the victim's own");
    EXPECT_EQ(testfiles::listFolder(mine), std::vector<std::string>{"keep.txt"});
    // Left alone: not the victim's to remove.
    EXPECT_EQ(stages(shared), planted);
}

// A save of a new four-page album into an empty folder is killed before each of its system
// calls in turn; the user then puts a read-only page of their own at a name it was going to
// write; the next save into the folder (a playlist) never removes or replaces that file.
TEST_F(SaveRecoveryTest, KilledSaveNeverTakesAFileTheUserMadeLaterAtItsName)
{
    const std::string index = path("index.html");
    const auto save = [&] {
        return WriteAlbum(index, pictures("new", 4), 1, 1, false, PathForm::Posix).ok;
    };
    const std::vector<Record> clean = callsOf(save);
    std::map<Call, int> seen;
    int kills = 0;
    for (const Record& call : clean) {
        const int nth = ++seen[call.call];
        SCOPED_TRACE(std::string("killed before ") + syscallfaults::nameOf(call.call) + " #" +
                     std::to_string(nth) + " on " + call.subject);
        testsupport::emptyFolder(dir());
        kills += killedBefore(call.call, nth, save);

        const std::string users = path("003.html");
        ::unlink(users.c_str());
        ASSERT_TRUE(testfiles::writeFile(users, "the user's page"));
        ASSERT_EQ(::chmod(users.c_str(), 0400), 0);
        const TWorkList list = songs("next");
        EXPECT_TRUE(WritePlaylist(list, list.Count(), path("list.m3u")).ok);

        EXPECT_EQ(testfiles::readFile(users), "the user's page");
        struct stat st;
        ASSERT_EQ(::lstat(users.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0400u);
        EXPECT_EQ(stages(dir()), std::vector<std::string>{});
        ::chmod(users.c_str(), 0600);
    }
    EXPECT_EQ(kills, static_cast<int>(clean.size()));
}

using FolderHolder = testsupport::SaveLockHolder;

// While another program holds the folder's lock, a save waits, says so, and stops when told,
// with every file as it was; once the lock is free it goes on.
TEST_F(SaveRecoveryTest, SaveWaitsForAFolderLockedByAnotherProgramUntilTold)
{
    const std::string index = path("index.html");
    ASSERT_TRUE(WriteAlbum(index, pictures("old", 3), 1, 1, false, PathForm::Posix).ok);
    ASSERT_TRUE(testfiles::writeFile(path("list.m3u"), "old list"));

    FolderHolder holder(dir());
    ASSERT_TRUE(holder.holds());
    const auto before = snapshot(dir()); // with the holder's lock
    struct Case
    {
        const char* label;
        std::function<WriteResult(const SaveProgress&)> save;
    };
    const TWorkList list = songs("new");
    const Case cases[] = {
        {"album",
         [&](const SaveProgress& progress) {
             return WriteAlbum(index, pictures("new", 5), 1, 1, false, PathForm::Posix, progress);
         }},
        {"playlist",
         [&](const SaveProgress& progress) {
             return WritePlaylist(list, list.Count(), path("list.m3u"), progress);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int waits = 0;
        bool wroteAnything = false;
        const WriteResult stopped = c.save([&](SavePhase phase, std::size_t, std::size_t) {
            wroteAnything = wroteAnything || (phase == SavePhase::Writing && waits > 0);
            waits += phase == SavePhase::Waiting;
            return phase != SavePhase::Waiting || waits < 3;
        });
        EXPECT_TRUE(stopped.cancelled);
        EXPECT_EQ(waits, 3);
        EXPECT_FALSE(wroteAnything);
        EXPECT_EQ(snapshot(dir()), before);
    }

    // Told to go on, it waits; the lock freed, it saves.
    int waits = 0;
    const WriteResult saved = WriteAlbum(index, pictures("new", 5), 1, 1, false, PathForm::Posix,
                                         [&](SavePhase phase, std::size_t, std::size_t) {
                                             if (phase == SavePhase::Waiting && ++waits == 3)
                                                 holder.release();
                                             return true;
                                         });
    EXPECT_TRUE(saved.ok) << saved.reason;
    EXPECT_GE(waits, 3);
    EXPECT_TRUE(wholly(albumTags(dir(), index), "new", 5));
}

// An album whose index page is a link into another folder: the save writes into both. Killed
// before each of its calls, then a playlist saved into the link's folder (which settles that
// folder only), then the album's folder settled: the album is wholly old or wholly new, and
// the next save leaves nothing behind in either folder.
class LinkedIndexTest : public SaveRecoveryTest
{
protected:
    void SetUp() override
    {
        SaveRecoveryTest::SetUp();
        ASSERT_EQ(::mkdir(album().c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(elsewhere().c_str(), 0755), 0);
        ASSERT_TRUE(testfiles::writeFile(elsewhere() + "/index.html", ""));
        ASSERT_EQ(::symlink((elsewhere() + "/index.html").c_str(), index().c_str()), 0);
    }

    std::string album() const { return path("album"); }
    std::string elsewhere() const { return path("elsewhere"); }
    std::string index() const { return album() + "/index.html"; }

    bool save(const std::string& tag, int pages) const
    {
        return WriteAlbum(index(), pictures(tag, pages), 1, 1, false, PathForm::Posix).ok;
    }
    std::vector<std::string> tags() const { return albumTags(album(), index()); }
};

TEST_F(LinkedIndexTest, KilledSaveIsWhollyOldOrNewWhicheverFolderIsSettledFirst)
{
    ASSERT_TRUE(save("old", 6));
    const std::vector<Record> clean = callsOf([&] { save("new", 3); });
    std::map<Call, int> seen;
    int sawOld = 0;
    int sawNew = 0;
    for (const Record& call : clean) {
        const int nth = ++seen[call.call];
        SCOPED_TRACE(std::string("killed before ") + syscallfaults::nameOf(call.call) + " #" +
                     std::to_string(nth) + " on " + call.subject);
        ASSERT_TRUE(save("old", 6));
        ASSERT_TRUE(killedBefore(call.call, nth, [&] { save("new", 3); }));

        const TWorkList list = songs("list");
        ASSERT_TRUE(WritePlaylist(list, list.Count(), elsewhere() + "/list.m3u").ok);
        ASSERT_TRUE(RecoverFolder(album()));
        const std::vector<std::string> found = tags();
        const bool old = wholly(found, "old", 6);
        const bool fresh = wholly(found, "new", 3);
        EXPECT_TRUE(old || fresh) << testing::PrintToString(found);
        sawOld += old;
        sawNew += fresh;
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    ASSERT_TRUE(save("last", 2));
    EXPECT_TRUE(wholly(tags(), "last", 2));
    EXPECT_EQ(stages(album()), std::vector<std::string>{});
    EXPECT_EQ(stages(elsewhere()), std::vector<std::string>{});
}

TEST_F(LinkedIndexTest, TwentySavesAtOnceAllSucceedAndLeaveOneWholeAlbum)
{
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (int k = 0; k < 20; ++k) {
        children.push_back(std::make_unique<testsupport::ChildProcess>([&, k] {
            // Every other one saves a playlist into the link's folder between its album saves.
            const TWorkList list = songs("list" + std::to_string(k));
            const bool ok =
                save("save" + std::to_string(k), 3 + k % 4) &&
                (k % 2 == 0 || WritePlaylist(list, list.Count(), elsewhere() + "/list.m3u").ok);
            return ok ? 0 : 1;
        }));
        ASSERT_TRUE(children.back()->started());
    }
    for (const auto& child : children)
        EXPECT_EQ(child->wait().exitCode, 0);
    const std::vector<std::string> found = tags();
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(wholly(found, found.front(), static_cast<int>(found.size())))
        << testing::PrintToString(found);
    EXPECT_EQ(stages(album()), std::vector<std::string>{});
    EXPECT_EQ(stages(elsewhere()), std::vector<std::string>{});
}

} // namespace

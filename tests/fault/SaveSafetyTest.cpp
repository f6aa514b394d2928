// Saves as the world meets them: two instances saving the same album at once, another local
// user watching the folder while a private playlist is saved, a link planted by another user in
// a folder everyone may write to (these two need root, to act as another user).
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::PrintTo;

using fault::kOtherUser;
using fault::pictures;

// A folder under /tmp that another user can reach, removed afterwards.
class SharedFolderTest : public testsupport::TempFolderTest
{
protected:
    SharedFolderTest() : TempFolderTest("/tmp") {}

    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    }
};

// The tag of each page's first picture, for pages 000 to count-1.
std::set<std::string> pageTags(const std::string& folder, int count)
{
    std::set<std::string> tags;
    for (int p = 0; p < count; ++p) {
        const std::string page = testfiles::readFile(folder + "/" + AlbumPageName(p));
        const std::size_t from = page.find("/pictures/") + 10;
        tags.insert(page.substr(from, page.find('-', from) - from));
    }
    return tags;
}

TEST_F(SharedFolderTest, TwoInstancesSavingOneAlbumAtOnceGiveWhollyOneSave)
{
    constexpr int kPages = 200;
    const std::string index = path("index.html");
    for (int round = 0; round < 4; ++round) {
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
        for (const char* tag : {"first", "second"}) {
            children.push_back(std::make_unique<testsupport::ChildProcess>([&] {
                ::close(gate[1]);
                char go;
                [[maybe_unused]] const ssize_t n = ::read(gate[0], &go, 1); // both start at once
                return WriteAlbum(index, pictures(tag, kPages), 1, 1, false, PathForm::Posix).ok
                           ? 0
                           : 1;
            }));
            ASSERT_TRUE(children.back()->started());
        }
        ::close(gate[0]);
        ::close(gate[1]); // releases both
        for (const auto& child : children)
            EXPECT_EQ(child->wait().exitCode, 0);
        EXPECT_EQ(pageTags(dir(), kPages).size(), 1u) << "pages of both saves mixed";
        EXPECT_TRUE(testfiles::leftovers(dir()).empty());
    }
}

TEST_F(SharedFolderTest, TwoInstancesSavingOnePlaylistAtOnceGiveWhollyOneSave)
{
    const std::string list = path("list.m3u");
    std::vector<std::string> contents;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (const char* tag : {"first", "second"}) {
        TWorkList entries(PathForm::Posix);
        for (int i = 0; i < 50000; ++i)
            entries.Append("/music/", std::string(tag) + "-" + std::to_string(i) + ".mp3");
        std::string bytes;
        for (int i = 0; i < entries.Count(); ++i)
            bytes += entries.FullPath(i) + "\r\n";
        contents.push_back(bytes);
        children.push_back(std::make_unique<testsupport::ChildProcess>(
            [&] { return WritePlaylist(entries, entries.Count(), list).ok ? 0 : 1; }));
        ASSERT_TRUE(children.back()->started());
    }
    for (const auto& child : children)
        EXPECT_EQ(child->wait().exitCode, 0);
    const std::string found = testfiles::readFile(list);
    EXPECT_TRUE(found == contents[0] || found == contents[1]);
    EXPECT_TRUE(testfiles::leftovers(dir()).empty());
}

// A second name of one of the user's files planted at the lock's name (a hard link: the kernel
// lets another user make one only to a file they may write, but the user may make one by mistake)
// is not taken for the lock: the save stops, and the file keeps its bits and its bytes.
TEST_F(SharedFolderTest, AHardLinkAtTheLocksNameIsNeitherTakenNorChanged)
{
    const std::string mine = path("notes.txt");
    ASSERT_TRUE(testfiles::writeFile(mine, "keep"));
    ASSERT_EQ(::chmod(mine.c_str(), 0644), 0);
    ASSERT_EQ(::link(mine.c_str(), path(".velmora-lock").c_str()), 0);
    TWorkList entries(PathForm::Posix);
    entries.Append("/music/", "a.mp3");
    const WriteResult result = WritePlaylist(entries, entries.Count(), path("list.m3u"));
    EXPECT_FALSE(result.ok);
    struct stat st;
    ASSERT_EQ(::stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(testfiles::readFile(mine), "keep");
    EXPECT_FALSE(testfiles::exists(path("list.m3u")));
}

// Another user polls the folder during 300 saves of a playlist only its owner may read: not one
// byte of it may be read through a temporary file.
TEST_F(SharedFolderTest, AnotherUserNeverReadsAPrivatePlaylistThroughItsTemporaryFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string list = path("private.m3u");
    ASSERT_TRUE(testfiles::writeFile(list, "old\r\n"));
    ASSERT_EQ(::chmod(list.c_str(), 0600), 0);

    // The spy tells how many temporary files it saw and how many it read a byte of, after each
    // look at the folder.
    testsupport::ChildProcess spy([&] {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            return 2;
        int counts[2] = {0, 0};
        for (;;) { // until killed
            DIR* folder = ::opendir(dir().c_str());
            if (!folder)
                continue;
            while (const dirent* entry = ::readdir(folder)) {
                if (std::strncmp(entry->d_name, ".velmora-", 9) != 0)
                    continue;
                ++counts[0];
                const int fd = ::open((dir() + "/" + entry->d_name).c_str(), O_RDONLY);
                char byte;
                if (fd >= 0 && ::read(fd, &byte, 1) == 1)
                    ++counts[1];
                if (fd >= 0)
                    ::close(fd);
            }
            ::closedir(folder);
            testsupport::ChildProcess::tell(
                std::string(reinterpret_cast<const char*>(counts), sizeof counts));
        }
    });
    ASSERT_TRUE(spy.started());

    TWorkList entries(PathForm::Posix);
    for (int i = 0; i < 4000; ++i)
        entries.Append("/secret/", "entry " + std::to_string(i) + ".mp3");
    int counts[2] = {0, 0};
    for (int save = 0; save < 300; ++save) {
        ASSERT_TRUE(WritePlaylist(entries, entries.Count(), list).ok);
        const std::string told = spy.heard(); // whole reports: each is one atomic write
        if (told.size() >= sizeof counts)
            std::memcpy(counts, told.data() + told.size() - sizeof counts, sizeof counts);
    }
    spy.kill();
    spy.wait();

    struct stat st;
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_GT(counts[0], 0) << "the other user never saw a temporary file: the test shows nothing";
    EXPECT_EQ(counts[1], 0) << "temporary files read by another user, of " << counts[0] << " seen";
}

struct PlantedLink
{
    const char* label;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
};

class LinkInSharedFolder : public SharedFolderTest,
                           public ::testing::WithParamInterface<PlantedLink>
{};

// The kernel's protected-symlinks rule: in a sticky folder that everyone may write to, a link
// is followed only if it belongs to the user following it or to the folder's owner.
TEST_P(LinkInSharedFolder, IsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a link as another user";
    const PlantedLink& c = GetParam();
    const std::string shared = path("shared");
    const std::string victim = path("victim.m3u");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    ASSERT_TRUE(testfiles::writeFile(victim, "precious\r\n"));
    const std::string link = shared + "/list.m3u";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

    TWorkList entries(PathForm::Posix);
    entries.Append("/music/", "new.mp3");
    const WriteResult playlist = WritePlaylist(entries, 1, link);
    const WriteResult album = WriteAlbum(link, entries, 1, 1, false, PathForm::Posix);
    EXPECT_EQ(playlist.ok, c.followed);
    EXPECT_EQ(album.ok, c.followed);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself must never be replaced";
    if (c.followed) {
        EXPECT_NE(testfiles::readFile(victim), "precious\r\n");
    } else {
        EXPECT_EQ(playlist.path, link);
        EXPECT_NE(playlist.reason.find("ほかのユーザーが置いたシンボリックリンク"),
                  std::string::npos)
            << playlist.reason;
        EXPECT_EQ(album.path, link);
        EXPECT_EQ(testfiles::readFile(victim), "precious\r\n");
        EXPECT_EQ(testfiles::listFolder(shared), std::vector<std::string>{"list.m3u"});
    }
    EXPECT_TRUE(testfiles::leftovers(dir()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkInSharedFolder,
    ::testing::Values(PlantedLink{"OtherUsersLinkInStickyFolderRefused", 01777, 0, kOtherUser,
                                  false},
                      PlantedLink{"OwnLinkInStickyFolderFollowed", 01777, kOtherUser, 0, true},
                      PlantedLink{"FolderOwnersLinkFollowed", 01777, kOtherUser, kOtherUser, true},
                      PlantedLink{"NotStickyFollowed", 0777, 0, kOtherUser, true},
                      PlantedLink{"StickyButNotWorldWritableFollowed", 01775, 0, kOtherUser, true}),
    testsupport::RowName());

} // namespace

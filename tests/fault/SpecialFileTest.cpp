// Targets and playlists that are not plain files: links, folders, FIFOs. Nothing blocks,
// nothing outside the folder is written, and a folder in the way fails the save by name.
#include "core/Album.h"
#include "core/FileSystem.h"
#include "core/Playlist.h"
#include "core/SystemReasons.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using fault::isRegularFile;
using fault::leftovers;
using fault::readFile;
using fault::snapshot;

// Sets up an album folder beside a second folder holding a victim file, plants links, FIFOs and
// folders where the save or read will look, then runs the writer or reader and checks the disc
// afterwards. The victim's bytes show whether a link was followed: album pages must leave them
// alone, while a playlist saved under a link's name must change them. Calls that meet a FIFO run
// in a child process, because opening one with nobody at the other end can wait forever. What the
// child wrote is judged from the parent through the files it leaves.
class SpecialFileTest : public fault::ScratchTest
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a half-built
    // layout.
    void SetUp() override
    {
        fault::ScratchTest::SetUp();
        ASSERT_EQ(::mkdir(path("album").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(path("outside").c_str(), 0755), 0);
        ASSERT_TRUE(fault::writeFile(path("outside/victim.html"), "not yours\r\n"));
    }

    // Names count from zero: n = 3 gives /pictures/p0.jpg to /pictures/p2.jpg, and n = 0 an empty
    // list.
    TWorkList pictures(int n) const
    {
        TWorkList list(PathForm::Posix);
        for (int i = 0; i < n; ++i)
            list.Append("/pictures/", "p" + std::to_string(i) + ".jpg");
        return list;
    }
};

TEST_F(SpecialFileTest, PageFilesThatAreLinksOrFifosAreReplacedWithoutBlocking)
{
    // One obstacle for each of the three pages: a link to an existing file, a FIFO, and a link
    // whose target does not exist.
    ASSERT_EQ(::symlink(path("outside/victim.html").c_str(), path("album/000.html").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("album/001.html").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("../outside/missing.html", path("album/002.html").c_str()), 0);
    fault::runInChild(
        [&] {
            const WriteResult result =
                WriteAlbum(path("album/index.html"), pictures(3), 1, 1, false, PathForm::Posix);
            EXPECT_TRUE(result.ok) << result.path << ": " << result.reason;
        },
        10);
    EXPECT_EQ(readFile(path("outside/victim.html")), "not yours\r\n");
    // Writing through the dangling 002.html would have created missing.html here, which the
    // victim's unchanged bytes alone would not reveal.
    EXPECT_EQ(fault::listFolder(path("outside")), std::vector<std::string>{"victim.html"});
    for (const char* page : {"album/000.html", "album/001.html", "album/002.html"}) {
        EXPECT_TRUE(isRegularFile(path(page))) << page;
        EXPECT_NE(readFile(path(page)).find("p"), std::string::npos) << page;
    }
    EXPECT_TRUE(leftovers(path("album")).empty());
}

TEST_F(SpecialFileTest, PageFileThatIsAFolderFailsTheSaveByName)
{
    // The small first save leaves a real album, so the failing save has earlier pages it could
    // damage.
    ASSERT_TRUE(WriteAlbum(path("album/index.html"), pictures(1), 1, 1, false, PathForm::Posix).ok);
    ASSERT_EQ(::symlink(path("outside/victim.html").c_str(), path("album/001.html").c_str()), 0);
    ASSERT_EQ(::mkdir(path("album/002.html").c_str(), 0755), 0);
    // A file inside keeps the folder from being removed by a plain rmdir and shows that its
    // contents survive.
    ASSERT_TRUE(fault::writeFile(path("album/002.html/keep"), "kept"));
    // Taken once all obstacles are in place. The save of four pictures is stopped by 002.html, so
    // equality also means that 000.html is as before, 001.html was not replaced and no 003.html
    // appeared.
    const auto before = snapshot(path("album"));

    const WriteResult result =
        WriteAlbum(path("album/index.html"), pictures(4), 1, 1, false, PathForm::Posix);
    EXPECT_FALSE(result.ok);
    // The path reported is that of the blocked page, not the index.html that was passed in.
    EXPECT_EQ(result.path, path("album/002.html"));
    EXPECT_EQ(result.reason, fsys::reasonFor(EISDIR));
    EXPECT_EQ(snapshot(path("album")), before);
    EXPECT_EQ(readFile(path("album/002.html/keep")), "kept");
    EXPECT_EQ(readFile(path("outside/victim.html")), "not yours\r\n");
    EXPECT_TRUE(leftovers(path("album")).empty());
}

TEST_F(SpecialFileTest, PlaylistTargetLinkIsWrittenThroughAndFifoReplaced)
{
    TWorkList list(PathForm::Posix);
    list.Append("/music/", "a.mp3");
    // A relative target resolves from the link's own folder, album, and not from the working
    // directory.
    ASSERT_EQ(::symlink("../outside/victim.html", path("album/linked.m3u").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("album/fifo.m3u").c_str(), 0644), 0);
    fault::runInChild(
        [&] {
            EXPECT_TRUE(WritePlaylist(list, 1, path("album/linked.m3u")).ok);
            EXPECT_TRUE(WritePlaylist(list, 1, path("album/fifo.m3u")).ok);
        },
        10);
    // The user chose the link's name: the file it names gets the playlist, the link stays.
    EXPECT_EQ(readFile(path("outside/victim.html")), "/music/a.mp3\r\n");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(path("album/linked.m3u").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(isRegularFile(path("album/fifo.m3u")));
    EXPECT_EQ(readFile(path("album/fifo.m3u")), "/music/a.mp3\r\n");
    EXPECT_TRUE(leftovers(path("album")).empty());
    EXPECT_TRUE(leftovers(path("outside")).empty());
}

TEST_F(SpecialFileTest, FolderOrFifoChosenAsPlaylistIsRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo(path("fifo.m3u").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(path("folder.m3u").c_str(), 0755), 0);
    // Neither target yields entries, but the reasons differ: a FIFO gets the general "not a
    // regular file" one, a folder the system's EISDIR text.
    fault::runInChild(
        [&] {
            const PlaylistReadResult fifo = ReadPlaylist(path("fifo.m3u"));
            EXPECT_FALSE(fifo.opened);
            EXPECT_TRUE(fifo.entries.empty());
            EXPECT_EQ(fifo.reason, systemreasons::kNotARegularFile);
            const PlaylistReadResult folder = ReadPlaylist(path("folder.m3u"));
            EXPECT_FALSE(folder.opened);
            EXPECT_TRUE(folder.entries.empty());
            EXPECT_EQ(folder.reason, fsys::reasonFor(EISDIR));
        },
        10);
}

} // namespace

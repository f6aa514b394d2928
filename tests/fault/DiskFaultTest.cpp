// Saves into a full disk, a file size limit, a read-only file system, a folder that vanished
// and a "folder" that is a file: each fails, says which file and why, and changes nothing.
#include "core/Album.h"
#include "core/FileSystem.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace {

using fault::leftovers;
using fault::snapshot;

class DiskFaultTest : public fault::ScratchTest
{
protected:
    TWorkList pictures(int n, std::size_t nameLength = 8) const
    {
        TWorkList list(PathForm::Posix);
        for (int i = 0; i < n; ++i)
            list.Append("/pictures/", std::string(nameLength, 'p') + std::to_string(i) + ".jpg");
        return list;
    }

    TWorkList tracks(int n) const
    {
        TWorkList list(PathForm::Posix);
        for (int i = 0; i < n; ++i)
            list.Append("/music/", "track " + std::to_string(i) + ".mp3");
        return list;
    }

    // An old playlist and an old album of two pages in `folder`.
    void putOldFiles(const std::string& folder) const
    {
        ASSERT_TRUE(fault::writeFile(folder + "/list.m3u", "/music/old.mp3\r\n"));
        ASSERT_TRUE(
            WriteAlbum(folder + "/index.html", pictures(2), 1, 1, false, PathForm::Posix).ok);
    }

    // Both writers into `folder` fail with `errorNumber`, naming the playlist and the first page,
    // and leave dir() as it was.
    void expectBothFail(const std::string& folder, int errorNumber, const TWorkList& songs,
                        const TWorkList& album) const
    {
        const auto before = snapshot(dir());
        const WriteResult playlist = WritePlaylist(songs, songs.Count(), folder + "/list.m3u");
        EXPECT_FALSE(playlist.ok);
        EXPECT_EQ(playlist.path, folder + "/list.m3u");
        EXPECT_EQ(playlist.reason, fsys::reasonFor(errorNumber));
        const WriteResult pages =
            WriteAlbum(folder + "/index.html", album, 1, 1, false, PathForm::Posix);
        EXPECT_FALSE(pages.ok);
        EXPECT_EQ(pages.reason, fsys::reasonFor(errorNumber));
        EXPECT_EQ(snapshot(dir()), before);
        EXPECT_TRUE(leftovers(folder).empty());
        EXPECT_TRUE(leftovers(dir()).empty());
        lastAlbumFailure = pages.path;
    }

    mutable std::string lastAlbumFailure;
};

TEST_F(DiskFaultTest, FullDiskFailsBothWritersUntilThereIsRoomAgain)
{
    fault::runInChild([&] {
        fault::mountTmpfsOrSkip(dir(), "size=64k");
        putOldFiles(dir());
        // Leave 8 KB: two blocks, less than the new playlist or the album's pages need.
        struct statvfs fs;
        ASSERT_EQ(::statvfs(dir().c_str(), &fs), 0);
        const auto room = static_cast<std::size_t>(fs.f_bavail * fs.f_bsize);
        ASSERT_GT(room, 8192u);
        ASSERT_TRUE(fault::writeFile(path("filler"), std::string(room - 8192, 'f')));

        expectBothFail(dir(), ENOSPC, tracks(5000), pictures(12));
        // The first pages fit; the one that did not is named.
        bool aPage = false;
        for (int p = 1; p < 12; ++p)
            aPage = aPage || lastAlbumFailure == path(AlbumPageName(p));
        EXPECT_TRUE(aPage) << lastAlbumFailure;

        ASSERT_EQ(::unlink(path("filler").c_str()), 0);
        EXPECT_TRUE(WritePlaylist(tracks(500), 500, path("list.m3u")).ok);
        EXPECT_TRUE(WriteAlbum(path("index.html"), pictures(6), 1, 1, false, PathForm::Posix).ok);
        EXPECT_EQ(ReadPlaylist(path("list.m3u")).entries.size(), 500u);
    });
}

TEST_F(DiskFaultTest, FileSizeLimitFailsBothWriters)
{
    putOldFiles(dir());
    fault::runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{32 * 1024, 32 * 1024};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // 5000 tracks make about 100 KB; one picture with a 40 KB name makes one page as big.
        expectBothFail(dir(), EFBIG, tracks(5000), pictures(1, 40000));
        EXPECT_EQ(lastAlbumFailure, path("000.html"));
    });
}

TEST_F(DiskFaultTest, ReadOnlyFileSystemFailsBothWriters)
{
    putOldFiles(dir());
    fault::runInChild([&] {
        const std::string why = fault::enterPrivateMounts();
        if (!why.empty())
            fault::skipChild("no private mount namespace on this machine: " + why);
        // Permission bits stop nothing for root; a read-only mount stops everyone.
        ASSERT_EQ(::mount(dir().c_str(), dir().c_str(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(
            ::mount(nullptr, dir().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        expectBothFail(dir(), EROFS, tracks(3), pictures(3));
        EXPECT_EQ(lastAlbumFailure, path("000.html"));
    });
}

TEST_F(DiskFaultTest, FolderRemovedAfterItWasChosen)
{
    putOldFiles(dir());
    const std::string chosen = path("chosen");
    ASSERT_EQ(::mkdir(chosen.c_str(), 0755), 0);
    ASSERT_EQ(::rmdir(chosen.c_str()), 0);
    expectBothFail(chosen, ENOENT, tracks(3), pictures(3));
    EXPECT_EQ(lastAlbumFailure, chosen + "/000.html");
}

TEST_F(DiskFaultTest, FolderThatIsARegularFile)
{
    putOldFiles(dir());
    ASSERT_TRUE(fault::writeFile(path("plain"), "not a folder"));
    expectBothFail(path("plain"), ENOTDIR, tracks(3), pictures(3));
    EXPECT_EQ(lastAlbumFailure, path("plain/000.html"));
}

// One data sync makes every new file's name durable only where a journal commits changes in
// the order made; on ext4 made without a journal the folders must be synced too, unless the
// files are so many that one sync of the whole file system was made instead.
TEST_F(DiskFaultTest, NamesAreDurableWithTheFilesOnlyWhereTheDiskKeepsThemInOrder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount an image";
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.ext4 is missing";
    struct Case
    {
        const char* label;
        const char* features;
        int files;
        bool namesToo;
    };
    for (const Case& c : {Case{"with a journal", "", 3, true},
                          Case{"without a journal", "-O ^has_journal", 3, false},
                          Case{"many files without a journal", "-O ^has_journal", 64, true}}) {
        SCOPED_TRACE(c.label);
        const std::string image = path("ext4.img");
        const std::string mounted = path("mounted");
        ::unlink(image.c_str());
        ::mkdir(mounted.c_str(), 0755);
        ASSERT_EQ(std::system(("truncate -s 32M '" + image + "' && mkfs.ext4 -q -F " + c.features +
                               " '" + image + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        if (std::system(("mount -o loop '" + image + "' '" + mounted + "' 2>/dev/null").c_str()) !=
            0)
            GTEST_SKIP() << "this machine cannot mount a loop image";
        std::vector<std::string> files;
        bool written = true;
        for (int i = 0; i < c.files; ++i) {
            files.push_back(mounted + "/" + std::to_string(i));
            written = fault::writeFile(files.back(), "some bytes") && written;
        }
        std::size_t failed = 99;
        bool namesToo = !c.namesToo;
        const fsys::Error error = fsys::syncFiles(files, failed, namesToo);
        EXPECT_EQ(std::system(("umount '" + mounted + "'").c_str()), 0);
        EXPECT_TRUE(written);
        EXPECT_FALSE(error) << error.reason;
        EXPECT_EQ(namesToo, c.namesToo);
    }
}

} // namespace

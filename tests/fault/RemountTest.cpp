// A FAT-family disk mounted as desktops mount a stick (umask=077: every folder shows 0700),
// an album save killed after two of its five renames, the disk unmounted and mounted again
// (every inode number it had is gone), then the next save into the folder: the album ends
// whole, all new. Needs root and a way to mount the image (the kernel's driver, or FUSE's for
// exFAT); skipped with the reason otherwise.
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"
#include "tests/fault/SyscallFaults.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using fault::pictures;
using syscallfaults::Call;

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A FAT-family image mounted with umask=077, by the kernel's driver where it has one, else by
// FUSE's exFAT driver. Unmounted (and its loop device freed) when destroyed.
class MountedImage
{
public:
    MountedImage(std::string type, const std::string& scratch)
        : m_type(std::move(type)), m_image(scratch + "/" + m_type + ".img"),
          m_point(scratch + "/" + m_type)
    {
        if (::geteuid() != 0) {
            m_why = "needs root to mount an image";
            return;
        }
        const std::string mkfs = m_type == "exfat" ? "mkfs.exfat" : "mkfs.vfat";
        if (!run("command -v " + mkfs)) {
            m_why = mkfs + " is missing (exfatprogs, dosfstools)";
            return;
        }
        ::mkdir(m_point.c_str(), 0755);
        if (!run("truncate -s 64M '" + m_image + "'") || !run(mkfs + " '" + m_image + "'")) {
            m_why = "cannot make the image";
            return;
        }
        m_why = mount();
    }
    ~MountedImage()
    {
        unmount();
        if (!m_loop.empty())
            run("losetup -d '" + m_loop + "'");
        ::unlink(m_image.c_str());
        ::rmdir(m_point.c_str());
    }

    // Why it is not mounted; "" when it is.
    const std::string& why() const { return m_why; }
    const std::string& point() const { return m_point; }

    // Unmounts and mounts the image again: what unplugging and plugging the stick does.
    bool remount()
    {
        unmount();
        m_why = mount();
        return m_why.empty();
    }

private:
    std::string mount()
    {
        if (run("mount -t " + m_type + " -o loop,umask=077 '" + m_image + "' '" + m_point + "'"))
            return {};
        // FUSE's vfat driver cannot list a folder; exFAT's FUSE driver stands in for the
        // kernel's.
        if (m_type != "exfat")
            return "the kernel has no " + m_type + " driver";
        if (!run("command -v mount.exfat-fuse"))
            return "the kernel has no exfat driver and mount.exfat-fuse is missing";
        if (m_loop.empty()) {
            FILE* pipe = ::popen(("losetup -f --show '" + m_image + "' 2>/dev/null").c_str(), "r");
            char device[256] = {};
            if (pipe) {
                if (!std::fgets(device, sizeof device, pipe))
                    device[0] = '\0';
                ::pclose(pipe);
            }
            m_loop = device;
            while (!m_loop.empty() && m_loop.back() == '\n')
                m_loop.pop_back();
            if (m_loop.empty())
                return "the kernel has no exfat driver and no loop device is free";
        }
        if (run("mount.exfat-fuse -o umask=077 '" + m_loop + "' '" + m_point + "'"))
            return {};
        return "mount.exfat-fuse could not mount the image";
    }

    void unmount()
    {
        if (m_why.empty())
            run("umount '" + m_point + "'");
    }

    std::string m_type;
    std::string m_image;
    std::string m_point;
    std::string m_loop;
    std::string m_why = "not mounted";
};

class RemountTest : public fault::ScratchTest, public ::testing::WithParamInterface<const char*>
{};

TEST_P(RemountTest, AlbumKilledAmidItsRenamesEndsWholeAfterTheDiskIsMountedAgain)
{
    MountedImage disk(GetParam(), dir());
    if (!disk.why().empty())
        GTEST_SKIP() << GetParam() << ": " << disk.why();
    const std::string folder = disk.point() + "/album";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string index = folder + "/index.html";
    // Four pages and the index page: five renames.
    ASSERT_TRUE(WriteAlbum(index, pictures("old", 4), 1, 1, false, PathForm::Posix).ok);
    const auto oldFiles = testfiles::snapshot(folder);

    testsupport::ChildProcess saver([&] {
        syscallfaults::arm(Call::Rename, 3, syscallfaults::kEndProcess);
        WriteAlbum(index, pictures("new", 4), 1, 1, false, PathForm::Posix);
        return 0;
    });
    ASSERT_EQ(saver.wait().exitCode, -syscallfaults::kEndProcess);
    // Killed after two renames: pages 000 and 001 are new, the rest old.
    EXPECT_NE(testfiles::readFile(folder + "/001.html").find("new-1.jpg"), std::string::npos);
    EXPECT_NE(testfiles::readFile(folder + "/002.html").find("old-2.jpg"), std::string::npos);

    ASSERT_TRUE(disk.remount()) << disk.why();
    const TWorkList list = pictures("song", 1);
    const WriteResult next = WritePlaylist(list, list.Count(), folder + "/list.m3u");
    EXPECT_TRUE(next.ok) << next.reason;

    for (int page = 0; page < 4; ++page) {
        const std::string name = AlbumPageName(page);
        EXPECT_NE(
            testfiles::readFile(folder + "/" + name).find("new-" + std::to_string(page) + ".jpg"),
            std::string::npos)
            << name;
    }
    EXPECT_NE(testfiles::readFile(index).find("003.html"), std::string::npos);
    EXPECT_TRUE(testfiles::leftovers(folder).empty()) << testfiles::leftovers(folder).front();
    EXPECT_NE(testfiles::snapshot(folder), oldFiles);
}

INSTANTIATE_TEST_SUITE_P(FatFamily, RemountTest, ::testing::Values("exfat", "vfat"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace

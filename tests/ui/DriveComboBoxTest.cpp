/*
 * Checks how mount table text becomes the drive list a user sees, and how a drive combo box and a
 * folder list keep each other in step. The mount tests go from text to entries, from entries to
 * browsable volumes and from a path to its volume, on fixed input except for one that reads the
 * running machine. The combo box test is one long sequence on folders of a test tree that play the
 * part of volumes; its steps build on the state left by the earlier ones, so they cannot be
 * reordered.
 */
#include "platform/DriveComboBox.h"
#include "platform/DirectoryListBox.h"
#include "platform/InOutError.h"
#include "platform/MountTable.h"
#include "tests/ui/PlatformTestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

// A desktop's mount table, shortened: real volumes among the pseudo and system mounts.
const char* const kMountInfo =
    "22 28 0:21 / /proc rw,relatime shared:5 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw - devtmpfs udev rw,size=8k\n"
    "26 24 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "29 28 0:26 / /run rw - tmpfs tmpfs rw\n"
    "30 29 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "31 30 0:28 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "33 28 7:1 / /snap/core/123 ro - squashfs /dev/loop1 ro\n"
    "34 28 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "35 28 8:3 / /home rw shared:3 master:2 - ext4 /dev/sda3 rw\n"
    "36 28 8:17 / /media/user/My\\040Disk rw - vfat /dev/sdb1 rw\n"
    "37 28 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
    "38 28 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
    "39 29 8:33 / /run/media/u/USB rw - exfat /dev/sdc1 rw\n"
    "40 35 0:41 / /home/u/remote rw - fuse.sshfs u@host:/data rw\n"
    "41 28 0:42 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "42 28 8:3 /etc/hosts /etc/hosts rw - ext4 /dev/sda3 rw\n"
    "43 28 8:4 / /var/home rw - btrfs /dev/sda4 rw\n"
    "44 28 0:43 / /mnt/tab\\011back\\134slash rw - ext4 /dev/sdd1 rw\n"
    "not a mountinfo line\n"
    "45 28 0:44 / /mnt/short rw - ext4\n";

TEST(MountTableTest, ParsesFieldsAroundOptionalOnesAndDecodesEscapes)
{
    const std::vector<MountEntry> entries = MountTable::parse(kMountInfo);
    ASSERT_EQ(entries.size(), 21u); // the last two lines are not well formed

    EXPECT_EQ(entries[0].mountPoint, "/proc");
    EXPECT_EQ(entries[0].fsType, "proc");
    EXPECT_EQ(entries[11].mountPoint, "/home");
    EXPECT_EQ(entries[11].fsType, "ext4");
    // This line has two optional fields, "shared:3 master:2", before the dash, while the first
    // entry has one; type and source must be found from the dash on, not by a fixed column.
    EXPECT_EQ(entries[11].source, "/dev/sda3");
    EXPECT_EQ(entries[12].mountPoint, "/media/user/My Disk");
    EXPECT_EQ(entries[18].root, "/etc/hosts");
    EXPECT_EQ(entries.back().mountPoint, "/mnt/tab\tback\\slash");

    // An escape is a backslash with exactly three octal digits. So \040 becomes a space, \1 and
    // \12x stay as they are, and \0121 gives a newline followed by a plain 1.
    EXPECT_EQ(MountTable::unescape("a\\040b\\1\\12x\\0121"), "a b\\1\\12x\n1");
}

TEST(MountTableTest, BrowsableVolumesLeavePseudoAndSystemMountsOut)
{
    const std::vector<MountEntry> entries = MountTable::parse(kMountInfo);
    // /mnt/nas is mounted twice but listed once, and the result is in sorted order.
    // /run/media/u/USB stays although /run itself is dropped.
    const Names desktop = {"/",
                           "/home",
                           "/home/u/remote",
                           "/media/user/My Disk",
                           "/mnt/nas",
                           "/mnt/tab\tback\\slash",
                           "/run/media/u/USB"};
    EXPECT_EQ(MountTable::browsable(entries, "/home/u"), desktop);

    // A home folder on a volume below a system folder still brings that volume.
    Names withVarHome = desktop;
    // Appending keeps the expected list sorted, since "/var/home" comes after "/run/media/u/USB".
    withVarHome.push_back("/var/home");
    EXPECT_EQ(MountTable::browsable(entries, "/var/home/u"), withVarHome);

    // A container's root is an overlay; it is still the first drive.
    const std::vector<MountEntry> container = MountTable::parse(
        "1 0 0:1 / / rw - overlay overlay rw\n2 1 0:2 / /proc rw - proc proc rw\n");
    EXPECT_EQ(MountTable::browsable(container, "/root"), Names{"/"});
}

TEST(MountTableTest, VolumeOfIsTheLongestMountPointAboveThePath)
{
    const Names volumes = {"/", "/mnt/a", "/mnt/a/b"};
    // /mnt/ab/x belongs to "/" because a mount point has to match whole path components; as bare
    // text "/mnt/a" would match too.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},           {"/mnt", "/"},          {"/mnt/ab/x", "/"},
        {"/mnt/a", "/mnt/a"}, {"/mnt/a/x", "/mnt/a"}, {"/mnt/a/b/c", "/mnt/a/b"},
    };
    for (const auto& [path, volume] : cases)
        EXPECT_EQ(MountTable::volumeOf(volumes, path), volume) << path;
    // Without "/" in the list a path may lie under no volume at all, which gives an empty string.
    EXPECT_EQ(MountTable::volumeOf({"/mnt/a"}, "/etc"), "");
}

TEST(MountTableTest, ThisMachinesVolumesStartAtTheRootWithoutPseudoMounts)
{
    const Names volumes = MountTable::systemVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front(), "/");
    for (const std::string& volume : volumes) {
        // rfind with position 0 can match only at the start, so the check is a prefix test.
        for (const char* system : {"/proc", "/sys", "/dev"})
            EXPECT_NE(volume.rfind(system, 0), 0u) << volume;
    }
}

TEST(DriveComboBoxTest, ShowsTheFolderListsVolumeAndReturnsToItsLastFolder)
{
    PlatformTestTree tree;
    for (const char* name : {"volA", "volA/deep", "volA/deep/er", "volB"})
        tree.folder(name);
    const std::string volA = tree.path("volA");
    const std::string volB = tree.path("volB");

    DirectoryListBox dirs;
    DriveComboBox drives;
    // chooseVolume and activated take positions in this list: 0 is the root, 1 volA, 2 volB.
    drives.setVolumes({"/", volA, volB});
    drives.setDirList(&dirs);

    dirs.setDirectory(tree.path("volA/deep/er"));
    EXPECT_EQ(drives.currentVolume(), volA);
    EXPECT_EQ(drives.currentText(), QString::fromStdString(volA));

    emit drives.activated(2); // what the user's choice emits
    EXPECT_EQ(dirs.directory(), volB);
    EXPECT_EQ(currentFolder(), volB);
    EXPECT_EQ(drives.currentVolume(), volB);

    drives.chooseVolume(1);
    EXPECT_EQ(dirs.directory(), tree.path("volA/deep/er"));

    // The remembered folder went away: the volume's root instead.
    drives.chooseVolume(2);
    ASSERT_EQ(rmdir(tree.path("volA/deep/er").c_str()), 0);
    drives.chooseVolume(1);
    EXPECT_EQ(dirs.directory(), volA);
    EXPECT_EQ(drives.currentVolume(), volA);

    // The whole volume went away: an error, and the combo shows where the folder list still is.
    drives.chooseVolume(2);
    // rmdir takes only empty folders, so deep goes before volA.
    ASSERT_EQ(rmdir(tree.path("volA/deep").c_str()), 0);
    ASSERT_EQ(rmdir(volA.c_str()), 0);
    EXPECT_THROW(drives.chooseVolume(1), InOutError);
    EXPECT_EQ(dirs.directory(), volB);
    EXPECT_EQ(drives.currentVolume(), volB);

    // A folder outside the listed mount points belongs to the root volume.
    dirs.setDirectory(tree.root());
    // tree.root() is the parent of both volumes, so neither contains it and only "/" is left.
    EXPECT_EQ(drives.currentVolume(), "/");
}

} // namespace

// Power cuts at every instant of a save, under the persistence models of ext4 and exFAT (see
// CrashStateExplorer.h): after the next save's recovery the folder holds the old files or the
// new ones, never a mix, and the save after that leaves nothing of its own.
#include "core/Album.h"
#include "core/FileSystem.h"
#include "core/Playlist.h"
#include "core/SaveRecovery.h"
#include "core/TWorkList.h"
#include "tests/fault/CrashStateExplorer.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using crash::CutState;
using crash::Model;
using crash::Step;
using fsys::Op;

constexpr long kTmpfsMagic = 0x01021994;

long fileSystemOf(const std::string& folder)
{
    struct statfs fs
    {};
    return ::statfs(folder.c_str(), &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
}

// How a save syncs its files: a data sync each, or (ext4 with a journal) each written out and
// one data sync for all, or (many files, no journal) one sync of the whole file system.
enum class Way
{
    EachFile,
    Journal,
    FileSystem,
};

// Where a model's runs take place: for ext4, the build tree; for exFAT, a tmpfs (memory only).
// Either way the save is told it is on the model's disk (crash::showDisk) and takes its ways.
class PowerCutTest : public ::testing::Test
{
protected:
    explicit PowerCutTest(Model model) : m_model(model) {}

    void SetUp() override
    {
        std::string parent = VELMORA_CRASH_SCRATCH;
        if (m_model == Model::ExFat) {
            parent = "/dev/shm";
            if (fileSystemOf(parent) != kTmpfsMagic)
                GTEST_SKIP() << "no tmpfs at /dev/shm for the exFAT model's runs";
        }
        testfiles::makeFolder(parent);
        m_scratch = testfiles::makeTempFolder(parent + "/velmora-crash-");
        ASSERT_FALSE(m_scratch.empty()) << parent;
    }

    void TearDown() override
    {
        if (!m_scratch.empty())
            testfiles::removeTree(m_scratch);
    }

    // Explores `scenario`, prints and records how many states were checked, and expects none
    // to fail, and the save to have synced in the way `way` says.
    void expectOldOrNew(const std::string& name, const crash::Scenario& scenario, Way way)
    {
        const crash::Report report = crash::explore(scenario, m_model, m_scratch);
        const auto syncs = [&](Op op) {
            const auto found = report.syncs.find(op);
            return found == report.syncs.end() ? std::size_t{0} : found->second;
        };
        std::printf("crash states: %s under %s: %zu states over %zu calls, %zu cuts (%zu old, "
                    "%zu new after recovery; %zu more the same as one of them), %zu failed; "
                    "syncs: %zu written out, %zu of data, %zu of folders, %zu of the file "
                    "system\n",
                    name.c_str(), crash::nameOf(m_model), report.states, report.calls, report.cuts,
                    report.old, report.now, report.repeated, report.failures.size(),
                    syncs(Op::WaitWritten), syncs(Op::SyncData), syncs(Op::SyncEntries),
                    syncs(Op::SyncAll));
        RecordProperty("crash_states", static_cast<int>(report.states));
        RecordProperty("calls", static_cast<int>(report.calls));
        EXPECT_GT(report.calls, 0u);
        EXPECT_GT(report.states + report.repeated, report.cuts);
        // The way the save synced, as the file-system layer chose it for this disk.
        switch (way) {
        case Way::EachFile:
            EXPECT_EQ(syncs(Op::WaitWritten), 0u);
            EXPECT_GT(syncs(Op::SyncData), 0u);
            EXPECT_EQ(syncs(Op::SyncAll), 0u);
            break;
        case Way::Journal:
            EXPECT_GT(syncs(Op::WaitWritten), 1u);
            EXPECT_EQ(syncs(Op::SyncAll), 0u);
            break;
        case Way::FileSystem:
            EXPECT_EQ(syncs(Op::WaitWritten), 0u);
            EXPECT_GT(syncs(Op::SyncAll), 0u);
            break;
        }
        // Cut before its commit a save is undone, after it carried out.
        EXPECT_GT(report.old, 0u);
        EXPECT_GT(report.now, 0u);
        for (std::size_t i = 0; i < report.failures.size() && i < 12; ++i)
            ADD_FAILURE() << report.failures[i];
        EXPECT_TRUE(report.failures.empty()) << report.failures.size() << " states failed";
    }

    // Explores `scenario` running the states left out as repeats too: each must leave the
    // same files as the state it repeats and recover the same way.
    void expectRepeatsToBeTheSame(const crash::Scenario& scenario)
    {
        // A check of the explorer, not of the saves: the plain build makes it; under
        // AddressSanitizer it would only run the saves the other tests run, five times slower.
        if (testsupport::kAddressSanitizer)
            GTEST_SKIP() << "the explorer is checked in the build without sanitizers";
        const crash::Report report = crash::explore(scenario, m_model, m_scratch, true);
        EXPECT_GT(report.repeated, 0u);
        for (std::size_t i = 0; i < report.failures.size() && i < 12; ++i)
            ADD_FAILURE() << report.failures[i];
    }

private:
    Model m_model;
    std::string m_scratch;
};

class Ext4PowerCutTest : public PowerCutTest
{
protected:
    Ext4PowerCutTest() : PowerCutTest(Model::Ext4Ordered) {}
};

class ExFatPowerCutTest : public PowerCutTest
{
protected:
    ExFatPowerCutTest() : PowerCutTest(Model::ExFat) {}
};

std::string entries(int count, const std::string& tag)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "/music/" + tag + " " + std::to_string(i) + ".mp3\r\n";
    return bytes;
}

TWorkList list(int count, const std::string& tag, const std::string& suffix)
{
    TWorkList work(PathForm::Posix);
    for (int i = 0; i < count; ++i)
        work.Append("/media/a rather long folder name, so that the list takes room/",
                    tag + " " + std::to_string(i) + suffix);
    return work;
}

void writeOrFail(const std::string& path, const std::string& bytes, unsigned mode)
{
    ASSERT_TRUE(testfiles::writeFile(path, bytes)) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void recover(const std::string& folder)
{
    RecoverFolder(folder);
}

// Over a megabyte: the new playlist is written in more than one piece. The old one has
// permission bits of its own, which the new one keeps; a file beside it is the user's.
crash::Scenario playlistOverAnOldOne()
{
    static const TWorkList tracks = list(12000, "track", ".mp3");
    return {[](const std::string& folder) {
                writeOrFail(folder + "/list.m3u", entries(3, "old"), 0640);
                writeOrFail(folder + "/notes.txt", "mine\n", 0600);
            },
            [](const std::string& folder) {
                return WritePlaylist(tracks, tracks.Count(), folder + "/list.m3u").ok;
            },
            recover};
}

crash::Scenario playlistIntoAnEmptyFolder()
{
    static const TWorkList tracks = list(40, "track", ".mp3");
    return {[](const std::string&) {},
            [](const std::string& folder) {
                return WritePlaylist(tracks, tracks.Count(), folder + "/list.m3u").ok;
            },
            recover};
}

// Two pictures a page: 8 pictures make 4 pages and the index page.
bool saveAlbum(const std::string& folder, const TWorkList& pictures)
{
    return WriteAlbum(folder + "/index.html", pictures, 1, 2, false, PathForm::Posix).ok;
}

crash::Scenario newAlbumIntoAnEmptyFolder()
{
    static const TWorkList pictures = list(8, "new", ".jpg");
    return {[](const std::string&) {},
            [](const std::string& folder) { return saveAlbum(folder, pictures); }, recover};
}

// Six old pages, four new ones: pages 004 and 005 stay as they are, the user's now. One old
// page has permission bits of its own, which its new page keeps. The old album is saved once;
// each run starts from a copy of its files.
crash::Scenario albumOverALongerOne()
{
    static const TWorkList newPictures = list(8, "new", ".jpg");
    static const std::vector<std::pair<std::string, std::string>> oldAlbum = [] {
        std::vector<std::pair<std::string, std::string>> files;
        testfiles::makeFolder(VELMORA_CRASH_SCRATCH);
        const testfiles::TempFolder made(std::string(VELMORA_CRASH_SCRATCH) + "/old-album-");
        if (saveAlbum(made.path(), list(12, "old", ".jpg")))
            for (const std::string& name : testfiles::listFolder(made.path()))
                files.emplace_back(name, testfiles::readFile(made.path(name)));
        return files;
    }();
    EXPECT_EQ(oldAlbum.size(), 7u) << "the old album could not be made";
    return {[](const std::string& folder) {
                for (const auto& [name, bytes] : oldAlbum)
                    writeOrFail(folder + "/" + name, bytes, 0644);
                ASSERT_EQ(::chmod((folder + "/001.html").c_str(), 0640), 0);
                writeOrFail(folder + "/notes.txt", "mine\n", 0600);
            },
            [](const std::string& folder) { return saveAlbum(folder, newPictures); }, recover};
}

// Two folders made so that `first` has the lower inode number: the save orders the folders of a
// save by device and inode, and every run of a scenario must order them alike.
void makeFoldersInOrder(const std::string& first, const std::string& second)
{
    const std::string a = first + ".a";
    const std::string b = first + ".b";
    testfiles::makeFolder(a);
    testfiles::makeFolder(b);
    struct stat sa, sb;
    ASSERT_EQ(::stat(a.c_str(), &sa), 0);
    ASSERT_EQ(::stat(b.c_str(), &sb), 0);
    const bool aLower = sa.st_ino < sb.st_ino;
    ASSERT_EQ(::rename((aLower ? a : b).c_str(), first.c_str()), 0);
    ASSERT_EQ(::rename((aLower ? b : a).c_str(), second.c_str()), 0);
}

// An album whose index page is a link into another folder: the pages go into "album", the index
// page through the link into "site". The save has a part in each folder, each with its staging
// folder and its record, one prepared and the other the commit (the one whose folder comes
// first by device and inode: "album" when `albumFirst`, else "site"). The next save into the
// album recovers both folders, in that order.
crash::Scenario albumWithItsIndexElsewhere(bool albumFirst)
{
    static const TWorkList oldPictures = list(6, "old", ".jpg");
    static const TWorkList newPictures = list(4, "new", ".jpg");
    return {[albumFirst](const std::string& folder) {
                if (albumFirst)
                    makeFoldersInOrder(folder + "/album", folder + "/site");
                else
                    makeFoldersInOrder(folder + "/site", folder + "/album");
                ASSERT_EQ(::symlink("../site/index.html", (folder + "/album/index.html").c_str()),
                          0);
                ASSERT_TRUE(saveAlbum(folder + "/album", oldPictures));
            },
            [](const std::string& folder) { return saveAlbum(folder + "/album", newPictures); },
            // As the next save into the album: both folders, in the order of the save's parts.
            [albumFirst](const std::string& folder) {
                RecoverFolder(folder + (albumFirst ? "/album" : "/site"));
                RecoverFolder(folder + (albumFirst ? "/site" : "/album"));
            }};
}

// 64 pages and the index page into an empty folder: with the record, 66 files to sync, which on
// a disk without a journal take one sync of the whole file system. Under AddressSanitizer, where
// each state costs about fifteen times what it costs in the plain build, every 40th cut is
// explored (with the one before the first sync, and the last): the whole exploration is the
// plain build's.
crash::Scenario albumOf64Pages()
{
    static const TWorkList pictures = list(128, "new", ".jpg");
    crash::Scenario scenario{[](const std::string&) {},
                             [](const std::string& folder) { return saveAlbum(folder, pictures); },
                             recover};
    scenario.everyNthCut = testsupport::kAddressSanitizer ? 40 : 1;
    return scenario;
}

TEST_F(Ext4PowerCutTest, PlaylistOverAnOldOne)
{
    expectOldOrNew("playlist over an old one", playlistOverAnOldOne(), Way::EachFile);
}

TEST_F(ExFatPowerCutTest, PlaylistOverAnOldOne)
{
    expectOldOrNew("playlist over an old one", playlistOverAnOldOne(), Way::EachFile);
}

TEST_F(Ext4PowerCutTest, PlaylistIntoAnEmptyFolder)
{
    expectOldOrNew("playlist into an empty folder", playlistIntoAnEmptyFolder(), Way::EachFile);
}

TEST_F(ExFatPowerCutTest, PlaylistIntoAnEmptyFolder)
{
    expectOldOrNew("playlist into an empty folder", playlistIntoAnEmptyFolder(), Way::EachFile);
}

TEST_F(Ext4PowerCutTest, NewAlbumIntoAnEmptyFolder)
{
    expectOldOrNew("new album (4 pages and the index)", newAlbumIntoAnEmptyFolder(), Way::Journal);
}

TEST_F(Ext4PowerCutTest, AlbumOverALongerOne)
{
    expectOldOrNew("album over an older one (6 pages, then 4)", albumOverALongerOne(),
                   Way::Journal);
}

// Without a journal a power cut may lose the name of a file created before the record and keep
// the record (its folder was not yet synced): recovery must then not carry the record out.
TEST_F(ExFatPowerCutTest, NewAlbumIntoAnEmptyFolder)
{
    expectOldOrNew("new album (4 pages and the index)", newAlbumIntoAnEmptyFolder(), Way::EachFile);
}

TEST_F(ExFatPowerCutTest, AlbumOverALongerOne)
{
    expectOldOrNew("album over an older one (6 pages, then 4)", albumOverALongerOne(),
                   Way::EachFile);
}

// A state is left out when it keeps the same calls and leaves the same lengths as one checked
// before; run anyway, it leaves the same files and recovers the same way. A playlist written in
// several pieces (data cut at many lengths) and an album of several files (many renames).
TEST_F(Ext4PowerCutTest, StatesLeftOutAreTheSameAsTheOnesTheyRepeat)
{
    expectRepeatsToBeTheSame(playlistOverAnOldOne());
    expectRepeatsToBeTheSame(newAlbumIntoAnEmptyFolder());
}

TEST_F(ExFatPowerCutTest, StatesLeftOutAreTheSameAsTheOnesTheyRepeat)
{
    expectRepeatsToBeTheSame(playlistOverAnOldOne());
}

// --- The explorer itself ------------------------------------------------------------------------

Step step(Op op, const std::string& path, std::uint64_t inode = 0, const std::string& other = "")
{
    Step s;
    s.op = op;
    s.path = path;
    s.other = other;
    s.inode = inode;
    s.done = true;
    return s;
}

Step writeOf(std::uint64_t inode, std::int64_t offset, std::int64_t size)
{
    Step s = step(Op::Write, "/d/a", inode);
    s.offset = offset;
    s.size = size;
    return s;
}

Step syncOf(std::uint64_t inode)
{
    return step(Op::SyncData, "/d/a", inode);
}

Step writtenOut(std::uint64_t inode)
{
    return step(Op::WaitWritten, "/d/a", inode);
}

TEST(CutStates, FollowTheModelWithinTheBound)
{
    const Step createA = step(Op::Create, "/d/a", 1);
    const Step createB = step(Op::Create, "/d/b", 2);
    const Step renameA = step(Op::Replace, "/d/a", 1, "/d/t");
    const Step syncD = step(Op::SyncEntries, "/d");
    const Step syncAll = step(Op::SyncAll, "");
    struct Case
    {
        const char* what;
        Model model;
        std::vector<Step> steps;
        std::vector<CutState> states;
    };
    const Case cases[] = {
        {"nothing done", Model::Ext4Ordered, {}, {{}}},
        // Each prefix of the metadata; the data whole, missing or half; a file whose creation
        // is taken back has no length to cut.
        {"ext4, renamed unsynced",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), renameA},
         {{{}, {}},
          {{}, {{1, 0}}},
          {{}, {{1, 5}}},
          {{2}, {}},
          {{2}, {{1, 0}}},
          {{2}, {{1, 5}}},
          {{0, 2}, {}}}},
        // A sync of one file carries every metadata change before it, not other files' data.
        {"ext4, one file synced",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), createB, writeOf(2, 0, 4), writeOf(2, 4, 4), syncOf(1),
          renameA},
         {{{}, {}}, {{}, {{2, 0}}}, {{}, {{2, 4}}}, {{6}, {}}, {{6}, {{2, 0}}}, {{6}, {{2, 4}}}}},
        // Two files unsynced: all at once, then one at a time.
        {"ext4, two files unsynced",
         Model::Ext4Ordered,
         {writeOf(1, 0, 10), writeOf(2, 0, 6)},
         {{{}, {}},
          {{}, {{1, 0}, {2, 0}}},
          {{}, {{1, 5}, {2, 3}}},
          {{}, {{1, 0}}},
          {{}, {{2, 0}}}}},
        // A data sync of a file with nothing in the journal's running transaction commits
        // nothing; nor does a sync of a folder whose entries did not change.
        {"ext4, a data sync that commits nothing",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), syncOf(1), createB, syncOf(1)},
         {{{}, {}}, {{3}, {}}}},
        {"ext4, a folder sync that commits nothing",
         Model::Ext4Ordered,
         {createA, step(Op::SyncEntries, "/e")},
         {{{}, {}}, {{0}, {}}}},
        // The journal's way: data written out before a commit are durable with it; a file
        // whose data were not written out may still come back short.
        {"ext4, two files written out, one synced",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), createB, writeOf(2, 0, 6), writtenOut(1), writtenOut(2),
          syncOf(1)},
         {{}}},
        {"ext4, one file written out, the other not",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), createB, writeOf(2, 0, 6), writtenOut(1), syncOf(1)},
         {{{}, {}}, {{}, {{2, 0}}}, {{}, {{2, 3}}}}},
        {"ext4, the file system synced",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), createB, renameA, syncAll},
         {{}}},
        {"ext4, everything synced",
         Model::Ext4Ordered,
         {createA, writeOf(1, 0, 10), syncOf(1), renameA, syncD},
         {{}}},
        // A sync of files leaves folder entries pending: each alone is lost, or all of them.
        {"exFAT, entries unsynced",
         Model::ExFat,
         {createA, writeOf(1, 0, 10), syncOf(1), createB, renameA},
         {{{}, {}}, {{0}, {}}, {{3}, {}}, {{4}, {}}, {{0, 3, 4}, {}}}},
        {"exFAT, folder synced",
         Model::ExFat,
         {createA, writeOf(1, 0, 10), syncOf(1), createB, renameA, syncD},
         {{}}},
        // A data sync makes no name durable; one sync of the file system makes every name and
        // every file's data durable.
        {"exFAT, a file synced, its name not",
         Model::ExFat,
         {createA, writeOf(1, 0, 10), syncOf(1)},
         {{{}, {}}, {{0}, {}}}},
        {"exFAT, the file system synced",
         Model::ExFat,
         {createA, writeOf(1, 0, 10), createB, renameA, syncAll},
         {{}}},
        // A rename between folders waits for both.
        {"exFAT, rename between folders",
         Model::ExFat,
         {step(Op::Replace, "/s/a", 1, "/d/a"), syncD},
         {{{}, {}}, {{0}, {}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crash::cutStates(c.steps, c.model), c.states) << c.what;
}

// Savers written on the file-system layer, with faults the explorer must find. Each puts its
// temporaries under the saver's own name pattern, and recovery removes them.
bool writeTemporary(const std::string& folder, const std::string& name, const std::string& bytes,
                    bool sync)
{
    fsys::File file;
    const std::string path = folder + "/.velmora-" + name;
    if (fsys::createExclusive(path, file, 0644) || fsys::write(file, bytes.data(), bytes.size()))
        return false;
    std::size_t failed = 0;
    bool namesToo = false;
    if (sync && fsys::syncFiles({path}, failed, namesToo))
        return false;
    return !fsys::close(file);
}

bool put(const std::string& folder, const std::string& name)
{
    return !fsys::replace(folder + "/.velmora-" + name, folder + "/" + name);
}

bool renameUnsynced(const std::string& folder)
{
    return writeTemporary(folder, "a", "new a\n", false) && put(folder, "a");
}

bool renameSynced(const std::string& folder)
{
    return writeTemporary(folder, "a", "new a\n", true) && put(folder, "a") &&
           !fsys::syncFolder(folder);
}

bool twoRenames(const std::string& folder)
{
    return writeTemporary(folder, "a", "new a\n", true) &&
           writeTemporary(folder, "b", "new b\n", true) && !fsys::syncFolder(folder) &&
           put(folder, "a") && put(folder, "b") && !fsys::syncFolder(folder);
}

void removeTemporaries(const std::string& folder)
{
    for (const std::string& name : testfiles::listFolder(folder))
        if (name.rfind(".velmora-", 0) == 0)
            ::unlink((folder + "/" + name).c_str());
}

TEST(CrashStateExplorer, FindsSavesThatAreNotOldOrNew)
{
    const testfiles::TempFolder scratch(std::string(VELMORA_CRASH_SCRATCH) + "-self-");
    ASSERT_FALSE(scratch.path().empty());
    struct Case
    {
        const char* what;
        bool (*save)(const std::string&);
        Model model;
        const char* found; // in the first failure; "" when none may fail
    };
    const Case cases[] = {
        // The rename may reach the disk before the data: an empty file in the old one's place.
        {"renamed before its data were synced", renameUnsynced, Model::Ext4Ordered,
         "cut before call 4 (the end), taken back: []; data: [.velmora-a cut to 0]: after "
         "recovery neither old nor new; against the old files: a; against the new: a"},
        {"renamed before its data were synced", renameUnsynced, Model::ExFat,
         "neither old nor new"},
        {"synced, renamed, folder synced", renameSynced, Model::Ext4Ordered, ""},
        {"synced, renamed, folder synced", renameSynced, Model::ExFat, ""},
        // Each file alone is safe; the two together are not.
        {"two files renamed one after the other", twoRenames, Model::Ext4Ordered,
         "(replace .velmora-b -> b), taken back: []; data: []: after recovery neither old nor "
         "new; against the old files: a; against the new: b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " under " + crash::nameOf(c.model));
        const crash::Report report =
            crash::explore({[](const std::string& folder) {
                                testfiles::writeFile(folder + "/a", "old a\n");
                                testfiles::writeFile(folder + "/b", "old b\n");
                                testfiles::writeFile(folder + "/mine", "the user's\n");
                            },
                            c.save, removeTemporaries},
                           c.model, scratch.path());
        EXPECT_GT(report.states + report.repeated, report.calls);
        if (*c.found == 0) {
            EXPECT_TRUE(report.failures.empty()) << report.failures.front();
        } else {
            ASSERT_FALSE(report.failures.empty());
            EXPECT_NE(report.failures.front().find(c.found), std::string::npos)
                << report.failures.front();
        }
    }
}

TEST_F(Ext4PowerCutTest, AlbumWithItsIndexPageInAnotherFolder)
{
    expectOldOrNew("album with its index page in another folder (the album's the commit)",
                   albumWithItsIndexElsewhere(true), Way::Journal);
    expectOldOrNew("album with its index page in another folder (the index page's the commit)",
                   albumWithItsIndexElsewhere(false), Way::Journal);
}

TEST_F(ExFatPowerCutTest, AlbumWithItsIndexPageInAnotherFolder)
{
    expectOldOrNew("album with its index page in another folder (the album's the commit)",
                   albumWithItsIndexElsewhere(true), Way::EachFile);
    expectOldOrNew("album with its index page in another folder (the index page's the commit)",
                   albumWithItsIndexElsewhere(false), Way::EachFile);
}

TEST_F(Ext4PowerCutTest, AlbumOf64Pages)
{
    expectOldOrNew("album of 64 pages", albumOf64Pages(), Way::Journal);
}

TEST_F(ExFatPowerCutTest, AlbumOf64Pages)
{
    expectOldOrNew("album of 64 pages", albumOf64Pages(), Way::FileSystem);
}

} // namespace

// Every system call of a save failed in turn: the save either reports the failure, naming the
// file and the system's reason, with every old file as it was, or (for the few calls whose
// failure harms nothing) succeeds with every file new. Never a mixture, never a leftover.
#include "core/Album.h"
#include "core/FileSystem.h"
#include "core/Playlist.h"
#include "core/SaveRecovery.h"
#include "core/TWorkList.h"
#include "tests/fault/FaultSupport.h"
#include "tests/fault/SyscallFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

using fault::leftovers;
using fault::snapshot;
using syscallfaults::Call;
using syscallfaults::Record;

// The reason each kind of call fails with, distinct so that the reported reason shows which
// failure it came from.
int errorFor(Call call)
{
    switch (call) {
    case Call::Open:
        return EACCES;
    case Call::Write:
        return ENOSPC;
    case Call::Fsync:
        return EIO;
    case Call::Fdatasync:
        return EROFS;
    case Call::Unlink:
        return EBUSY;
    case Call::Rename:
        return EXDEV;
    case Call::Link:
        return EMLINK;
    case Call::Close:
        return EDQUOT;
    case Call::Read:
        return EIO;
    case Call::Mkdir:
        return ESTALE;
    case Call::Rmdir:
        return EPERM;
    }
    return EIO;
}

// What a save says when it failed past its commit point: its files are in place, but not known
// to be on the disk; or some could not be put in place yet.
const std::string kNotSure =
    "ファイルは置きかえましたが、ディスクに書きこまれたことを確かめられませんでした。"
    "次にこのフォルダに保存するときに後片付けが終わります。";
const std::string kNotAllInPlace =
    "ファイルの一部を置きかえられませんでした。次にこのフォルダに保存するときに残りを置きかえ"
    "ます。";
const std::string kLock = "/.velmora-lock";

// Whether `path` is a new file in a save's staging folder.
bool isTemporary(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash != std::string::npos && slash >= 6 && path.compare(slash - 6, 7, ".stage/") == 0 &&
           path.compare(slash + 1, 1, "n") == 0;
}

// Whether `path` is a file a save writes a new file's content to.
bool isWritten(const std::string& path, const std::vector<std::string>&)
{
    return isTemporary(path);
}

class InjectedFaultTest : public fault::ScratchTest
{
protected:
    // Runs `save` once per system call that a clean save makes, failing that one call.
    // `prepare` puts the old files in place; `files` are the saved files in the order the
    // writer stages them; `index` of a staged file is what a failure of it must name.
    void failEveryStep(const std::function<void()>& prepare,
                       const std::function<WriteResult()>& save,
                       const std::vector<std::string>& files)
    {
        prepare();
        const auto oldFiles = snapshot(dir());
        syscallfaults::record();
        ASSERT_TRUE(save().ok);
        const std::vector<Record> clean = syscallfaults::disarm();
        const auto newFiles = snapshot(dir());
        ASSERT_NE(oldFiles, newFiles);

        // The first rename of a new file over its target is the commit point: a failure
        // up to it leaves the old files, one after it the new files (settled by the next save
        // if not at once) and a report that says so.
        std::size_t commitPoint = clean.size();
        for (std::size_t k = 0; k < clean.size() && commitPoint == clean.size(); ++k)
            if (clean[k].call == Call::Rename && !isTemporary(clean[k].subject))
                commitPoint = k;
        ASSERT_LT(commitPoint, clean.size());

        std::map<Call, int> seen;
        for (std::size_t k = 0; k < clean.size(); ++k) {
            const Call call = clean[k].call;
            const int nth = ++seen[call];
            const int errorNumber = errorFor(call);
            testsupport::emptyFolder(dir());
            prepare();

            syscallfaults::arm(call, nth, errorNumber);
            const WriteResult result = save();
            const std::vector<Record> calls = syscallfaults::disarm();
            // Files are synced side by side, so calls need not come in the clean run's order.
            const auto failed =
                std::find_if(calls.begin(), calls.end(), [](const Record& r) { return r.failed; });
            ASSERT_NE(failed, calls.end());
            const std::string& subject = failed->subject;
            SCOPED_TRACE(std::string(syscallfaults::nameOf(call)) + " #" + std::to_string(nth) +
                         " on " + subject);

            // Closing a descriptor used only to sync, to lock or to write the record (synced
            // through another) releases nothing unsaved, and removing the lock at the end
            // loses nothing either (the next save removes it).
            const bool committed = k > commitPoint;
            const bool written = isWritten(subject, files);
            const bool readOnly = call == Call::Close && !written;
            // Only the first close of a written file ends its writing; later ones end reading.
            const bool closedBefore = call == Call::Close && written &&
                                      std::any_of(calls.begin(), failed, [&](const Record& r) {
                                          return r.call == Call::Close && r.subject == subject;
                                      });
            const bool lock =
                call == Call::Unlink && subject.size() > kLock.size() &&
                subject.compare(subject.size() - kLock.size(), kLock.size(), kLock) == 0;
            const bool harmless = readOnly || closedBefore || lock;
            EXPECT_EQ(result.ok, harmless);
            // Past the commit point, what is left (a record, a file not yet renamed, a lock
            // not removed) goes with the next save into the folder; nothing else is ever left.
            if (committed || lock)
                RecoverFolder(dir());
            EXPECT_EQ(snapshot(dir()), result.ok || committed ? newFiles : oldFiles);
            EXPECT_TRUE(leftovers(dir()).empty()) << leftovers(dir()).front();
            if (result.ok)
                continue;
            EXPECT_EQ(result.committed, committed);
            if (committed) {
                // The files are (or will be) new, and the message says so, then why.
                const std::string said = call == Call::Rename ? kNotAllInPlace : kNotSure;
                EXPECT_EQ(result.reason, said + "\n" + fsys::reasonFor(errorNumber));
                EXPECT_NE(std::find(files.begin(), files.end(), result.path), files.end())
                    << result.path;
                continue;
            }
            EXPECT_EQ(result.reason, fsys::reasonFor(errorNumber));
            if (written && call != Call::Rename) {
                // The n-th file created for writing (a temporary, or a file written in place)
                // holds the n-th staged file.
                std::vector<std::string> created;
                for (auto i = calls.begin(); i <= failed; ++i)
                    if (i->call == Call::Open && isWritten(i->subject, files) &&
                        std::find(created.begin(), created.end(), i->subject) == created.end())
                        created.push_back(i->subject);
                const auto at = std::find(created.begin(), created.end(), subject);
                ASSERT_NE(at, created.end());
                EXPECT_EQ(result.path, files.at(static_cast<std::size_t>(at - created.begin())));
            } else if (call == Call::Rename) {
                EXPECT_EQ(result.path, subject);
            } else {
                // A sync of the whole folder names one of the files being saved.
                EXPECT_NE(std::find(files.begin(), files.end(), result.path), files.end())
                    << result.path;
            }
        }
    }

    TWorkList pictures(int n, const std::string& tag) const
    {
        TWorkList list(PathForm::Posix);
        for (int i = 0; i < n; ++i)
            list.Append(dir() + "/pictures/", tag + std::to_string(i) + ".jpg");
        return list;
    }
};

TEST_F(InjectedFaultTest, AlbumIsAllOldOrAllNewWhicheverStepFails)
{
    // The old album has two pages, the new one three: a failure must also take away the page
    // that did not exist before. A file that is not the album's stays untouched throughout.
    const std::string index = path("index.html");
    const auto prepare = [&] {
        ASSERT_TRUE(WriteAlbum(index, pictures(4, "old"), 1, 2, false, PathForm::Posix).ok);
        ASSERT_TRUE(fault::writeFile(path("notes.txt"), "mine\n"));
    };
    const auto save = [&] {
        return WriteAlbum(index, pictures(5, "new"), 1, 2, true, PathForm::Posix);
    };
    failEveryStep(prepare, save, {path("000.html"), path("001.html"), path("002.html"), index});
}

TEST_F(InjectedFaultTest, AlbumIsWhollyOldOrNewOnceSettledWhereverTheSaveIsKilled)
{
    // The save ends before each of its system calls in turn, as a kill there would end it; the
    // next save into the folder settles what it left (RecoverFolder). Two pages of the new album
    // replace old ones and two are new.
    const std::string index = path("index.html");
    const auto prepare = [&] {
        testsupport::emptyFolder(dir());
        ASSERT_TRUE(WriteAlbum(index, pictures(4, "old"), 1, 2, false, PathForm::Posix).ok);
    };
    const auto save = [&] {
        return WriteAlbum(index, pictures(8, "new"), 1, 2, false, PathForm::Posix).ok;
    };
    {
        prepare();
        const auto oldFiles = snapshot(dir());
        syscallfaults::record();
        ASSERT_TRUE(save());
        const std::vector<Record> clean = syscallfaults::disarm();
        const auto newFiles = snapshot(dir());

        std::map<Call, int> seen;
        int sawOld = 0;
        int sawNew = 0;
        for (const Record& call : clean) {
            const int nth = ++seen[call.call];
            SCOPED_TRACE(std::string("before ") + syscallfaults::nameOf(call.call) + " #" +
                         std::to_string(nth) + " on " + call.subject);
            prepare();
            testsupport::ChildProcess child([&] {
                syscallfaults::arm(call.call, nth, syscallfaults::kEndProcess);
                save();
                return 0;
            });
            ASSERT_EQ(child.wait().exitCode, -syscallfaults::kEndProcess);
            RecoverFolder(dir());
            const auto settled = snapshot(dir());
            EXPECT_TRUE(settled == oldFiles || settled == newFiles);
            EXPECT_TRUE(leftovers(dir()).empty()) << leftovers(dir()).front();
            sawOld += settled == oldFiles;
            sawNew += settled == newFiles;
        }
        // Killed before its first rename a save is undone; after its record, carried out.
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }
}

TEST_F(InjectedFaultTest, PlaylistIsOldOrNewWhicheverStepFails)
{
    // Over 2 MB, so that the file is written in several calls.
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < 30000; ++i)
        list.Append("/music/a rather long folder name for the entries/",
                    "track " + std::to_string(i) + ".mp3");
    const std::string playlist = path("list.m3u");
    const auto prepare = [&] {
        ASSERT_TRUE(fault::writeFile(playlist, "/music/old.mp3\r\n"));
        ASSERT_TRUE(fault::writeFile(path("other.m3u"), "/music/other.mp3\r\n"));
    };
    const auto save = [&] { return WritePlaylist(list, list.Count(), playlist); };
    failEveryStep(prepare, save, {playlist});
}

TEST_F(InjectedFaultTest, ReadErrorsEndTheEntriesWithTheReason)
{
    // Three chunks of the reader's 1 MB; the second read fails.
    std::string bytes;
    for (int i = 0; bytes.size() < (5u << 19); ++i)
        bytes += "/music/track " + std::to_string(i) + ".mp3\r\n";
    ASSERT_TRUE(fault::writeFile(path("list.m3u"), bytes));

    syscallfaults::arm(Call::Read, 2, EIO);
    const PlaylistReadResult broken = ReadPlaylist(path("list.m3u"));
    syscallfaults::disarm();
    EXPECT_TRUE(broken.opened);
    EXPECT_EQ(broken.reason, fsys::reasonFor(EIO));
    // What came before the failure, its cut-off last line included, as at the end of a file.
    EXPECT_EQ(broken.entries, ParsePlaylist(std::string_view(bytes).substr(0, 1u << 20)));

    syscallfaults::arm(Call::Open, 1, EACCES);
    const PlaylistReadResult refused = ReadPlaylist(path("list.m3u"));
    syscallfaults::disarm();
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.reason, fsys::reasonFor(EACCES));
    EXPECT_TRUE(refused.entries.empty());
}

} // namespace

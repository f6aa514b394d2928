// Every Win32 call of a save failed in turn, on the real Windows file API: the save either
// reports the failure, naming one of its files with the system's text for the error, with
// every old file as it was (or, past its point of no return, every file new once the next save
// into the folder has finished it), or succeeds with every file new. Never a mixture for good,
// never a leftover.
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/SaveRecovery.h"
#include "core/TWorkList.h"
#include "tests/support/TempFolderTest.h"
#include "tests/windows/Win32Faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testfiles::systemText;
using win32faults::Call;
using win32faults::Record;

const std::string kSo = "\x83\x5c"; // ソ: its second byte is '\'

// Distinct errors, so that the reported text shows which failure it came from.
DWORD errorFor(Call call)
{
    switch (call) {
    case Call::CreateFile:
        return ERROR_ACCESS_DENIED;
    case Call::WriteFile:
        return ERROR_DISK_FULL;
    case Call::ReadFile:
        return ERROR_READ_FAULT;
    case Call::FlushFileBuffers:
        return ERROR_WRITE_PROTECT;
    case Call::MoveFileEx:
        return ERROR_SHARING_VIOLATION;
    case Call::CreateHardLink:
        return ERROR_TOO_MANY_LINKS;
    case Call::DeleteFile:
        return ERROR_LOCK_VIOLATION;
    case Call::CloseHandle:
        return ERROR_CRC;
    }
    return ERROR_GEN_FAILURE;
}

// Whether `path` is a new file in a save's staging folder.
bool isTemporary(const std::string& path)
{
    return path.find("\\.velmora-") != std::string::npos &&
           path.find(".stage\\n") != std::string::npos;
}

class Win32Faults : public testsupport::TempFolderTest
{
protected:
    Win32Faults() : TempFolderTest("D:\\", '\\') {}

    void TearDown() override
    {
        win32faults::disarm();
        TempFolderTest::TearDown();
    }

    // Runs `save` once per hooked Win32 call that a clean save makes, failing that one call.
    void failEveryStep(const std::function<void()>& prepare,
                       const std::function<WriteResult()>& save,
                       const std::vector<std::string>& files)
    {
        prepare();
        const auto oldFiles = testfiles::snapshot(dir());
        win32faults::record();
        const WriteResult first = save();
        const std::vector<Record> clean = win32faults::disarm();
        ASSERT_TRUE(first.ok) << first.path << ": " << first.reason;
        const auto newFiles = testfiles::snapshot(dir());
        ASSERT_NE(oldFiles, newFiles);

        std::map<Call, int> seen;
        int failedSaves = 0;
        for (const Record& step : clean) {
            const Call call = step.call;
            const int nth = ++seen[call];
            const DWORD error = errorFor(call);
            testfiles::emptyFolder(dir());
            prepare();

            win32faults::arm(call, nth, error);
            const WriteResult result = save();
            const std::vector<Record> calls = win32faults::disarm();
            const auto failed =
                std::find_if(calls.begin(), calls.end(), [](const Record& r) { return r.failed; });
            ASSERT_NE(failed, calls.end()) << win32faults::nameOf(call) << " #" << nth;
            SCOPED_TRACE(std::string(win32faults::nameOf(call)) + " #" + std::to_string(nth) +
                         " on " + failed->subject);

            // Nothing unsaved may be lost: a failed write, flush or creation of a temporary
            // file fails the save.
            if (call == Call::WriteFile || call == Call::FlushFileBuffers ||
                (call == Call::CreateFile && isTemporary(failed->subject))) {
                EXPECT_FALSE(result.ok);
            }
            // A failure past the save's point of no return (its first rename) leaves the rest
            // to the next save into the folder, which ends with every file new; a record that
            // could not be removed goes with it too. Nothing else is ever left.
            if (call == Call::DeleteFile || result.committed)
                RecoverFolder(dir());
            EXPECT_EQ(testfiles::snapshot(dir()),
                      result.ok || result.committed ? newFiles : oldFiles);
            if (result.ok)
                continue;
            ++failedSaves;
            const std::string reason = systemText(error);
            if (result.committed)
                EXPECT_EQ(result.reason.substr(result.reason.size() -
                                               std::min(result.reason.size(), reason.size() + 1)),
                          "\n" + reason);
            else
                EXPECT_EQ(result.reason, reason);
            EXPECT_NE(std::find(files.begin(), files.end(), result.path), files.end())
                << result.path;
        }
        std::printf("%zu Win32 calls failed in turn, %d of them failed the save\n", clean.size(),
                    failedSaves);
        EXPECT_GT(failedSaves, 0);
    }

    static TWorkList pictures(int n, const std::string& tag)
    {
        TWorkList list(PathForm::Windows);
        for (int i = 0; i < n; ++i)
            list.Append("C:\\" + kSo + "\\", tag + std::to_string(i) + ".jpg");
        return list;
    }
};

TEST_F(Win32Faults, AlbumIsAllOldOrAllNewWhicheverCallFails)
{
    // Two old pages, three new: a failure must also take away the page that did not exist.
    // A file that is not the album's stays untouched throughout.
    const std::string index = path(kSo + ".html");
    const auto prepare = [&] {
        ASSERT_TRUE(WriteAlbum(index, pictures(4, "old"), 1, 2, false, PathForm::Windows).ok);
        ASSERT_TRUE(testfiles::writeFile(path("notes.txt"), "mine\r\n"));
    };
    const auto save = [&] {
        return WriteAlbum(index, pictures(5, "new"), 1, 2, true, PathForm::Windows);
    };
    failEveryStep(prepare, save, {path("000.html"), path("001.html"), path("002.html"), index});
}

TEST_F(Win32Faults, PlaylistIsOldOrNewWhicheverCallFails)
{
    const std::string playlist = path(kSo + ".m3u");
    const auto prepare = [&] { ASSERT_TRUE(testfiles::writeFile(playlist, "old\r\n")); };
    const auto save = [&] {
        const TWorkList list = pictures(3, "p");
        return WritePlaylist(list, list.Count(), playlist);
    };
    failEveryStep(prepare, save, {playlist});
}

TEST_F(Win32Faults, NewPlaylistIsWholeOrAbsentWhicheverCallFails)
{
    const std::string playlist = path("new.m3u");
    const auto save = [&] {
        const TWorkList list = pictures(2, "p");
        return WritePlaylist(list, list.Count(), playlist);
    };
    failEveryStep([] {}, save, {playlist});
}

TEST_F(Win32Faults, ReadErrorEndsTheEntriesWithTheReason)
{
    const std::string playlist = path("list.m3u");
    ASSERT_TRUE(testfiles::writeFile(playlist, "C:\\a.mp3\r\nC:\\b.mp3\r\n"));
    win32faults::arm(Call::ReadFile, 1, ERROR_READ_FAULT);
    const PlaylistReadResult broken = ReadPlaylist(playlist);
    win32faults::disarm();
    EXPECT_TRUE(broken.opened);
    EXPECT_TRUE(broken.entries.empty());
    EXPECT_EQ(broken.reason, systemText(ERROR_READ_FAULT));

    win32faults::arm(Call::CreateFile, 1, ERROR_ACCESS_DENIED);
    const PlaylistReadResult refused = ReadPlaylist(playlist);
    win32faults::disarm();
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.reason, systemText(ERROR_ACCESS_DENIED));
}

} // namespace

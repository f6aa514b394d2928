// Progress and cancelling: a save tells how far it has come, and one cancelled at any step
// leaves the old files exactly as they were and nothing of its own behind.
#include "core/Album.h"
#include "core/Playlist.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using testsupport::listFolder;
using testsupport::readFile;
using testsupport::writeFile;

class SaveProgressTest : public testsupport::TempFolderTest
{
protected:
    std::map<std::string, std::string> contents() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& name : listFolder(dir()))
            files[name] = readFile(path(name));
        return files;
    }
};

TWorkList pictures(const std::string& tag, int n)
{
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < n; ++i)
        list.Append("/pictures/", tag + std::to_string(i) + ".jpg");
    return list;
}

TEST_F(SaveProgressTest, AlbumCountsItsFilesAndACancelAtAnyStepKeepsTheOldAlbum)
{
    // Old: two pages; new: four pages and the index page, five steps.
    ASSERT_TRUE(WriteAlbum(path("index.html"), pictures("old", 2), 1, 1, false, PathForm::Posix));
    const auto before = contents();

    using Call = std::tuple<SavePhase, std::size_t, std::size_t>;
    std::vector<Call> calls;
    const WriteResult done =
        WriteAlbum(path("index.html"), pictures("new", 4), 1, 1, false, PathForm::Posix,
                   [&](SavePhase phase, std::size_t step, std::size_t total) {
                       calls.emplace_back(phase, step, total);
                       return true;
                   });
    ASSERT_TRUE(done.ok);
    const auto afterWriting = std::find_if(calls.begin(), calls.end(), [](const Call& c) {
        return std::get<0>(c) != SavePhase::Writing;
    });
    EXPECT_EQ(std::vector<Call>(calls.begin(), afterWriting),
              (std::vector<Call>{{SavePhase::Writing, 0, 5},
                                 {SavePhase::Writing, 1, 5},
                                 {SavePhase::Writing, 2, 5},
                                 {SavePhase::Writing, 3, 5},
                                 {SavePhase::Writing, 5, 5}}));
    // Then the last phase, which ends with every file in place.
    ASSERT_NE(afterWriting, calls.end());
    EXPECT_TRUE(std::all_of(afterWriting, calls.end(),
                            [](const Call& c) { return std::get<0>(c) == SavePhase::Finishing; }));
    EXPECT_EQ(calls.back(), (Call{SavePhase::Finishing, 5, 5}));

    const auto after = contents();

    // A stop asked at any call while writing (the last one comes once every file is on the
    // disk, just before the first is put in place) is a cancel.
    const auto restore = [&] {
        ASSERT_TRUE(
            WriteAlbum(path("index.html"), pictures("old", 2), 1, 1, false, PathForm::Posix));
        for (const char* extra : {"002.html", "003.html"})
            ::unlink(path(extra).c_str());
        ASSERT_EQ(contents(), before);
    };
    const std::size_t writing = static_cast<std::size_t>(afterWriting - calls.begin());
    for (std::size_t stop = 0; stop < writing; ++stop) {
        restore();
        std::size_t call = 0;
        const WriteResult cancelled =
            WriteAlbum(path("index.html"), pictures("new", 4), 1, 1, false, PathForm::Posix,
                       [&](SavePhase, std::size_t, std::size_t) { return call++ != stop; });
        EXPECT_FALSE(cancelled.ok) << "cancelled at call " << stop;
        EXPECT_TRUE(cancelled.cancelled);
        EXPECT_TRUE(cancelled.path.empty() && cancelled.reason.empty());
        EXPECT_EQ(contents(), before) << "cancelled at call " << stop;
    }
    // In the last phase the save is past its point of no return: a stop asked there, at every
    // call, is not heard, and the save ends with every file new, as it says.
    restore();
    const WriteResult finished = WriteAlbum(
        path("index.html"), pictures("new", 4), 1, 1, false, PathForm::Posix,
        [&](SavePhase phase, std::size_t, std::size_t) { return phase != SavePhase::Finishing; });
    EXPECT_TRUE(finished.ok) << finished.reason;
    EXPECT_EQ(contents(), after);
}

TEST_F(SaveProgressTest, PlaylistCountsEntriesAndACancelKeepsTheOldFile)
{
    writeFile(path("list.m3u"), "/old.mp3\r\n");
    // About 3 MB: progress is told between the writer's pieces of about 1 MB.
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < 60000; ++i)
        list.Append("/music/a folder name of some length/", "track " + std::to_string(i) + ".mp3");

    std::vector<std::size_t> steps;
    ASSERT_TRUE(WritePlaylist(list, list.Count(), path("list.m3u"),
                              [&](SavePhase phase, std::size_t step, std::size_t total) {
                                  if (phase != SavePhase::Writing)
                                      return true;
                                  EXPECT_EQ(total, 60000u);
                                  steps.push_back(step);
                                  return true;
                              })
                    .ok);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps.front(), 0u);
    EXPECT_EQ(steps.back(), 60000u);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

    writeFile(path("list.m3u"), "/old.mp3\r\n");
    for (const std::size_t stop : {std::size_t(0), std::size_t(1), steps.size() - 1}) {
        std::size_t call = 0;
        const WriteResult cancelled =
            WritePlaylist(list, list.Count(), path("list.m3u"),
                          [&](SavePhase, std::size_t, std::size_t) { return call++ != stop; });
        EXPECT_TRUE(cancelled.cancelled) << "cancelled at call " << stop;
        EXPECT_EQ(listFolder(dir()), std::vector<std::string>{"list.m3u"});
        EXPECT_EQ(readFile(path("list.m3u")), "/old.mp3\r\n");
    }
}

} // namespace

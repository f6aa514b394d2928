// The file-system layer tells a recorder of every call that changes the disk, just before it is
// made, and of nothing else: the calls that wait for the disk among them, each with what it is
// made on.
#include "core/FileSystem.h"
#include "tests/fault/CrashStateExplorer.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Each call as a line: its kind, the names it was given (without their folder), whether the
// first name existed when it was told, and a handle or size where there is one.
class Log final : public fsys::Recorder
{
public:
    // The handle is held by pointer because a file's handle is known only once it has been
    // created, after the log exists. With null, any call that carries a handle reads "another
    // file".
    explicit Log(const std::intptr_t* handle = nullptr) : m_handle(handle) {}

    void before(const fsys::Call& call) override
    {
        std::string line = crash::nameOf(call.op);
        const auto name = [](std::string_view path) {
            return std::string(path.substr(path.rfind('/') + 1));
        };
        if (!call.path.empty())
            line += " " + name(call.path) +
                    (testfiles::exists(std::string(call.path)) ? " (there)" : " (absent)");
        if (!call.other.empty())
            line += " -> " + name(call.other) +
                    (testfiles::exists(std::string(call.other)) ? " (there)" : " (absent)");
        if (call.paths)
            for (const std::string& path : *call.paths)
                line += " [" + name(path) + "]";
        const bool waits = call.op == fsys::Op::WaitWritten || call.op == fsys::Op::SyncData ||
                           call.op == fsys::Op::SyncEntries || call.op == fsys::Op::SyncAll;
        if (waits)
            line += " on " + name(nameOf(call.handle));
        else if (call.handle != fsys::File::kNone)
            line += m_handle && call.handle == *m_handle ? " the file" : " another file";
        if (call.size)
            line += " " + std::to_string(call.size) + " bytes";
        lines.push_back(line);
    }

    std::vector<std::string> lines;

private:
    // What the open handle names.
    static std::string nameOf(std::intptr_t handle)
    {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(handle);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
    }

    // Not owned; read at each call, so it must outlive the log's use.
    const std::intptr_t* m_handle;
};

class RecorderTest : public testsupport::TempFolderTest
{
protected:
    RecorderTest() : TempFolderTest(VELMORA_CRASH_SCRATCH) {}
};

TEST_F(RecorderTest, IsToldOfEachChangingCallBeforeItIsMade)
{
    fsys::File file;
    std::intptr_t handle = fsys::File::kNone;
    Log log(&handle);
    const std::string a = path("a");
    std::size_t failed = 0;
    bool namesToo = false;
    char buffer[8];
    std::size_t got = 0;
    fsys::Info info;
    std::vector<std::string> names;

    fsys::setRecorder(&log);
    ASSERT_FALSE(fsys::createExclusive(a, file));
    handle = file.handle();
    ASSERT_FALSE(fsys::write(file, "hello", 5));
    ASSERT_FALSE(fsys::setAccess(file, 0640, nullptr));
    ASSERT_FALSE(fsys::syncFiles({a}, failed, namesToo));
    ASSERT_FALSE(fsys::close(file));
    ASSERT_TRUE(testfiles::writeFile(path("b"), "b"));
    ASSERT_FALSE(fsys::replace(path("b"), path("c")));
    ASSERT_FALSE(fsys::remove(path("c")));
    ASSERT_FALSE(fsys::syncFolder(dir()));
    ASSERT_FALSE(fsys::makeFolder(path("f"), 0700));
    ASSERT_FALSE(fsys::removeFolder(path("f")));
    // Calls that change nothing are not told.
    ASSERT_FALSE(fsys::lookUp(a, info));
    ASSERT_FALSE(fsys::openForReading(a, file));
    ASSERT_FALSE(fsys::read(file, buffer, sizeof buffer, got));
    ASSERT_FALSE(fsys::listFolder(dir(), names));
    fsys::setRecorder(nullptr);
    ASSERT_FALSE(fsys::createExclusive(path("d"), file));

    const std::string folder = dir().substr(dir().rfind('/') + 1);
    const std::vector<std::string> expected = {
        "create a (absent)",
        "write the file 5 bytes",
        "set-access the file",
        "sync-files [a]",
        "sync-data on a",
        "close the file",
        "replace b (there) -> c (absent)",
        "remove c (there)",
        "sync-folder " + folder + " (there)",
        "sync-entries on " + folder,
        "make-folder f (absent)",
        "remove-folder f (there)",
    };
    EXPECT_EQ(log.lines, expected);
}

// The explorer shows the save the disk its model stands for: the layer then trusts inode numbers
// or not, and syncs two files and 64 files in that disk's ways.
TEST_F(RecorderTest, SyncsInTheWaysOfTheDiskShown)
{
    std::vector<std::string> many;
    for (int i = 0; i < 64; ++i) {
        many.push_back("f" + std::to_string(i));
        ASSERT_TRUE(testfiles::writeFile(path(many.back()), "data"));
    }
    const std::vector<std::string> two(many.begin(), many.begin() + 2);
    fsys::Folder folder;
    ASSERT_FALSE(fsys::openFolder(dir(), folder));
    // Each call that waits for the disk, counted by kind.
    const auto ways = [&](const std::vector<std::string>& names) {
        Log log;
        std::size_t failed = 0;
        bool namesToo = false;
        fsys::setRecorder(&log);
        const fsys::Error error = fsys::syncFiles(folder, names, failed, namesToo);
        fsys::setRecorder(nullptr);
        EXPECT_FALSE(error) << error.reason;
        std::map<std::string, int> counts;
        for (const std::string& line : log.lines)
            ++counts[line.substr(0, line.find(' '))];
        counts.erase("sync-files");
        std::string text = namesToo ? "names too:" : "files only:";
        for (const auto& [op, count] : counts)
            text += " " + std::to_string(count) + " " + op;
        return text;
    };
    struct Case
    {
        crash::Disk disk;
        bool keepsInodes;
        const char* two;
        const char* many;
    };
    const Case cases[] = {
        {crash::Disk::Ext4WithJournal, true, "names too: 1 sync-data 2 wait-written",
         "names too: 1 sync-data 64 wait-written"},
        {crash::Disk::ExFat, false, "files only: 2 sync-data", "names too: 1 sync-all"},
    };
    for (const Case& c : cases) {
        const crash::DiskShown shown(c.disk);
        EXPECT_EQ(fsys::keepsInodeNumbers(folder), c.keepsInodes);
        EXPECT_EQ(ways(two), c.two);
        EXPECT_EQ(ways(many), c.many);
    }
}

} // namespace

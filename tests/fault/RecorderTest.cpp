// The file-system layer tells a recorder of every call that changes the disk, just before it is
// made, and of nothing else.
#include "core/FileSystem.h"
#include "tests/fault/CrashStateExplorer.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each call as a line: its kind, the names it was given (without their folder), whether the
// first name existed when it was told, and a handle or size where there is one.
class Log final : public fsys::Recorder
{
public:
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
        if (call.handle != fsys::File::kNone)
            line += m_handle && call.handle == *m_handle ? " the file" : " another file";
        if (call.size)
            line += " " + std::to_string(call.size) + " bytes";
        lines.push_back(line);
    }

    std::vector<std::string> lines;

private:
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
        "create a (absent)",      "write the file 5 bytes",
        "set-access the file",    "sync-files [a]",
        "close the file",         "replace b (there) -> c (absent)",
        "remove c (there)",       "sync-folder " + folder + " (there)",
        "make-folder f (absent)", "remove-folder f (there)",
    };
    EXPECT_EQ(log.lines, expected);
}

// The calls a save makes name files relative to a folder it holds open: the recorder is given
// the folder's handle (for a rename, both folders') and the plain names.
TEST_F(RecorderTest, CallsInAFolderHeldOpenGiveItsHandleAndTheNames)
{
    fsys::Folder folder;
    fsys::Folder stage;
    fsys::File file;
    ASSERT_FALSE(fsys::openFolder(dir(), folder));

    struct Held final : fsys::Recorder
    {
        const fsys::Folder* folder = nullptr;
        const fsys::Folder* stage = nullptr;
        const fsys::File* file = nullptr;
        std::vector<std::string> lines;

        std::string which(std::intptr_t handle) const
        {
            return handle == folder->handle()    ? "F"
                   : handle == stage->handle()   ? "S"
                   : handle == file->handle()    ? "the file"
                   : handle == fsys::File::kNone ? "-"
                                                 : "?";
        }
        void before(const fsys::Call& call) override
        {
            std::string line = std::string(crash::nameOf(call.op)) + " " + which(call.handle);
            if (!call.path.empty())
                line += ":" + std::string(call.path);
            if (!call.other.empty())
                line += " -> " + which(call.otherHandle) + ":" + std::string(call.other);
            if (call.paths)
                for (const std::string& name : *call.paths)
                    line += " [" + name + "]";
            lines.push_back(line);
        }
    } log;
    log.folder = &folder;
    log.stage = &stage;
    log.file = &file;

    std::size_t failed = 0;
    bool namesToo = false;
    std::vector<std::string> names;
    fsys::Info info;
    fsys::setRecorder(&log);
    ASSERT_FALSE(fsys::makeFolderAt(folder, "s", 0700));
    ASSERT_FALSE(fsys::openFolderAt(folder, "s", stage));
    ASSERT_FALSE(fsys::createAt(stage, "n0", file));
    ASSERT_FALSE(fsys::write(file, "new", 3));
    ASSERT_FALSE(fsys::close(file));
    ASSERT_FALSE(fsys::syncFiles(stage, {"n0"}, failed, namesToo));
    ASSERT_FALSE(fsys::syncFolder(stage));
    ASSERT_FALSE(fsys::replaceAt(stage, "n0", folder, "a"));
    // Calls that change nothing are not told.
    ASSERT_FALSE(fsys::listFolder(stage, names));
    ASSERT_FALSE(fsys::lookUpAt(folder, "a", info));
    ASSERT_FALSE(fsys::removeAt(folder, "a"));
    ASSERT_FALSE(fsys::removeFolderAt(folder, "s"));
    fsys::setRecorder(nullptr);

    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "make-folder F:s",
                             "create S:n0",
                             "write the file",
                             "close the file",
                             "sync-files S [n0]",
                             "sync-folder S",
                             "replace S:n0 -> F:a",
                             "remove F:a",
                             "remove-folder F:s",
                         }));
    EXPECT_TRUE(names.empty());
}

} // namespace

// The test helpers themselves: a temporary folder goes with everything in it, whatever a test
// left there, and a table row's label always makes a valid test name.
#include "tests/support/TableRows.h"
#include "tests/support/TempFolderTest.h"

#ifndef _WIN32
#include "tests/support/ChildProcess.h"
#endif

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RowName, KeepsLettersDigitsAndUnderscoresAndReplacesTheRest)
{
    EXPECT_EQ(testsupport::testName("Plain_Name2"), "Plain_Name2");
    EXPECT_EQ(testsupport::testName("two words-and/a\xe3\x82\xbd"), "two_words_and_a___");
    EXPECT_EQ(testsupport::testName(""), "_");
}

#ifdef _WIN32

TEST(TempFolder, GoesWithReadOnlyFilesAndFoldersInIt)
{
    std::string root;
    {
        const testfiles::TempFolder folder(testsupport::temporaryFolder() + "/velmora-test-");
        root = folder.path();
        ASSERT_FALSE(root.empty());
        const std::string sub = folder.path("read-only \x83\x5c");
        ASSERT_TRUE(testfiles::makeFolder(sub));
        ASSERT_TRUE(testfiles::writeFile(sub + "/file", "bytes"));
        ASSERT_TRUE(::SetFileAttributesA((sub + "/file").c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(::SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_FALSE(testfiles::exists(root));
}

#else

// Run as another user where the tests run as root: root may remove from a read-only folder.
// The child enters the outer folder before it gives up root and names everything from there,
// so it needs no search right on the folders above it: TMPDIR may be a 0700 folder of root's.
TEST(TempFolder, GoesWithReadOnlyFoldersOddNamesAndLinks)
{
    const testfiles::TempFolder outer(testsupport::temporaryFolder() + "/velmora-outer-");
    ASSERT_FALSE(outer.path().empty());
    ASSERT_EQ(::chmod(outer.path().c_str(), 0777), 0);
    const std::string outsideFile = outer.path("kept");
    ASSERT_TRUE(testfiles::writeFile(outsideFile, "kept"));

    testsupport::ChildProcess child([&] {
        if (::chdir(outer.path().c_str()) != 0)
            return 2;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 2;
        std::string root;
        {
            const testfiles::TempFolder folder("./velmora-test-");
            root = folder.path();
            if (root.empty())
                return 3;
            const std::string sub = folder.path("read-only");
            const std::string odd = folder.path("-\n\xff\xfe name");
            if (!testfiles::makeFolder(sub) || !testfiles::makeFolder(sub + "/inner") ||
                !testfiles::writeFile(sub + "/inner/file", "x") ||
                !testfiles::writeFile(odd, "x") ||
                ::symlink("../..", (sub + "/link").c_str()) != 0 ||
                ::chmod((sub + "/inner").c_str(), 0500) != 0 || ::chmod(sub.c_str(), 0500) != 0)
                return 4;
        }
        return testfiles::exists(root) ? 1 : 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait().exitCode, 0) << "2, 3, 4: could not set up; 1: the folder stayed";
    EXPECT_EQ(testfiles::readFile(outsideFile), "kept") << "the link was followed";
}

TEST(ChildProcess, TellsItsExitCodeSignalAndWhatItSaid)
{
    testsupport::ChildProcess talker([] {
        testsupport::ChildProcess::tell("first ");
        testsupport::ChildProcess::tell("second");
        return 7;
    });
    const testsupport::ChildProcess::Ending said = talker.wait();
    EXPECT_EQ(said.exitCode, 7);
    EXPECT_EQ(said.signal, 0);
    EXPECT_EQ(said.told, "first second");

    testsupport::ChildProcess sleeper([] {
        ::pause();
        return 0;
    });
    sleeper.kill();
    const testsupport::ChildProcess::Ending killed = sleeper.wait();
    EXPECT_EQ(killed.exitCode, -1);
    EXPECT_EQ(killed.signal, SIGKILL);
}

#endif

} // namespace

#pragma once

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

using testfiles::exists;
using testfiles::leftovers;
using testfiles::listFolder;
using testfiles::readFile;

inline void writeFile(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(testfiles::writeFile(path, bytes)) << path;
}

// The folder for temporary files: TMPDIR or /tmp; on Windows the system's, spelled with '/',
// which the file API takes as well as '\\', so that tests of both path forms find the folder
// of a path in it.
inline std::string temporaryFolder()
{
#ifdef _WIN32
    char buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof buffer, buffer);
    std::string folder(buffer, n > 0 && n < sizeof buffer ? n - 1 : 0);
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (::IsDBCSLeadByte(static_cast<BYTE>(folder[i])))
            ++i; // its second byte may be 0x5C and is no separator
        else if (folder[i] == '\\')
            folder[i] = '/';
    }
    return folder;
#else
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
#endif
}

// A fresh folder per test, removed with everything in it afterwards.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = testfiles::makeTempFolder(temporaryFolder() + "/velmora-test-");
        ASSERT_FALSE(m_dir.empty()) << std::strerror(errno);
    }

    void TearDown() override
    {
        if (m_dir.empty())
            return;
        // With VELMORA_KEEP_TEST_FILES naming a folder, what the test left is copied there
        // under the test's name first, so that the runs on two systems can be compared.
        const char* keep = std::getenv("VELMORA_KEEP_TEST_FILES");
        if (keep && *keep) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(test->test_suite_name()) + "." + test->name();
            for (char& c : name)
                if (c == '/')
                    c = '_';
            EXPECT_TRUE(testfiles::copyForComparison(m_dir, std::string(keep) + "/" + name, m_dir,
                                                     "<test folder>"));
        }
        testfiles::removeTree(m_dir);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

} // namespace testsupport

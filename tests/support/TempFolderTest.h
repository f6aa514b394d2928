#pragma once

// The GoogleTest side of the file helpers: a fresh temporary folder per test, and writing a file
// as a step that fails the test when it cannot be done.

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace testsupport {

using testfiles::emptyFolder;
using testfiles::exists;
using testfiles::leftovers;
using testfiles::listFolder;
using testfiles::readFile;
using testfiles::removeTree;
using testfiles::snapshot;

// Replaces the file at `path` with `bytes`, or fails the test.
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

// A fresh folder per test, removed with everything in it afterwards. By default it is made in
// temporaryFolder(); a fixture that needs it elsewhere (in the build tree, on another drive)
// passes the folder to make it in, and the separator its paths are spelled with.
//
// With VELMORA_KEEP_TEST_FILES naming a folder, what the test left is copied there under the
// test's name first, so that the runs on two systems can be compared.
class TempFolderTest : public ::testing::Test
{
protected:
    explicit TempFolderTest(std::string parent = temporaryFolder(), char separator = '/')
        : m_parent(std::move(parent)), m_separator(separator)
    {}

    void SetUp() override
    {
        testfiles::makeFolder(m_parent);
        const bool endsInSeparator =
            !m_parent.empty() && (m_parent.back() == '/' || m_parent.back() == '\\');
        const std::string prefix =
            m_parent + (endsInSeparator ? "" : std::string(1, m_separator)) + "velmora-test-";
        m_folder = std::make_unique<testfiles::TempFolder>(prefix, m_separator);
        ASSERT_FALSE(dir().empty()) << m_parent << ": " << std::strerror(errno);
    }

    void TearDown() override
    {
        if (m_folder && !dir().empty())
            keepForComparison();
        m_folder.reset();
    }

    std::string path(const std::string& name) const { return m_folder->path(name); }
    const std::string& dir() const { return m_folder->path(); }

private:
    void keepForComparison() const
    {
        const char* keep = std::getenv("VELMORA_KEEP_TEST_FILES");
        if (!keep || !*keep)
            return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        EXPECT_TRUE(testfiles::copyForComparison(dir(), std::string(keep) + "/" + name, dir(),
                                                 "<test folder>"));
    }

    std::string m_parent;
    char m_separator;
    std::unique_ptr<testfiles::TempFolder> m_folder;
};

} // namespace testsupport

#pragma once

#include "TestFiles.h"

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

// A fresh folder per test, removed with everything in it afterwards.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        m_dir = testfiles::makeTempFolder(std::string(base && *base ? base : "/tmp") +
                                          "/velmora-test-");
        ASSERT_FALSE(m_dir.empty()) << std::strerror(errno);
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            testfiles::removeTree(m_dir);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

} // namespace testsupport

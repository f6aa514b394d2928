#pragma once

// A temporary folder tree for the tests of the drive, folder and file lists. Names are written
// with the byte API, so a name need not be valid UTF-8. The process's current folder is put back
// when the tree goes away, because the lists change it.

#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <string>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

inline std::string currentFolder()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

class PlatformTestTree
{
public:
    PlatformTestTree()
        : m_dir(testsupport::temporaryFolder() + "/velmora-tree-"), m_savedCwd(currentFolder())
    {
        // The canonical path, so that it compares equal to what the lists report.
        char resolved[PATH_MAX];
        m_root = realpath(m_dir.path().c_str(), resolved) ? resolved : "";
    }
    ~PlatformTestTree()
    {
        if (chdir(m_savedCwd.c_str()) != 0)
            ADD_FAILURE() << "could not return to " << m_savedCwd;
    }
    PlatformTestTree(const PlatformTestTree&) = delete;
    PlatformTestTree& operator=(const PlatformTestTree&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

    void file(const std::string& relative) const { testsupport::writeFile(path(relative), ""); }
    void folder(const std::string& relative) const
    {
        ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0) << relative;
    }
    void fifo(const std::string& relative) const
    {
        ASSERT_EQ(mkfifo(path(relative).c_str(), 0644), 0) << relative;
    }
    void link(const std::string& target, const std::string& relative) const
    {
        ASSERT_EQ(symlink(target.c_str(), path(relative).c_str()), 0) << relative;
    }

private:
    testfiles::TempFolder m_dir;
    std::string m_root;
    std::string m_savedCwd;
};

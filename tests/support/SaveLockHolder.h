#pragma once

#include "core/FileSystem.h"
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <string>

namespace testsupport {

// Holds the save lock of a folder in a child process, as another save would, until released:
// then the child lets it go as a save does, leaving nothing in the folder.
class SaveLockHolder
{
public:
    explicit SaveLockHolder(const std::string& folder)
        : m_child([folder] {
              sigset_t term;
              sigemptyset(&term);
              sigaddset(&term, SIGTERM);
              ::sigprocmask(SIG_BLOCK, &term, nullptr);
              fsys::Folder held;
              fsys::FolderLock lock;
              bool taken = false;
              if (fsys::openFolder(folder, held) || lock.tryLock(held, taken) || !taken)
                  return 1;
              ChildProcess::tell("locked");
              int signal = 0;
              ::sigwait(&term, &signal);
              return 0; // the lock is released on the way out
          })
    {
        while (m_child.started() && m_told.empty())
            m_told = m_child.heard();
    }
    ~SaveLockHolder() { release(); }
    SaveLockHolder(const SaveLockHolder&) = delete;
    SaveLockHolder& operator=(const SaveLockHolder&) = delete;

    bool holds() const { return m_told == "locked"; }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_child.kill(SIGTERM);
        m_child.wait();
    }

private:
    ChildProcess m_child;
    std::string m_told;
    bool m_released = false;
};

} // namespace testsupport

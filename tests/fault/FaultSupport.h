#pragma once

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fault {

using testfiles::leftovers;
using testfiles::listFolder;
using testfiles::readFile;
using testfiles::removeTree;
using testfiles::writeFile;

// Every entry of a folder (not descending) by name: its kind and, for files, its bytes; for
// links, their target. Two equal snapshots mean nothing in the folder changed.
inline std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const std::string& name : listFolder(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            entries[name] = "file:" + readFile(path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            entries[name] = "link:" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            entries[name] = S_ISDIR(st.st_mode) ? "folder" : "special";
        }
    }
    return entries;
}

// A fresh folder per test in the build tree, removed with everything in it afterwards.
class ScratchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::mkdir(VELMORA_FAULT_SCRATCH, 0755);
        m_dir = testfiles::makeTempFolder(std::string(VELMORA_FAULT_SCRATCH) + "/case-");
        ASSERT_FALSE(m_dir.empty()) << std::strerror(errno);
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            removeTree(m_dir);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

inline constexpr int kChildSkipped = 77;

// The write end of the pipe on which a child tells why it skips.
inline int& childReportFd()
{
    static int fd = -1;
    return fd;
}

// Runs `body` in a forked child, where it may change mounts, limits and signals without
// touching the test process. Failures inside print as usual; the child's exit status carries
// them back. A body that calls skipChild() makes the test skip with that reason. A child that
// hangs is stopped after `seconds`.
inline void runInChild(const std::function<void()>& body, unsigned seconds = 30)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(pipeFds[0]);
        childReportFd() = pipeFds[1];
        ::alarm(seconds);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the child died of signal " << WTERMSIG(status)
                                      << (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
    if (WEXITSTATUS(status) == kChildSkipped)
        GTEST_SKIP() << message;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child reported failures, printed above";
}

// Inside runInChild: ends the child and makes the test skip with `reason`.
[[noreturn]] inline void skipChild(const std::string& reason)
{
    [[maybe_unused]] const ssize_t n = ::write(childReportFd(), reason.data(), reason.size());
    std::fflush(nullptr);
    ::_exit(kChildSkipped);
}

// Inside runInChild: gives the child a mount namespace of its own whose mounts do not reach
// the rest of the system. Returns why it cannot, or "".
inline std::string enterPrivateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const int first = errno;
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(first) +
                   "; with CLONE_NEWUSER: " + std::strerror(errno);
        const auto put = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            out.close();
            return out.good();
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user in a new user namespace";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return "";
}

// Inside runInChild: mounts a tmpfs of `options` on `folder` in a private namespace, or skips.
inline void mountTmpfsOrSkip(const std::string& folder, const std::string& options)
{
    const std::string why = enterPrivateMounts();
    if (!why.empty())
        skipChild("no private mount namespace on this machine: " + why);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        skipChild(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
}

} // namespace fault

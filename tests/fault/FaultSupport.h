#pragma once

#include "core/PathForm.h"
#include "core/TWorkList.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fault {

using testfiles::isRegularFile;
using testfiles::writeFile;
using testsupport::exists;
using testsupport::leftovers;
using testsupport::listFolder;
using testsupport::readFile;
using testsupport::snapshot;

// A fresh folder per test in the build tree, removed with everything in it afterwards.
class ScratchTest : public testsupport::TempFolderTest
{
protected:
    ScratchTest() : TempFolderTest(VELMORA_FAULT_SCRATCH) {}
};

inline constexpr int kChildSkipped = 77;

// The user the tests run as another local user ("nobody"), where they run as root.
inline constexpr uid_t kOtherUser = 65534;

// `n` pictures named after `tag`.
inline TWorkList pictures(const std::string& tag, int n)
{
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < n; ++i)
        list.Append("/pictures/", tag + "-" + std::to_string(i) + ".jpg");
    return list;
}

// Runs `body` in a forked child, where it may change mounts, limits and signals without
// touching the test process. Failures inside print as usual; the child's exit status carries
// them back. A body that calls skipChild() makes the test skip with that reason. A child that
// hangs is stopped after `seconds`.
inline void runInChild(const std::function<void()>& body, unsigned seconds = 30)
{
    testsupport::ChildProcess child([&] {
        ::alarm(seconds);
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_TRUE(child.started()) << std::strerror(errno);
    const testsupport::ChildProcess::Ending ending = child.wait();
    ASSERT_EQ(ending.signal, 0) << "the child died of signal " << ending.signal
                                << (ending.signal == SIGALRM ? " (it hung)" : "");
    if (ending.exitCode == kChildSkipped)
        GTEST_SKIP() << ending.told;
    ASSERT_EQ(ending.exitCode, 0) << "the child reported failures, printed above";
}

// Inside runInChild: ends the child and makes the test skip with `reason`.
[[noreturn]] inline void skipChild(const std::string& reason)
{
    testsupport::ChildProcess::tell(reason);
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

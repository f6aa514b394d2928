#pragma once

// A forked child process for the tests that need one: saves racing each other, saves killed
// mid-way, limits and mounts that must not touch the test process. POSIX only; no GoogleTest,
// so that the kill campaign uses it too.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class ChildProcess
{
public:
    struct Ending
    {
        int exitCode = -1; // -1 when it did not exit by itself
        int signal = 0;    // the signal that ended it, or 0
        std::string told;  // everything it sent with tell()
    };

    // Forks; the child runs `body` and exits with what it returns, without the parent's exit
    // handlers. started() is false when the fork failed (errno tells why).
    explicit ChildProcess(const std::function<int()>& body)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            tellFd() = fds[1];
            const int code = body();
            std::fflush(nullptr);
            ::_exit(code);
        }
        const int why = errno;
        ::close(fds[1]);
        m_fd = fds[0];
        errno = why;
    }

    // A child still running is killed and waited for.
    ~ChildProcess()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Inside the child: sends `bytes` to the parent.
    static void tell(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(tellFd(), bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                return;
            at += static_cast<std::size_t>(n);
        }
    }

    // What the child has told since the last call, without waiting for more.
    std::string heard()
    {
        std::string bytes;
        pollfd ready{m_fd, POLLIN, 0};
        while (m_fd >= 0 && ::poll(&ready, 1, 0) > 0 && readSome(bytes)) {
        }
        return bytes;
    }

    void kill(int signal = SIGKILL) const
    {
        if (m_pid > 0 && !m_ended)
            ::kill(m_pid, signal);
    }

    // Waits until the child ends; reads all it told that heard() did not return.
    Ending wait()
    {
        Ending ending;
        while (m_fd >= 0 && readSome(ending.told)) {
        }
        int status = 0;
        if (m_pid > 0 && !m_ended && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_ended = true;
            if (WIFEXITED(status))
                ending.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                ending.signal = WTERMSIG(status);
        }
        return ending;
    }

private:
    static int& tellFd()
    {
        static int fd = -1;
        return fd;
    }

    // Appends one read's bytes; false at the end of the pipe.
    bool readSome(std::string& bytes) const
    {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_ended = false;
};

} // namespace testsupport

#pragma once

// The bookkeeping of the fault injection, shared by the Linux system call wrappers
// (tests/fault/SyscallFaults.cpp) and the Win32 hooks (tests/windows/Win32Faults.cpp): it counts
// the calls of each kind, picks the one to fail, records what every call acted on and which one
// failed, and remembers the path each open handle came from. Each system's file keeps only the
// wrappers. Calls may come from several threads at once.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace faultinjection {

// One counted call: its kind and what it acted on (the path, or the path its handle was opened
// with).
template <typename Call> struct Record
{
    Call call;
    std::string subject;
    bool failed = false; // this is the call that was made to fail
};

// `Call` names the kinds of calls, `Error` is the system's error code, `Handle` its open file.
template <typename Call, typename Error, typename Handle> class Registry
{
public:
    // Starts recording calls; the `nth` call of `call` (from 1) is to fail with `error`.
    void arm(Call call, int nth, Error error)
    {
        const std::lock_guard lock(m_guard);
        restart();
        m_failing = Failing{call, nth, error};
    }

    // Starts recording calls, failing none.
    void record()
    {
        const std::lock_guard lock(m_guard);
        restart();
    }

    // Stops; returns what was recorded since arm() or record().
    std::vector<Record<Call>> disarm()
    {
        const std::lock_guard lock(m_guard);
        m_active = false;
        m_failing.reset();
        m_openPaths.clear();
        return std::move(m_records);
    }

    // Counts a call on `subject`. The error to fail it with when it is the one to fail.
    std::optional<Error> count(Call call, const std::string& subject)
    {
        const std::lock_guard lock(m_guard);
        if (!m_active)
            return std::nullopt;
        const int nth = ++m_counts[call];
        const bool fail = m_failing && m_failing->call == call && m_failing->nth == nth;
        m_records.push_back({call, subject, fail});
        return fail ? std::optional<Error>(m_failing->error) : std::nullopt;
    }

    // While recording: `handle` was opened on `path`, for the subject of the calls on it.
    void opened(Handle handle, const std::string& path)
    {
        const std::lock_guard lock(m_guard);
        if (m_active)
            m_openPaths[handle] = path;
    }

    void closed(Handle handle)
    {
        const std::lock_guard lock(m_guard);
        m_openPaths.erase(handle);
    }

    // The path `handle` was opened with while recording; "" if unknown.
    std::string pathOf(Handle handle) const
    {
        const std::lock_guard lock(m_guard);
        const auto found = m_openPaths.find(handle);
        return found == m_openPaths.end() ? std::string() : found->second;
    }

private:
    struct Failing
    {
        Call call;
        int nth;
        Error error;
    };

    void restart()
    {
        m_active = true;
        m_failing.reset();
        m_counts.clear();
        m_records.clear();
        m_openPaths.clear();
    }

    mutable std::mutex m_guard;
    bool m_active = false;
    std::optional<Failing> m_failing;
    std::map<Call, int> m_counts;
    std::vector<Record<Call>> m_records;
    std::map<Handle, std::string> m_openPaths;
};

} // namespace faultinjection

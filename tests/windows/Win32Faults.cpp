#include "tests/windows/Win32Faults.h"

#include <array>
#include <map>
#include <mutex>

namespace win32faults {
namespace {

constexpr int kCallKinds = 8;

struct State
{
    bool active = false;
    bool armed = false;
    Call call = Call::CreateFile;
    int nth = 0;
    DWORD error = 0;
    std::array<int, kCallKinds> counts{};
    std::vector<Record> records;
    std::map<HANDLE, std::string> openPaths;
};

State& state()
{
    static State s;
    return s;
}

std::mutex& guard()
{
    static std::mutex m;
    return m;
}

std::string pathOf(HANDLE handle)
{
    const std::lock_guard lock(guard());
    const auto found = state().openPaths.find(handle);
    return found == state().openPaths.end() ? std::string() : found->second;
}

// Counts the call and tells whether it is the one to fail.
bool shouldFail(Call call, const std::string& subject)
{
    const std::lock_guard lock(guard());
    State& s = state();
    if (!s.active)
        return false;
    const int count = ++s.counts[static_cast<int>(call)];
    const bool fail = s.armed && call == s.call && count == s.nth;
    s.records.push_back({call, subject, fail});
    return fail;
}

} // namespace

const char* nameOf(Call call)
{
    static constexpr const char* kNames[] = {"CreateFileA",      "WriteFile",   "ReadFile",
                                             "FlushFileBuffers", "MoveFileExA", "CreateHardLinkA",
                                             "DeleteFileA",      "CloseHandle"};
    return kNames[static_cast<int>(call)];
}

void arm(Call call, int nth, DWORD error)
{
    const std::lock_guard lock(guard());
    State& s = state();
    s.active = true;
    s.armed = true;
    s.call = call;
    s.nth = nth;
    s.error = error;
    s.counts = {};
    s.records.clear();
}

void record()
{
    const std::lock_guard lock(guard());
    State& s = state();
    s.active = true;
    s.armed = false;
    s.counts = {};
    s.records.clear();
}

std::vector<Record> disarm()
{
    const std::lock_guard lock(guard());
    State& s = state();
    s.active = false;
    s.armed = false;
    return std::move(s.records);
}

namespace {

DWORD injected()
{
    const std::lock_guard lock(guard());
    return state().error;
}

} // namespace

HANDLE createFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE model)
{
    if (shouldFail(Call::CreateFile, path)) {
        ::SetLastError(injected());
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = ::CreateFileA(path, access, share, security, disposition, flags, model);
    if (handle != INVALID_HANDLE_VALUE) {
        const std::lock_guard lock(guard());
        state().openPaths[handle] = path;
    }
    return handle;
}

BOOL writeFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (shouldFail(Call::WriteFile, pathOf(file))) {
        ::SetLastError(injected());
        return FALSE;
    }
    return ::WriteFile(file, data, size, written, overlapped);
}

BOOL readFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    if (shouldFail(Call::ReadFile, pathOf(file))) {
        ::SetLastError(injected());
        return FALSE;
    }
    return ::ReadFile(file, data, size, got, overlapped);
}

BOOL flushFileBuffers(HANDLE file)
{
    if (shouldFail(Call::FlushFileBuffers, pathOf(file))) {
        ::SetLastError(injected());
        return FALSE;
    }
    return ::FlushFileBuffers(file);
}

BOOL moveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (shouldFail(Call::MoveFileEx, to)) {
        ::SetLastError(injected());
        return FALSE;
    }
    return ::MoveFileExA(from, to, flags);
}

BOOL createHardLinkA(LPCSTR path, LPCSTR existing, LPSECURITY_ATTRIBUTES security)
{
    if (shouldFail(Call::CreateHardLink, path)) {
        ::SetLastError(injected());
        return FALSE;
    }
    return ::CreateHardLinkA(path, existing, security);
}

BOOL deleteFileA(LPCSTR path)
{
    if (shouldFail(Call::DeleteFile, path)) {
        ::SetLastError(injected());
        return FALSE;
    }
    return ::DeleteFileA(path);
}

BOOL closeHandle(HANDLE handle)
{
    const std::string path = pathOf(handle);
    const bool fail = shouldFail(Call::CloseHandle, path);
    const BOOL closed = ::CloseHandle(handle);
    {
        const std::lock_guard lock(guard());
        state().openPaths.erase(handle);
    }
    if (fail) {
        ::SetLastError(injected());
        return FALSE;
    }
    return closed;
}

} // namespace win32faults

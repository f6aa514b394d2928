/*
 * Stands between the file system code and the Win32 API, so that one chosen call can fail with a
 * chosen error. Each hook first reports its call to the shared registry; if that yields an error,
 * the hook returns the API's failure value, otherwise it forwards the arguments to the real
 * function. Paths noted when a handle opens let later calls on it be recorded by file.
 * VELMORA_WIN32_FAULT_HOOKS must stay undefined here, or the macros would turn each hook into a
 * call to itself.
 */
#include "tests/windows/Win32Faults.h"

namespace win32faults {
namespace {

using Registry = faultinjection::Registry<Call, DWORD, HANDLE>;

// Never destroyed: calls made while the process exits still go through the hooks.
Registry& registry()
{
    static Registry* const r = new Registry;
    return *r;
}

std::string pathOf(HANDLE handle)
{
    return registry().pathOf(handle);
}

// Counts the call and tells whether it is the one to fail (the system error is then set).
bool shouldFail(Call call, const std::string& subject)
{
    // After arm(Call::WriteFile, 2, ERROR_DISK_FULL), the first write gets no error and goes
    // through; the second gets ERROR_DISK_FULL.
    const std::optional<DWORD> error = registry().count(call, subject);
    if (error)
        ::SetLastError(*error);
    return error.has_value();
}

} // namespace

const char* nameOf(Call call)
{
    // Indexed by the enum's value, so the order must match Call: MoveFileEx is 4 and gives
    // "MoveFileExA".
    static constexpr const char* kNames[] = {"CreateFileA",      "WriteFile",   "ReadFile",
                                             "FlushFileBuffers", "MoveFileExA", "CreateHardLinkA",
                                             "DeleteFileA",      "CloseHandle"};
    return kNames[static_cast<int>(call)];
}

void arm(Call call, int nth, DWORD error)
{
    registry().arm(call, nth, error);
}

void record()
{
    registry().record();
}

std::vector<Record> disarm()
{
    return registry().disarm();
}

HANDLE createFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE model)
{
    if (shouldFail(Call::CreateFile, path))
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = ::CreateFileA(path, access, share, security, disposition, flags, model);
    // A failed open skips the registry, so INVALID_HANDLE_VALUE never gets a path.
    if (handle != INVALID_HANDLE_VALUE)
        registry().opened(handle, path);
    return handle;
}

BOOL writeFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (shouldFail(Call::WriteFile, pathOf(file)))
        return FALSE;
    return ::WriteFile(file, data, size, written, overlapped);
}

BOOL readFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    if (shouldFail(Call::ReadFile, pathOf(file)))
        return FALSE;
    return ::ReadFile(file, data, size, got, overlapped);
}

BOOL flushFileBuffers(HANDLE file)
{
    if (shouldFail(Call::FlushFileBuffers, pathOf(file)))
        return FALSE;
    return ::FlushFileBuffers(file);
}

BOOL moveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (shouldFail(Call::MoveFileEx, to))
        return FALSE;
    return ::MoveFileExA(from, to, flags);
}

BOOL createHardLinkA(LPCSTR path, LPCSTR existing, LPSECURITY_ATTRIBUTES security)
{
    if (shouldFail(Call::CreateHardLink, path))
        return FALSE;
    return ::CreateHardLinkA(path, existing, security);
}

BOOL deleteFileA(LPCSTR path)
{
    if (shouldFail(Call::DeleteFile, path))
        return FALSE;
    return ::DeleteFileA(path);
}

BOOL closeHandle(HANDLE handle)
{
    // The path is looked up before closed() drops the handle. shouldFail() is not used, because
    // the error must be set after the real close, which could overwrite it.
    const std::optional<DWORD> error = registry().count(Call::CloseHandle, pathOf(handle));
    const BOOL closed = ::CloseHandle(handle); // a failed close still closes the handle
    registry().closed(handle);
    if (error) {
        ::SetLastError(*error);
        return FALSE;
    }
    return closed;
}

} // namespace win32faults

#pragma once

// Fails one chosen Win32 call of the core's Windows file system code, so that every step of a
// save can be made to fail in turn on the real Windows file API. The fault test program
// compiles core/FileSystemWin32.cpp a second time with this header included first: the calls
// below then go through hooks, and the core's code is not changed for it.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#ifdef __cplusplus
#include "tests/support/FaultRegistry.h"

#include <string>
#include <vector>

namespace win32faults {

enum class Call
{
    CreateFile,
    WriteFile,
    ReadFile,
    FlushFileBuffers,
    MoveFileEx,
    CreateHardLink,
    DeleteFile,
    CloseHandle,
};

const char* nameOf(Call call);

// One counted call: its kind and what it acted on (the path, or the path its handle was opened
// with; for MoveFileEx, the new name).
using Record = faultinjection::Record<Call>;

// Starts recording calls; when armed, the `nth` call of `call` (from 1) fails with the system
// error `error`: it does nothing, except that a failed CloseHandle still closes the handle.
void arm(Call call, int nth, DWORD error);
void record();
std::vector<Record> disarm();

HANDLE createFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE model);
BOOL writeFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
BOOL readFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped);
BOOL flushFileBuffers(HANDLE file);
BOOL moveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL createHardLinkA(LPCSTR path, LPCSTR existing, LPSECURITY_ATTRIBUTES security);
BOOL deleteFileA(LPCSTR path);
BOOL closeHandle(HANDLE handle);

} // namespace win32faults

#ifdef VELMORA_WIN32_FAULT_HOOKS
#define CreateFileA win32faults::createFileA
#define WriteFile win32faults::writeFile
#define ReadFile win32faults::readFile
#define FlushFileBuffers win32faults::flushFileBuffers
#define MoveFileExA win32faults::moveFileExA
#define CreateHardLinkA win32faults::createHardLinkA
#define DeleteFileA win32faults::deleteFileA
#define CloseHandle win32faults::closeHandle
#endif
#endif

#pragma once

#include "tests/support/FaultRegistry.h"

#include <vector>

// Fails one chosen system call made while the core writes or reads, so that every step of a
// save can be made to fail in turn. The test executable is linked with --wrap for these calls;
// the core's code is not changed for it. Calls may come from several threads at once.
namespace syscallfaults {

enum class Call
{
    Open,
    Write,
    Fsync,
    Fdatasync,
    Rename,
    Link,
    Unlink,
    Close,
    Read,
    Mkdir,
    Rmdir,
};

const char* nameOf(Call call);

// One counted call: its kind and what it acted on (the path, or the path the descriptor was
// opened with; for rename, the new name).
using Record = faultinjection::Record<Call>;

// As the error number: the process ends at that call instead, with this exit status and without
// running anything more of its own (as if killed just before the call).
inline constexpr int kEndProcess = -99;

// Starts recording calls; when `call` is given, its `nth` occurrence (from 1) fails with
// `errorNumber` and does nothing (or, with kEndProcess, ends the process).
void arm(Call call, int nth, int errorNumber);
void record();
// Stops; returns what was recorded since arm() or record().
std::vector<Record> disarm();

} // namespace syscallfaults

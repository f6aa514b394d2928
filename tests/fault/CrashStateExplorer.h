#pragma once

// Power cuts during a save, explored state by state.
//
// A save is run once with a recorder on the core's file-system layer (fsys::setRecorder), which
// logs its N changing calls. Then, for each k from 0 to N, the save is run again in a child
// process that ends dead (as _exit) just before its k-th changing call, as a kill would end it.
// Before each call it lets through, the child notes what undoing that call takes: for a rename
// over a file or a removal, a hard link of the file that goes into a side folder beside the saved
// folder (so that its device and inode stay the same); for a write, the file's inode and offset;
// for a change of access, the bits and owner it had. The parent then takes back the calls that a
// power cut at that instant may have lost, as the persistence model allows (below), runs the next
// save's recovery on what is left, and checks it: the saved folder holds exactly the old files
// or exactly the new ones (names, bytes, permission bits; files of the saver's own name pattern
// left aside), and after one more save exactly the new files with nothing of the saver's left.
// Every state is made by a fresh run of the save, so every file keeps the inode the save gave it.
// A state that keeps the same metadata operations and as much of each file's data (whole, what
// was synced, half the rest, nothing) as one checked before leaves the same folder (a cut whose
// last operations are all taken back leaves what an earlier cut left): it is counted as a
// repeat and not run again.
//
// Persistence models. Data means a file's bytes; an entry operation is a creation, rename,
// removal of a file, or a folder made or removed; a change of access counts with
// them as metadata.
//
// - Ext4Ordered (ext4 with data=ordered): a file's data are durable once that file was synced
//   (fsys::syncFiles names it, in whichever way it syncs) or the whole file system was
//   (fsys::Op::SyncFileSystem: syncFiles chose one sync of the file system for many files).
//   Metadata are journaled in order, so a power cut keeps a prefix of the metadata operations not
//   yet durable; every one of them is durable after any sync of a file or folder on the file
//   system, since the journal's commit carries them all. Unsynced data of a file whose name
//   survived may be whole, cut short or empty.
// - ExFat (no journal): a folder's entries are durable only once that folder (for a rename
//   between folders, both folders) or the whole file system (Op::SyncFileSystem) was synced.
//   Unsynced entry operations may survive in any subset; data as above. exFAT keeps no permission
//   bits, so a change of access has nothing to lose.
//
// Bounds, for a cut with P metadata operations and F files whose data are not all durable:
// Ext4Ordered keeps each prefix (P + 1 ways); ExFat keeps them all, drops each single one, or
// drops them all (at most P + 2 ways). With each of these, the data of all F files at once are
// whole, cut back to what was synced, cut in the middle of the unsynced part, or empty; with all
// metadata kept, also one file at a time is cut back to what was synced. Ways that leave the same
// lengths, or that differ only in files whose creation was taken back, count once. A cut thus
// has at most 4 * (P + 2) + F states, each new one run of the save in a child and one of recovery;
// the save after recovery runs once for each folder content that recovery left.
//
// Limits: each call is taken whole or not at all (a rename never leaves both names or none); a
// folder removal taken back gives the folder anew, with another inode; data are cut only in files
// found under the saved folder.
//
// The syncs themselves are skipped in the explorer's executable (see NoSync.cpp): what is
// durable is the model's to say, and waiting for the disk would only make the runs slower. Each
// way fsys::syncFiles syncs is recorded as what it makes durable: a sync of the named files
// (a data sync each, or, on ext4 with a journal, the journal's one commit), or, for many files
// on a disk without a journal, a sync of the whole file system. The ext4 model's runs take place
// on ext4 (the first two ways), the exFAT model's on a file system without a journal (the
// first and the last).

#include "core/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace crash {

enum class Model
{
    Ext4Ordered,
    ExFat,
};

const char* nameOf(Model model);
const char* nameOf(fsys::Op op);

// One changing call as the child let it through (one per file for a removal of several).
struct Step
{
    fsys::Op op = fsys::Op::Close;
    std::size_t call = 0;     // which changing call of the save (from 0)
    std::string path;         // created, written, removed, renamed from, linked from, synced
    std::string other;        // renamed or linked to
    std::uint64_t inode = 0;  // the file created, renamed, linked, written or given access
    std::uint64_t victim = 0; // the file a rename replaced or a removal took away
    std::string kept;         // the victim's second name in the side folder
    std::int64_t offset = 0;  // a write's
    std::int64_t size = 0;
    unsigned mode = 0; // before a change of access; of a folder removed
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    std::vector<std::uint64_t> synced; // the files a sync of files names
    bool done = false;                 // the call changed what it names
};

// What a power cut leaves of a run cut short: the metadata steps taken back (indexes into the
// steps, in order) and, for files whose unsynced data are not whole, the length left.
struct CutState
{
    std::vector<std::size_t> undone;
    std::vector<std::pair<std::uint64_t, std::int64_t>> lengths; // inode, length

    bool operator==(const CutState&) const = default;
};

// The states a power cut after `steps` may leave under `model`, within the bounds above.
std::vector<CutState> cutStates(const std::vector<Step>& steps, Model model);

// A save to explore. The folder is made empty before each run.
struct Scenario
{
    std::function<void(const std::string& folder)> prepare; // puts the old files there
    std::function<bool(const std::string& folder)> save;    // through the public entry points
    std::function<void(const std::string& folder)> recover; // what the next save does first
};

struct Report
{
    std::size_t calls = 0;    // changing calls of one whole save
    std::size_t states = 0;   // power-cut states checked
    std::size_t old = 0;      // of them, states recovery took back to the old files
    std::size_t now = 0;      // and states it carried on to the new files
    std::size_t repeated = 0; // states left out: the same as one checked before
    std::vector<std::string> failures;
};

// Explores `scenario` under `model` in `scratch` (made if missing; a folder "work" in it is the
// saved folder, "side" the side folder). Failures describe the cut and what was found. With
// `runRepeats`, each state left out as a repeat is run too, to check that it leaves the same
// files as the state it repeats (the saver's own aside, whose names and records differ from run
// to run) and that recovery takes it the same way.
Report explore(const Scenario& scenario, Model model, const std::string& scratch,
               bool runRepeats = false);

// A folder's entries, sub-folders included: kind, permission bits and bytes (a link's target),
// by name.
std::map<std::string, std::string> contents(const std::string& folder);

} // namespace crash

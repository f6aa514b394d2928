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
// removal or hard link of a file, or a folder made or removed; a change of access counts with
// them as metadata. What is durable is decided from the system calls that wait for the disk, as
// the file-system layer really made them below fsys::syncFiles and fsys::syncFolder (each is told
// to the recorder with the file or folder it is made on: fsys::Op::WaitWritten, SyncData,
// SyncEntries, SyncAll), so that each way syncFiles syncs is explored as it is: a data sync of
// each file; on ext4 with a journal, each file written out and one data sync; on a disk without
// a journal, for 64 files or more, one sync of the whole file system.
//
// - Ext4Ordered (ext4 with a journal, data=ordered): metadata are journaled in order, so a power
//   cut keeps a prefix of the metadata operations not yet committed. The running transaction
//   holds every metadata operation since the last commit, with the files written since (their
//   sizes) and the files whose data were written out since (their blocks). A data sync of a file
//   in the running transaction, or a sync of a folder whose entries are in it, commits it: every
//   metadata operation before it is then durable, and the data of each file written out before
//   it. A data sync of a file not in it, or of a folder whose entries are not, commits nothing and
//   makes only that file's data durable. A sync of the file system commits, and makes every
//   file's data durable. Data not durable of a file whose name survived may be whole, cut short
//   or empty.
// - ExFat (no journal): a file's data are durable once that file was synced; a folder's entries
//   only once that folder (for a rename between folders, both folders) was synced. A sync of the
//   file system makes everything durable, entries and data. Entry operations not durable may
//   survive in any subset; data as above. exFAT keeps no permission bits, so a change of access
//   has nothing to lose.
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
// found under the saved folder. While a recorder listens, the syncs the layer makes side by side
// on threads are made one after the other (FileSystem.h), so only that one order is explored.
//
// The syncs themselves do nothing in the explorer's executable (see NoSync.cpp): what is durable
// is the model's to say, and waiting for the disk would only make the runs slower. The save is
// told it is on the disk its model stands for (showDisk), whatever the disk the runs take place
// on: under Ext4Ordered, ext4 with a journal; under ExFat, exFAT, whose inode numbers the save
// does not trust (its records say so).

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
    bool done = false; // the call changed what it names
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
    // Which cuts are explored: every one, or (for a save too long to explore whole under a
    // sanitizer) every n-th from the first, the one before the save's first sync, and the last.
    std::size_t everyNthCut = 1;
};

struct Report
{
    std::size_t calls = 0;                 // changing calls of one whole save
    std::size_t cuts = 0;                  // cuts explored (calls + 1, unless sampled)
    std::map<fsys::Op, std::size_t> syncs; // the calls that wait for the disk, in one whole save
    std::size_t states = 0;                // power-cut states checked
    std::size_t old = 0;                   // of them, states recovery took back to the old files
    std::size_t now = 0;                   // and states it carried on to the new files
    std::size_t repeated = 0;              // states left out: the same as one checked before
    std::vector<std::string> failures;
};

// Explores `scenario` under `model` in `scratch` (made if missing; a folder "work" in it is the
// saved folder, "side" the side folder). Failures describe the cut and what was found. With
// `runRepeats`, each state left out as a repeat is run too, to check that it leaves the same
// files as the state it repeats (the saver's own aside, whose names and records differ from run
// to run) and that recovery takes it the same way.
Report explore(const Scenario& scenario, Model model, const std::string& scratch,
               bool runRepeats = false);

// What the save is told of the disk it is on, in the explorer's executable (NoSync.cpp): the
// disk as it is; ext4 with a journal (the file system's kind says ext4, and a journal is listed
// for its device); or exFAT (the kind says exFAT: no journal, no inode numbers kept), so that
// the file-system layer takes the ways it takes there whatever disk the runs take place on.
// Set while no save runs; DiskShown sets it for its lifetime.
enum class Disk
{
    AsItIs,
    Ext4WithJournal,
    ExFat,
};
void showDisk(Disk disk);

struct DiskShown
{
    explicit DiskShown(Disk disk) { showDisk(disk); }
    ~DiskShown() { showDisk(Disk::AsItIs); }
    DiskShown(const DiskShown&) = delete;
    DiskShown& operator=(const DiskShown&) = delete;
};

// A folder's entries, sub-folders included: kind, permission bits and bytes (a link's target),
// by name.
std::map<std::string, std::string> contents(const std::string& folder);

} // namespace crash

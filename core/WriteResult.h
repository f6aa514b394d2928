#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The outcome of writing one or more files. On failure `path` names the file that failed
// (or the entry that could not be stored) and `reason` says why, in the system's words. A save
// that the user cancelled is not ok and has `cancelled` set, with no path or reason.
struct WriteResult
{
    bool ok = true;
    std::string path;
    std::string reason;
    bool cancelled = false;
    // A failure past the save's point of no return: the files are new (or become new when the
    // next save into the folder finishes what this one began); `reason` says so.
    bool committed = false;

    static WriteResult success() { return {}; }
    static WriteResult failure(std::string path, std::string reason)
    {
        return {false, std::move(path), std::move(reason), false, false};
    }
    static WriteResult failureAfterCommit(std::string path, std::string reason)
    {
        return {false, std::move(path), std::move(reason), false, true};
    }
    static WriteResult cancellation() { return {false, {}, {}, true, false}; }
    explicit operator bool() const { return ok; }
};

// Where a save is.
enum class SavePhase
{
    Waiting,   // for another save into one of its folders (done and total are 0)
    Writing,   // `done` of `total` steps: files for an album, entries for a playlist (0 of 0
               // while what an interrupted save left in the folder is settled first)
    Finishing, // syncing and putting `done` of `total` files in place
};

// Told how far a save has come, now and then in every phase, on the saving thread. Returning
// false while Waiting or Writing stops the save: every file stays exactly as it was and the
// result is a cancellation. The last Writing report comes once every file is on the disk, just
// before the first is put in place. In Finishing the save is past its point of no return: the
// answer is not heard, and the save goes on to its end.
using SaveProgress = std::function<bool(SavePhase phase, std::size_t done, std::size_t total)>;

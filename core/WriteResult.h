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

    static WriteResult success() { return {}; }
    static WriteResult failure(std::string path, std::string reason)
    {
        return {false, std::move(path), std::move(reason), false};
    }
    static WriteResult cancellation() { return {false, {}, {}, true}; }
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

// Told how far a save has come, now and then in every phase. Returning false stops the save:
// every file stays exactly as it was (files already put in place are put back) and the result
// is a cancellation. Called on the saving thread, at least once before anything is replaced.
using SaveProgress = std::function<bool(SavePhase phase, std::size_t done, std::size_t total)>;

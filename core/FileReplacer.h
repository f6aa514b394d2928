#pragma once

#include "core/FileSystem.h"
#include "core/WriteResult.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Replaces one or more files together so that nothing can break them: not a failed call, not a
// kill, not a power cut, not a second save of the same files.
//
// - Each new file is written to a temporary file in its target's folder, with a name drawn from
//   the system's random source and created exclusively, readable by the owner only until it has
//   the target's permission bits (and, as root, its owner and group), before any byte is written.
// - The first target's folder is locked (an advisory lock on the folder itself) from the first
//   begin() to the end, so that saves into one folder follow one another. With the lock held,
//   the leftovers of any earlier interrupted save there are first completed or undone, and
//   removed (RecoverFolder).
// - Files announced beforehand that do not exist yet are written in place instead (announce()).
// - commit() keeps a second name of each old target (a hard link, or a copy where the file system
//   has no links), writes a small intent record naming every rename with each new file's size
//   and hash, syncs the new files and the record (one by one, or where nothing else waits to be
//   written, the whole file system in one batch) and the folder, gives each file written in
//   place its access, renames each temporary over its target, syncs the folder, then removes the
//   second names and the records. A single file needs neither second name nor record: its one
//   rename is atomic.
// - Any failure or cancel() removes every temporary, puts back the targets already replaced, and
//   leaves the old files exactly as they were.
//
// An interrupted save leaves files named ".velmora-" plus 20 letters and digits (the last four a
// check of the rest) and ".tmp", ".old", ".save" or ".new", and files written in place that are
// still readable by their owner only (see announce()), in the target's folder, until the next
// save into that folder.
// A check of a file's content, for the intent record: eight bytes at a time, and the same
// whatever pieces the content comes in.
class ContentCheck
{
public:
    void add(std::string_view bytes);
    std::uint64_t value() const;

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
    std::uint64_t m_length = 0;
    char m_tail[8] = {};
    std::size_t m_tailSize = 0;
};

class FileReplacer
{
public:
    enum class Links
    {
        // A target that is a symbolic link is written through to the file it names. Links are
        // followed as the kernel's protected-symlinks rule allows: in a sticky folder writable
        // by everyone, a link owned by someone other than this user and the folder's owner is
        // refused.
        WriteThrough,
        // A target that is a link, or any other non-regular file, is itself replaced.
        Replace,
    };

    explicit FileReplacer(Links links);
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // Starts the next file. Only one file is open at a time. Each call returns false once
    // anything has failed; error() then tells what. The first form treats links as the
    // constructor says; the second chooses for this one file. An existing regular file's
    // permission bits are kept either way.
    bool begin(const std::string& target);
    bool begin(const std::string& target, Links links);
    // Names, before the first begin(), files this save is going to write (each still through
    // begin(), in any order). Those in the first one's folder that do not exist yet are then
    // written in place, under their own names, with no temporary to rename: a record of their
    // names reaches the disk first, and until commit() they are readable by their owner only
    // (0400), which marks them as unfinished. A file system that keeps no permission bits gets
    // temporaries as usual. Returns false once anything has failed.
    bool announce(const std::vector<std::string>& targets);
    bool write(std::string_view bytes);
    bool end();
    // Abandons the save: commit() then removes every temporary and returns a cancellation.
    void cancel();
    WriteResult commit();

    const WriteResult& error() const { return m_error; }

private:
    struct Staged
    {
        std::string shown; // the path as the caller gave it, for messages
        std::string target;
        std::string temporary;
        std::string backup;
        std::int64_t size = 0;
        std::uint64_t hash = 0; // of the content, for the intent record
        bool inPlace = false;   // written under its own name (temporary == target)
        unsigned mode = 0;      // the access an in-place file gets at commit
        bool replaced = false;  // in place: given its access
    };

    bool fail(const std::string& path, const fsys::Error& error);
    // Takes the lock on `folder` (if not held yet) and settles it; `present` and `listed` as
    // for the settling.
    bool lockFolder(const std::string& folder, const std::string& shown,
                    std::unordered_set<std::string>* present = nullptr, bool* listed = nullptr);
    bool writeNewRecord(const std::vector<std::string>& fresh, const std::string& shown);
    bool beginInPlace(Staged& staged);
    // The steps of begin(): find the file to replace (taking the folder's lock with the first),
    // then create its temporary, open as m_file.
    bool findTarget(Staged& staged, Links links, fsys::Info& info);
    bool createTemporary(Staged& staged, unsigned mode);
    bool newName(std::string_view suffix, std::string& name, fsys::Error& error);
    bool writeOut(const char* data, std::size_t size);
    bool flushBuffer();
    bool makeBackups();
    bool writeIntent();
    // The steps of commit(): sync the new files (and their record), put them in place, then
    // remove what only served the save. A failed step rolls the save back.
    bool syncStaged();
    bool replaceTargets();
    void finish();
    std::vector<std::string> targetFolders() const;
    // Puts back every target already replaced, then discards the rest.
    void rollBack();
    void discard();

    Links m_links;
    fsys::FolderLock m_lock;
    std::string m_folder; // the locked folder
    std::vector<Staged> m_staged;
    std::string m_buffer;
    fsys::File m_file;
    std::int64_t m_written = 0;              // bytes written to the open file
    ContentCheck m_check;                    // of what was written to it
    std::unordered_set<std::string> m_fresh; // announced files still to be begun in place
    std::string m_newRecord;                 // the record of in-place names, once written
    std::string m_intent;                    // the intent record's path, once written
    fsys::File m_intentFile;
    int m_defaultMode = -1; // a new file's permission bits, once needed
    std::string m_random;   // random bytes for names, and how many are used
    std::size_t m_randomUsed = 0;
    bool m_committed = false;
    bool m_cancelled = false;
    WriteResult m_error;
};

// Completes or undoes a save into `folder` that was interrupted (by a kill or a power cut), and
// removes every file such a save left there. Only files with this program's name pattern are
// touched; an intent record is acted on only if its content checks. Takes the folder's lock.
void RecoverFolder(const std::string& folder);

// The reason text for a system error number.
std::string systemReason(int errorNumber);

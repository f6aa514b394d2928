#pragma once

#include "core/FileSystem.h"
#include "core/SaveRecord.h"
#include "core/WriteResult.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One save of one or more files: all of them replaced, or none.
//
// THE SCHEME
// ==========
// A save writes into one or more folders (an album's folder; also the folder an index page that
// is a symbolic link leads to). Each such folder F gets a part of the save.
//
// Steps, in order:
//  1. Lock every folder, in one order (by device, then inode), so that two saves never wait for
//     each other. A lock that is held is tried again every 20 ms; between tries the caller is
//     asked whether to go on (SavePhase::Waiting), and a "no" ends the save with nothing done.
//  2. Recover each folder (SaveRecovery.h): settle what an interrupted save left there.
//  3. Make the staging folder S = F/.velmora-<16 random letters>.stage (mode 0700) and look it
//     up: a real folder, owned by this user; its device and inode are kept.
//  4. Write each new file into S, under a name of its own, created exclusively with its final
//     access (an existing target's bits and, as root, owner and group). Each new file's
//     device, inode, size and content check are noted, and the old target's device and inode.
//  5. Several files only (one file goes straight to step 6, without a record): each existing
//     target gets a second name in S (a hard link; a copy where the file system has none),
//     so that the old file outlives the renames; then the file S/record lists
//     for each new file its name in S, its target's name in F, its identity, size and check,
//     and whether an old file was there and which. With more than one folder, every part but
//     the first gets a "prepared" record naming the first part; the new files and the
//     prepared records are synced, with S and F; then the first part gets the "commit" record
//     naming every other part's staging folder.
//  6. Sync the new files (those not synced in 5) and the commit record, then S and F. THE
//     COMMIT POINT is the commit record being durable.
//  7. Rename each new file over its target, in batches with a turn for the caller between
//     (SavePhase::Finishing); sync every F.
//  8. Remove every other part's S with all in it, then the first part's S (the record first).
//
// Invariants:
//  - Before the commit point nothing outside the staging folders has changed.
//  - Every name in a record is a plain name in its own folder (no '/', no ".."); only the
//    other parts' folders are paths, and they are only looked at, never acted on, unless that
//    folder's own staging folder passes every check below.
//  - A staging folder is acted on only when it is provably this user's: a real folder (not a
//    link) in the folder being saved, owned by this user (only the user or root can make
//    one), whose content nobody else may have changed: nobody else may write it (mode 0700),
//    or whoever may (on a disk without permission bits, such as the FAT family, every file
//    shows as the mount's user's with the mount's bits) may also replace every file in the
//    folder being saved, which has no sticky bit. Its record must be a regular file of the
//    user's under the same rule. On Windows, where access control lists decide who writes
//    where, a real folder is taken as the user's.
//  - A file outside a staging folder is replaced only by a recorded new file whose device and
//    inode are still the recorded ones, and only when the target is missing or still the old
//    file recorded: a file the user made or changed since is never replaced or removed. On a
//    disk without permission bits (the FAT family) inode numbers do not last, and the record
//    says so: the new file is known by its name in S, and a target is replaced only if the
//    record says it had an old file (a file made at a name that had none is still kept).
//  - A failure or a stop before step 7 removes the staging folders whole. A failure or a stop
//    during step 7 moves each renamed file back into S and the old file back into place
//    (their second names), then removes the staging folders; if a move back fails, the
//    record stays, and the next save into F carries the save out instead (all new, never
//    mixed).
//
// What a crash (kill or power cut) after each step leaves, and what the next save into F does:
//  | after step | on disk                                   | recovery                            |
//  |------------|-------------------------------------------|-------------------------------------|
//  | 1, 2       | nothing of this save                      | nothing                             |
//  | 3, 4       | S without a record                        | removes S whole                     |
//  | 5, 6       | S with a record cut short, or not synced  | removes S whole                     |
//  |            | (a file it names missing or not checking) |                                     |
//  | 6 done, 7  | S with a complete record, some renamed    | renames the rest, then removes S    |
//  | 8          | S (or part of it), complete or no record  | renames nothing left, removes S     |
// Recovery table (record state x what is on disk -> what recovery does):
//  | record                         | on disk                                  | action       |
//  |--------------------------------|------------------------------------------|--------------|
//  | S not provably ours            | anything                                 | left alone   |
//  | none, or cut short             | anything in S                            | remove S     |
//  | commit, a new file fails check | never durable, so no rename began        | remove S     |
//  | commit, complete               | new file in S with its recorded identity | rename it if |
//  |                                |   and target missing or the old file     |  so; skip it |
//  |                                |   otherwise (user's file, or renamed)    |  otherwise   |
//  |                                | then each other part (its lock held or   | same, then   |
//  |                                |   free now; else the commit record stays)|  remove S    |
//  | prepared, commit part's S gone | no commit happened (the commit record is | remove S     |
//  |                                |   removed only after every other part)   |              |
//  | prepared, commit record whole  | as for commit, for this part             | rename, rm S |
//  |   and naming this S            |                                          |              |
//  | prepared, commit record        | no commit happened (no save of it runs:  | remove S     |
//  |   missing or cut short         |   it would hold this folder's lock)      |              |
//  | prepared, commit part's S not  | cannot tell                              | left alone   |
//  |   provably ours                |                                          |              |
//
// Persistence model assumed (ext4 with a journal and data=ordered; any other disk, ext4 made
// without a journal among them, as exFAT and vfat; NTFS on Windows):
//  - A file's data are durable once the file is synced (fsync/fdatasync, FlushFileBuffers);
//    before that a power cut may leave it missing, short, or zero-length.
//  - A name (a creation, a rename, a removal) is durable once its folder is synced; before
//    that a power cut may undo it. On ext4 with a journal, the journal commits metadata
//    operations in the order they were made, and a data sync of one file commits every
//    earlier one: syncFiles then reports `namesToo` and the folder syncs are skipped. Without
//    a journal, many files (64 or more) are made durable by one sync of the whole file system,
//    names included, also reported as `namesToo`. On Windows each rename is written through.
//  - A rename is atomic: the target names the old file or the new one, never neither.
//  - Under these rules the record is never durable before the files it names (5 and 6 sync
//    them first, or together with the record and the record checks them), and no rename
//    begins before the commit record is durable.
//
// Costs: one staging folder and one record per folder; one data sync round for a save into
// one folder (two with a second folder); the renames; one folder sync; the removal of S.

enum class SaveLinks
{
    // A target that is a symbolic link is written through to the file it names. Links are
    // followed as the kernel's protected-symlinks rule allows: in a sticky folder writable by
    // everyone, a link owned by someone other than this user and the folder's owner is refused.
    WriteThrough,
    // A target that is a link, or any other non-regular file, is itself replaced.
    Replace,
};

struct SaveTarget
{
    std::string path;
    SaveLinks links = SaveLinks::Replace;
};

class SaveTransaction
{
public:
    // `progress` is asked while the save waits for a folder's lock, while open() settles what
    // an interrupted save left (SavePhase::Writing, 0 of 0) and during its last phase (with
    // SavePhase::Waiting, Writing and Finishing); false stops the save.
    explicit SaveTransaction(SaveProgress progress = {});
    // A save that was neither committed nor abandoned is rolled back.
    ~SaveTransaction();
    SaveTransaction(const SaveTransaction&) = delete;
    SaveTransaction& operator=(const SaveTransaction&) = delete;

    // Steps 1-3 for every folder the targets lie in (links resolved as each target says).
    // Every file the save writes must lie in one of them. False once anything has failed.
    bool open(const std::vector<SaveTarget>& targets);
    // Starts the next file (step 4); one is open at a time.
    bool begin(const std::string& target, SaveLinks links);
    bool write(std::string_view bytes);
    bool end();
    // Steps 5-8. True when every file is in place.
    bool commit();
    // Gives the save up: every file stays as it was.
    void abandon();
    // Success after commit(); otherwise what failed, or a cancellation.
    const WriteResult& result() const { return m_result; }

private:
    struct Part;
    struct Staged;

    bool fail(const std::string& shown, const fsys::Error& error);
    bool lockAll();
    Part* partFor(const std::string& folder, const std::string& shown);
    bool makeStage(Part& part);
    bool keepOld(Part& part, Staged& staged, const fsys::Info& old);
    bool writeOut(const char* data, std::size_t size);
    bool flushBuffer();
    bool writeRecord(Part& part, const SaveRecord& record, fsys::File& file);
    bool syncAll();
    bool renameAll();
    bool keepOldFiles();
    // Notes how far the last phase is; false once the caller asked to stop.
    bool turn(std::size_t done);
    // Runs `steps` beside the calling thread, which asks the caller every 20 ms meanwhile
    // (how far the last phase is, or in another `phase` 0 of 0).
    void withTurns(const std::function<void()>& steps, SavePhase phase = SavePhase::Finishing);
    void rollBack();
    void finish();

    SaveProgress m_progress;
    std::vector<std::unique_ptr<Part>> m_parts;
    std::string m_buffer;
    fsys::File m_file;
    Staged* m_current = nullptr;
    ContentCheck m_check;
    std::size_t m_files = 0;
    int m_defaultMode = -1;
    bool m_idsKept = true;
    bool m_opened = false;
    std::atomic<bool> m_stopAsked{false};
    bool m_keepStages = false; // the renames could not be made durable: the records stay
    std::atomic<std::size_t> m_done{0};
    bool m_finished = false; // committed, or rolled back
    WriteResult m_result;
};

#pragma once

#include "core/FileSystem.h"
#include "core/SaveRecord.h"
#include "core/WriteResult.h"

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
// is a symbolic link leads to). Each such folder F gets a part of the save. F is opened once, by
// the path the save was given; every later step in F goes through that handle, never through
// F's name again.
//
// Steps, in order:
//  1. Lock every folder (fsys::FolderLock: only F's writers can take it), in one order (by
//     device, then inode), so that two saves never wait for each other. A lock that is held is
//     tried again every 20 ms; between tries the caller is asked whether to go on
//     (SavePhase::Waiting), and a "no" ends the save with nothing done.
//  2. Recover each folder (SaveRecovery.h): settle what an interrupted save left there.
//  3. Make the staging folder S = F/.velmora-<16 random letters>.stage (mode 0700), open it
//     (never through a link) and check it on its handle (as recovery does): a real folder
//     on F's device, provably this user's. Its device and inode are kept; every later step in S
//     goes through that handle, so that a name swapped for a link meanwhile leads nowhere.
//  4. Write each new file into S, under a name of its own, created exclusively with its final
//     access (an existing target's bits and, as root, owner and group). Each new file's
//     device, inode, size and content check are noted, and the old target's device and inode.
//  5. Several files only (one file goes straight to step 6, without a record): the file
//     S/record lists for each new file its name in S, its target's name in F, its identity,
//     size and check, and whether an old file was there and which. With more than one folder,
//     every part but the first gets a "prepared" record naming the first part; the new files
//     and the prepared records are synced, with S and F; then the first part gets the "commit"
//     record naming every other part's staging folder.
//  6. Sync the new files (those not synced in 5) and the commit record, then S and F. Check that
//     no target became a folder and that every old file is still the one noted in 4. The
//     caller may stop the save here for the last time.
//  7. The caller is told SavePhase::Finishing from here on, and a "no" is no longer heard.
//     Rename each new file over its target. THE COMMIT POINT is the first rename that succeeds:
//     from there the save only goes forward. Sync S and F.
//  8. Remove every other part's S with all in it, then the first part's S (the record first).
//
// Invariants:
//  - Before the commit point nothing outside the staging folders has changed, and a failure or
//    a stop (or a failure of the first rename) removes the staging folders whole (the commit
//    record first): every file stays as it was.
//  - After it the save is carried out, never taken back. A rename that fails leaves the record,
//    and the next save into F renames the rest (all new, never mixed for good). A failed sync
//    or removal in steps 7 and 8 is reported as such, with the files in place: the records stay
//    until the names are known durable, and the next save into F removes them.
//  - Every name in a record is a plain name in its own folder (no '/', no ".."); only the
//    other parts' folders are paths, and they are only looked at, never acted on, unless that
//    folder's own staging folder passes every check below.
//  - A staging folder is acted on only when it is provably this user's (savestage::provablyOurs,
//    checked on the open folder): a real folder (not a link) in the folder being saved, owned
//    by this user (only the user or root can make one), whose content nobody else may have
//    changed: nobody else may write it (no write bits for group and others), or whoever may
//    (on a disk without permission bits, such as the FAT family, every file shows as the
//    mount's user's with the mount's bits) may also replace every file in the folder being
//    saved, which has no sticky bit. Its record must be a regular file of the user's under the
//    same rule, checked on the handle it is read through. On Windows, where access control
//    lists decide who writes where, a real folder (no reparse point) is taken as the user's;
//    it is held open so that nobody can rename it.
//  - A staging folder is emptied through its handle, one file at a time: nothing is followed,
//    nothing recurses; its name is removed last, and only while it still names that folder
//    (moved away by someone, before or during that removal, the emptied folder is left where
//    they put it and the save counts as done).
//  - A file outside a staging folder is replaced only by a recorded new file whose device and
//    inode are still the recorded ones, and only when the target is missing or still the old
//    file recorded: a file the user made or changed since is never replaced or removed.
//  - Inode numbers are trusted only where the file system keeps them (fsys::keepsInodeNumbers,
//    told by the kind of file system, never by a mode); elsewhere (the FAT family) the record
//    says so: the new file is known by its name in S and its content check, and a target is
//    replaced only if the record says it had an old file (a file made at a name that had none
//    is still kept).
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
//  | prepared, commit record whole, | as for commit, for this part             | rename, rm S |
//  |   naming this S, its files     |                                          |              |
//  |   checking                     |                                          |              |
//  | prepared, commit record whole  | never durable, so no rename began        | remove S     |
//  |   but a file it names fails    |                                          |              |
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
//    earlier one: fsys::syncFiles then reports `namesToo` and the folder syncs are skipped.
//    Without a journal, many files (64 or more) are made durable by one sync of the whole file
//    system, names included, also reported as `namesToo`. On Windows each rename is written
//    through.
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
    // `progress` is asked while the save waits for a folder's lock (SavePhase::Waiting), once
    // open() has settled what an interrupted save left (SavePhase::Writing, 0 of 0), and while
    // commit() puts the files in place (SavePhase::Finishing, done of all files). A false
    // answer stops the save, except in SavePhase::Finishing: the save is then at or past its
    // commit point and goes on to its end.
    explicit SaveTransaction(SaveProgress progress = {});
    // A save that was neither committed nor abandoned is given up.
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
    // Steps 5 and 6: after it, the caller's last chance to stop the save (by abandon()).
    // False once anything has failed; the save is then given up.
    bool prepare();
    // Steps 5-8 (5 and 6 unless prepared). True when every file is in place and known to be on
    // the disk.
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
    bool writeOut(const char* data, std::size_t size);
    bool flushBuffer();
    bool writeRecord(Part& part, const SaveRecord& record);
    bool syncAll();
    bool targetsUnchanged();
    bool renameAll();
    void finish();
    void giveUp();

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
    bool m_prepared = false;
    bool m_committed = false; // a rename succeeded: only forward from here
    bool m_finished = false;  // carried out, or given up
    WriteResult m_result;
};

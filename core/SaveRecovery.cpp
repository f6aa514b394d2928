#include "core/SaveRecovery.h"

#include "core/SaveStage.h"

#include <vector>

using namespace savestage;

namespace {

using LockHeld = std::function<bool(const FileId&)>;

// A staging folder found in a folder, held open, and the record in it if it has a whole one.
struct Stage
{
    const fsys::Folder* folder = nullptr; // the folder it lies in
    fsys::Info folderInfo;
    std::string name;
    fsys::Folder handle;
    FileId id;
    bool ours = false;
    bool whole = false; // a record that decodes
    SaveRecord record;
};

// Opens the staging folder `name` in `folder` and reads its record, if it is provably ours:
// every check is made on what was opened, and every later step goes through that.
Stage lookAt(const fsys::Folder& folder, const std::string& name)
{
    Stage stage;
    stage.folder = &folder;
    stage.name = name;
    fsys::Info info;
    if (!isStageName(name) || fsys::lookUpOpen(folder.file(), stage.folderInfo) ||
        !openStage(folder, stage.folderInfo, name, stage.handle, info))
        return stage;
    stage.id = idOf(info);
    std::string bytes;
    const RecordFound found = readRecord(stage.handle, stage.folderInfo, bytes);
    if (found == RecordFound::Foreign)
        return stage;
    stage.ours = true;
    stage.whole = found == RecordFound::Read && DecodeSaveRecord(bytes, stage.record);
    return stage;
}

// Whether every new file of the record is still in the staging folder holding what the record
// says, or already renamed: its target is that very file. If one is neither, the record reached
// the disk before it (a power cut can keep a record and lose a name its folder had not synced
// yet), and no rename had begun.
bool durable(const Stage& stage)
{
    for (const SaveRecord::Entry& entry : stage.record.entries) {
        fsys::Info info;
        if (fsys::lookUpAt(stage.handle, entry.staged, info))
            return false;
        if (info.kind == fsys::Kind::Missing) {
            // Renamed, if its target is that file (where ids are not kept: holds its content).
            if (fsys::lookUpAt(*stage.folder, entry.target, info) ||
                info.kind != fsys::Kind::Regular ||
                (stage.record.idsKept
                     ? idOf(info) != entry.stagedId
                     : !contentChecks(*stage.folder, entry.target, entry.size, entry.check)))
                return false;
            continue;
        }
        if (info.kind != fsys::Kind::Regular ||
            (stage.record.idsKept && idOf(info) != entry.stagedId) ||
            !contentChecks(stage.handle, entry.staged, entry.size, entry.check))
            return false;
    }
    return true;
}

// Renames each new file still in the staging folder over its target, where the target is
// missing or still the old file; then syncs both folders.
void rollForward(const Stage& stage)
{
    for (const SaveRecord::Entry& entry : stage.record.entries) {
        fsys::Info now;
        fsys::Info there;
        // Where ids are not kept, the staged file is known by its content, the old target by
        // its being there.
        const bool ids = stage.record.idsKept;
        if (fsys::lookUpAt(stage.handle, entry.staged, now) || now.kind != fsys::Kind::Regular ||
            (ids ? idOf(now) != entry.stagedId
                 : !contentChecks(stage.handle, entry.staged, entry.size, entry.check)) ||
            fsys::lookUpAt(*stage.folder, entry.target, there))
            continue;
        const bool free = there.kind == fsys::Kind::Missing ||
                          (entry.hadOld && there.kind != fsys::Kind::Directory &&
                           (!ids || idOf(there) == entry.oldId));
        if (free)
            fsys::replaceAt(stage.handle, entry.staged, *stage.folder, entry.target);
    }
    // Both folders of the renames, before the staging folder and its record go.
    fsys::syncFolder(stage.handle);
    fsys::syncFolder(*stage.folder);
}

bool removeWhole(Stage& stage)
{
    return !removeStage(*stage.folder, stage.name, stage.handle);
}

// Carries out another folder's part of a committed save, if its lock is held or free now.
// True when nothing of it is left.
bool settlePart(const SaveRecord::Part& part, const Stage& commit, const LockHeld& lockHeld)
{
    fsys::Folder folder;
    fsys::Info info;
    if (fsys::openFolder(part.folder, folder) || fsys::lookUpOpen(folder.file(), info) ||
        info.kind != fsys::Kind::Directory)
        return false;
    fsys::FolderLock lock;
    bool taken = false;
    if (!lockHeld(idOf(info)) && (lock.tryLock(folder, taken) || !taken))
        return false;
    fsys::Info there;
    if (!fsys::lookUpAt(folder, part.stage, there) && there.kind == fsys::Kind::Missing)
        return true; // done already
    Stage stage = lookAt(folder, part.stage);
    if (!stage.ours || stage.id != part.id)
        return false;
    if (stage.whole && stage.record.role == SaveRecord::Role::Prepared &&
        stage.record.parts.front().stage == commit.name && durable(stage))
        rollForward(stage);
    return removeWhole(stage);
}

void settleCommit(Stage& stage, const LockHeld& lockHeld)
{
    if (!durable(stage)) {
        removeWhole(stage);
        return;
    }
    rollForward(stage);
    bool all = true;
    for (const SaveRecord::Part& part : stage.record.parts)
        all = settlePart(part, stage, lockHeld) && all;
    // The commit record goes only when every other part is done: they are carried out by it.
    if (all)
        removeWhole(stage);
}

// A prepared part: carried out only if the commit record is whole and names it.
void settlePrepared(Stage& stage)
{
    const SaveRecord::Part& commitPart = stage.record.parts.front();
    fsys::Folder commitFolder;
    fsys::Info there;
    if (fsys::openFolder(commitPart.folder, commitFolder) ||
        fsys::lookUpAt(commitFolder, commitPart.stage, there))
        return;
    if (there.kind != fsys::Kind::Missing) {
        const Stage commit = lookAt(commitFolder, commitPart.stage);
        if (!commit.ours || commit.id != commitPart.id)
            return; // cannot tell
        bool named = false;
        if (commit.whole && commit.record.role == SaveRecord::Role::Commit) {
            for (const SaveRecord::Part& part : commit.record.parts)
                named = named || (part.stage == stage.name && part.id == stage.id);
        }
        // The save committed only if its commit record is whole and every file it names is
        // on the disk as recorded: a record can reach the disk before its files.
        if (named && durable(commit) && durable(stage))
            rollForward(stage);
    }
    removeWhole(stage);
}

} // namespace

bool RecoverLockedFolder(const fsys::Folder& folder, const LockHeld& lockHeld)
{
    std::vector<std::string> names;
    if (fsys::listFolder(folder, names))
        return false;
    bool found = false;
    for (const std::string& name : names) {
        if (!isStageName(name))
            continue;
        Stage stage = lookAt(folder, name);
        if (!stage.ours)
            continue;
        found = true;
        if (!stage.whole)
            removeWhole(stage);
        else if (stage.record.role == SaveRecord::Role::Commit)
            settleCommit(stage, lockHeld);
        else
            settlePrepared(stage);
    }
    return found;
}

bool RecoverFolder(const std::string& path)
{
    fsys::Folder folder;
    fsys::Info self;
    if (fsys::openFolder(path, folder) || fsys::lookUpOpen(folder.file(), self))
        return false;
    fsys::FolderLock lock;
    bool taken = false;
    if (lock.tryLock(folder, taken) || !taken)
        return false;
    const FileId id = idOf(self);
    RecoverLockedFolder(folder, [&](const FileId& other) { return other == id; });
    return true;
}

#include "core/SaveRecovery.h"

#include "core/FileSystem.h"
#include "core/SaveStage.h"

#include <vector>

using namespace savestage;

namespace {

using Holds = std::function<bool(const FileId&)>;

// A staging folder found in a folder: its path, and the record in it if it has a whole one.
struct Stage
{
    std::string folder;
    std::string path;
    FileId id;
    bool ours = false;
    bool hasRecord = false; // a record file, whole or not
    bool whole = false;     // ... which decodes
    SaveRecord record;
};

// Looks `name` in `folder` up and reads its record, if it is provably ours.
Stage lookAt(const std::string& folder, const std::string& name)
{
    Stage stage;
    stage.folder = folder;
    stage.path = inFolder(folder, name);
    fsys::Info info;
    fsys::Info holder;
    if (!isStageName(name) || fsys::lookUp(stage.path, info) ||
        fsys::lookUpFollowing(folder, holder) || !provablyOurs(info, holder))
        return stage;
    stage.id = idOf(info);
    const std::string recordPath = inFolder(stage.path, kRecordName);
    fsys::Info record;
    if (fsys::lookUp(recordPath, record))
        return stage;
    stage.hasRecord = record.kind != fsys::Kind::Missing;
    if (stage.hasRecord && !recordIsOurs(record, holder))
        return stage; // not ours to act on
    stage.ours = true;
    std::string bytes;
    stage.whole =
        stage.hasRecord && readRecord(recordPath, bytes) && DecodeSaveRecord(bytes, stage.record);
    return stage;
}

// Whether every new file of the record is still in the staging folder holding what the record
// says, or already renamed: its target is that very file. If one is neither, the record reached
// the disk before it (a power cut can keep a record and lose a name its folder had not synced
// yet), and no rename had begun.
bool durable(const Stage& stage)
{
    for (const SaveRecord::Entry& entry : stage.record.entries) {
        const std::string staged = inFolder(stage.path, entry.staged);
        fsys::Info info;
        if (fsys::lookUp(staged, info))
            return false;
        if (info.kind == fsys::Kind::Missing) {
            // Renamed, if its target is that file (where ids are not kept: holds its content).
            const std::string target = inFolder(stage.folder, entry.target);
            if (fsys::lookUp(target, info) || info.kind != fsys::Kind::Regular ||
                (stage.record.idsKept ? idOf(info) != entry.stagedId
                                      : !holds(target, entry.size, entry.check)))
                return false;
            continue;
        }
        if (info.kind != fsys::Kind::Regular ||
            (stage.record.idsKept && idOf(info) != entry.stagedId) ||
            !holds(staged, entry.size, entry.check))
            return false;
    }
    return true;
}

// Renames each new file still in the staging folder over its target, where the target is
// missing or still the old file; then syncs the folder.
void rollForward(const Stage& stage)
{
    for (const SaveRecord::Entry& entry : stage.record.entries) {
        const std::string staged = inFolder(stage.path, entry.staged);
        const std::string target = inFolder(stage.folder, entry.target);
        fsys::Info now;
        fsys::Info there;
        // Where ids are not kept, the staged file is known by its content, the old target by
        // its being there.
        const bool ids = stage.record.idsKept;
        if (fsys::lookUp(staged, now) || now.kind != fsys::Kind::Regular ||
            (ids ? idOf(now) != entry.stagedId : !holds(staged, entry.size, entry.check)) ||
            fsys::lookUp(target, there))
            continue;
        const bool free = there.kind == fsys::Kind::Missing ||
                          (entry.hadOld && there.kind != fsys::Kind::Directory &&
                           (!ids || idOf(there) == entry.oldId));
        if (free)
            fsys::replace(staged, target);
    }
    // Both folders of the renames, before the staging folder and its record go.
    fsys::syncFolder(stage.path);
    fsys::syncFolder(stage.folder);
}

// Carries out another folder's part of a committed save, if its lock is held or free now.
// True when nothing of it is left.
bool settlePart(const SaveRecord::Part& part, const Stage& commit, const Holds& holds)
{
    fsys::Info folder;
    if (fsys::lookUpFollowing(part.folder, folder) || folder.kind != fsys::Kind::Directory)
        return false;
    fsys::FolderLock lock;
    bool taken = false;
    if (!holds(idOf(folder)) && (lock.tryLock(part.folder, taken) || !taken))
        return false;
    const Stage stage = lookAt(part.folder, part.stage);
    fsys::Info info;
    if (!fsys::lookUp(stage.path, info) && info.kind == fsys::Kind::Missing)
        return true; // done already
    if (!stage.ours || stage.id != part.id)
        return false;
    if (stage.whole && stage.record.role == SaveRecord::Role::Prepared &&
        stage.record.parts.front().stage == baseName(commit.path) && durable(stage))
        rollForward(stage);
    return removeStage(stage.path);
}

void settleCommit(const Stage& stage, const Holds& holds)
{
    if (!durable(stage)) {
        removeStage(stage.path);
        return;
    }
    rollForward(stage);
    bool all = true;
    for (const SaveRecord::Part& part : stage.record.parts)
        all = settlePart(part, stage, holds) && all;
    // The commit record goes only when every other part is done: they are carried out by it.
    if (all)
        removeStage(stage.path);
}

// A prepared part: carried out only if the commit record is whole and names it.
void settlePrepared(const Stage& stage)
{
    const SaveRecord::Part& commitPart = stage.record.parts.front();
    const std::string commitPath = inFolder(commitPart.folder, commitPart.stage);
    fsys::Info info;
    if (fsys::lookUp(commitPath, info))
        return;
    if (info.kind != fsys::Kind::Missing) {
        const Stage commit = lookAt(commitPart.folder, commitPart.stage);
        if (!commit.ours || commit.id != commitPart.id)
            return; // cannot tell
        bool named = false;
        if (commit.whole && commit.record.role == SaveRecord::Role::Commit) {
            for (const SaveRecord::Part& part : commit.record.parts)
                named = named || (part.stage == baseName(stage.path) && part.id == stage.id);
        }
        if (named && durable(stage))
            rollForward(stage);
    }
    removeStage(stage.path);
}

} // namespace

void RecoverLockedFolder(const std::string& folder, const Holds& holds)
{
    std::vector<std::string> names;
    if (fsys::listFolder(folder, names))
        return;
    for (const std::string& name : names) {
        if (!isStageName(name))
            continue;
        const Stage stage = lookAt(folder, name);
        if (!stage.ours)
            continue;
        if (!stage.whole)
            removeStage(stage.path);
        else if (stage.record.role == SaveRecord::Role::Commit)
            settleCommit(stage, holds);
        else
            settlePrepared(stage);
    }
}

bool RecoverFolder(const std::string& folder)
{
    fsys::FolderLock lock;
    bool taken = false;
    if (lock.tryLock(folder, taken) || !taken)
        return false;
    fsys::Info self;
    fsys::lookUpFollowing(folder, self);
    const FileId id = idOf(self);
    RecoverLockedFolder(folder, [&](const FileId& other) { return other == id; });
    return true;
}

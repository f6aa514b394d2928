#include "core/SaveTransaction.h"

#include "core/SaveRecovery.h"
#include "core/SaveStage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

using namespace savestage;

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr int kMaxLinkHops = 40;
// How long the caller waits at most for its next turn while a lock is held or the disk works.
constexpr std::chrono::milliseconds kTurn{20};
// Renames and removals between two turns: far less than a turn's time.
constexpr std::size_t kBatch = 256;

// Follows symbolic links from `path` to the file they finally name (which need not exist), as
// the kernel's protected-symlinks rule allows.
fsys::Error resolveLinks(std::string& path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        fsys::Info link;
        if (fsys::Error error = fsys::lookUp(path, link))
            return error;
        if (link.kind != fsys::Kind::Link)
            return {};
        const std::string folder = parentOf(path);
        fsys::Info holder;
        if (fsys::Error error = fsys::lookUpFollowing(folder, holder))
            return error;
        const bool shared = (holder.mode & 01000) != 0 && (holder.mode & 0002) != 0;
        if (shared && link.owner != fsys::currentUser() && link.owner != holder.owner) {
            return {EACCES, "だれでも書きこめるフォルダにほかのユーザーが置いたシンボリックリン"
                            "クなので、たどりません"};
        }
        std::string text;
        if (fsys::Error error = fsys::readLink(path, text))
            return error;
        if (text.empty())
            return fsys::errorOf(ENOENT);
        path = text.front() == '/' ? text : inFolder(folder, text);
    }
    return fsys::errorOf(ELOOP);
}

// A copy of the regular file `from` at `to`, for file systems without hard links. It need not
// be synced: it only serves to put the old file back in this same run.
fsys::Error copyFile(const std::string& from, const std::string& to, const fsys::Info& info)
{
    fsys::File in;
    fsys::File out;
    if (fsys::Error error = fsys::openForReading(from, in))
        return error;
    if (fsys::Error error = fsys::createExclusive(to, out))
        return error;
    fsys::setAccess(out, info.mode, &info);
    std::string chunk(kBufferSize, '\0');
    for (;;) {
        std::size_t got = 0;
        fsys::Error error = fsys::read(in, chunk.data(), chunk.size(), got);
        if (!error && got == 0)
            return fsys::close(out);
        if (!error)
            error = fsys::write(out, chunk.data(), got);
        if (error)
            return error;
    }
}

} // namespace

struct SaveTransaction::Staged
{
    std::string shown;  // the path as the caller gave it, for messages
    std::string target; // its name in its folder
    std::string name;   // the new file's name in the staging folder
    std::string old;    // the old file's second name there, if it had one
    FileId id;
    std::int64_t size = 0;
    std::uint64_t check = 0;
    bool hadOld = false;
    FileId oldId;
    bool renamed = false;
};

struct SaveTransaction::Part
{
    std::string folder; // as the save reached it
    std::string shown;  // the first target in it, for messages
    FileId folderId;
    fsys::FolderLock lock;
    std::string stage; // the staging folder's path, once made
    FileId stageId;
    std::vector<Staged> files;
    std::string record; // the record's path, once written
};

SaveTransaction::SaveTransaction(SaveProgress progress) : m_progress(std::move(progress)) {}

SaveTransaction::~SaveTransaction()
{
    if (!m_finished)
        withTurns([this] { rollBack(); });
}

bool SaveTransaction::fail(const std::string& shown, const fsys::Error& error)
{
    if (m_result.ok)
        m_result = WriteResult::failure(shown, error.reason);
    return false;
}

void SaveTransaction::abandon()
{
    if (!m_finished && m_result.ok)
        m_result = WriteResult::cancellation();
}

bool SaveTransaction::open(const std::vector<SaveTarget>& targets)
{
    if (!m_result.ok || m_opened)
        return false;
    m_opened = true;
    for (const SaveTarget& target : targets) {
        std::string path = target.path;
        if (target.links == SaveLinks::WriteThrough) {
            if (fsys::Error error = resolveLinks(path))
                return fail(target.path, error);
        }
        const std::string folder = parentOf(path);
        fsys::Info info;
        if (fsys::Error error = fsys::lookUpFollowing(folder, info))
            return fail(target.path, error);
        if (info.kind != fsys::Kind::Directory)
            return fail(target.path,
                        fsys::errorOf(info.kind == fsys::Kind::Missing ? ENOENT : ENOTDIR));
        const auto same = [&](const auto& part) { return part->folderId == idOf(info); };
        if (std::none_of(m_parts.begin(), m_parts.end(), same)) {
            auto part = std::make_unique<Part>();
            part->folder = folder;
            part->shown = target.path;
            part->folderId = idOf(info);
            m_parts.push_back(std::move(part));
        }
    }
    if (m_parts.empty())
        return fail({}, fsys::errorOf(ENOENT));
    // One order for every save, so that no two wait for each other.
    std::sort(m_parts.begin(), m_parts.end(), [](const auto& a, const auto& b) {
        return std::pair(a->folderId.device, a->folderId.inode) <
               std::pair(b->folderId.device, b->folderId.inode);
    });
    if (!lockAll())
        return false;
    const auto holds = [&](const FileId& id) {
        return std::any_of(m_parts.begin(), m_parts.end(),
                           [&](const auto& part) { return part->folderId == id; });
    };
    // What an interrupted save left can be a whole album: settled beside the calling thread,
    // and wholly, even when a stop is asked meanwhile.
    withTurns(
        [&] {
            for (const auto& part : m_parts)
                RecoverLockedFolder(part->folder, holds);
        },
        SavePhase::Writing);
    if (m_stopAsked) {
        m_result = WriteResult::cancellation();
        return false;
    }
    for (const auto& part : m_parts)
        if (!makeStage(*part))
            return false;
    return true;
}

bool SaveTransaction::lockAll()
{
    for (const auto& part : m_parts) {
        for (;;) {
            bool taken = false;
            if (fsys::Error error = part->lock.tryLock(part->folder, taken))
                return fail(part->shown, error);
            if (taken)
                break;
            if (m_progress && !m_progress(SavePhase::Waiting, 0, 0)) {
                m_result = WriteResult::cancellation();
                return false;
            }
            std::this_thread::sleep_for(kTurn);
        }
    }
    return true;
}

bool SaveTransaction::makeStage(Part& part)
{
    fsys::Error error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char random[16];
        if ((error = fsys::randomBytes(random, sizeof random)))
            break;
        part.stage = inFolder(part.folder, stageName(std::string_view(random, sizeof random)));
        error = fsys::makeFolder(part.stage, 0700);
        if (error.code != EEXIST)
            break;
    }
    if (error) {
        part.stage.clear();
        return fail(part.shown, error);
    }
    fsys::Info info;
    fsys::Info folder;
    if ((error = fsys::lookUp(part.stage, info)) ||
        (error = fsys::lookUpFollowing(part.folder, folder)))
        return fail(part.shown, error);
    if (info.kind != fsys::Kind::Directory ||
        (fsys::ownersKept() && info.owner != fsys::currentUser()))
        return fail(part.shown, {EACCES, "作業用のフォルダがこのユーザーのものになりません"});
    part.stageId = idOf(info);
    // A disk that keeps no permission bits (the FAT family) keeps no lasting inode numbers.
    m_idsKept = m_idsKept && (!fsys::ownersKept() || info.mode == 0700);
    return true;
}

SaveTransaction::Part* SaveTransaction::partFor(const std::string& folder, const std::string& shown)
{
    for (const auto& part : m_parts)
        if (part->folder == folder)
            return part.get();
    fsys::Info info;
    if (fsys::Error error = fsys::lookUpFollowing(folder, info)) {
        fail(shown, error);
        return nullptr;
    }
    for (const auto& part : m_parts)
        if (part->folderId == idOf(info))
            return part.get();
    fail(shown, {EINVAL, "このフォルダへの保存は準備されていません"});
    return nullptr;
}

bool SaveTransaction::begin(const std::string& target, SaveLinks links)
{
    if (!m_result.ok || m_finished || m_parts.empty() || m_parts.front()->stage.empty())
        return false;
    if (m_current && !end())
        return false;
    std::string path = target;
    if (links == SaveLinks::WriteThrough) {
        if (fsys::Error error = resolveLinks(path))
            return fail(target, error);
    }
    Part* part = partFor(parentOf(path), target);
    if (!part)
        return false;
    fsys::Info old;
    if (fsys::Error error = fsys::lookUp(path, old))
        return fail(target, error);
    if (old.kind == fsys::Kind::Directory)
        return fail(target, fsys::errorOf(EISDIR));

    Staged staged;
    staged.shown = target;
    staged.target = baseName(path);
    staged.name = std::to_string(part->files.size());
    staged.name.insert(0, 1, 'n');
    staged.hadOld = old.kind != fsys::Kind::Missing;
    staged.oldId = idOf(old);
    const bool keep = old.kind == fsys::Kind::Regular;
    if (!keep && m_defaultMode < 0)
        m_defaultMode = static_cast<int>(fsys::defaultFileMode());
    const std::string stagedPath = inFolder(part->stage, staged.name);
    fsys::Error error = fsys::createExclusive(stagedPath, m_file,
                                              keep ? 0600 : static_cast<unsigned>(m_defaultMode));
    if (!error && keep)
        error = fsys::setAccess(m_file, old.mode, &old);
    fsys::Info info;
    if (!error)
        error = fsys::lookUpOpen(m_file, info);
    if (error) {
        fsys::close(m_file);
        fsys::remove(stagedPath);
        return fail(target, error);
    }
    staged.id = idOf(info);
    part->files.push_back(std::move(staged));
    m_current = &part->files.back();
    m_check = ContentCheck();
    ++m_files;
    return true;
}

bool SaveTransaction::keepOld(Part& part, Staged& staged, const fsys::Info& old)
{
    const std::string target = inFolder(part.folder, staged.target);
    std::string oldName = staged.name;
    oldName.front() = 'o'; // "n<k>" holds the new file, "o<k>" the old one
    const std::string second = inFolder(part.stage, oldName);
    fsys::Error error = fsys::hardLink(target, second);
    const bool noLinks = error.code == EPERM || error.code == ENOTSUP || error.code == ENOSYS ||
                         error.code == EMLINK;
    if (noLinks && old.kind == fsys::Kind::Regular)
        error = copyFile(target, second, old);
    if (error)
        return fail(staged.shown, error);
    staged.old = baseName(second);
    return true;
}

bool SaveTransaction::writeOut(const char* data, std::size_t size)
{
    if (fsys::Error error = fsys::write(m_file, data, size))
        return fail(m_current->shown, error);
    m_check.add(std::string_view(data, size));
    // A large file starts going to the disk now, while the rest is still being produced.
    if (size >= kBufferSize)
        fsys::startWriting(m_file, m_current->size, static_cast<std::int64_t>(size));
    m_current->size += static_cast<std::int64_t>(size);
    return true;
}

bool SaveTransaction::flushBuffer()
{
    if (m_buffer.empty())
        return true;
    const bool ok = writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

bool SaveTransaction::write(std::string_view bytes)
{
    if (!m_result.ok || !m_current)
        return false;
    if (m_buffer.size() + bytes.size() <= kBufferSize) {
        m_buffer.append(bytes);
        return true;
    }
    if (!flushBuffer())
        return false;
    if (bytes.size() >= kBufferSize)
        return writeOut(bytes.data(), bytes.size());
    m_buffer.append(bytes);
    return true;
}

bool SaveTransaction::end()
{
    if (!m_current)
        return m_result.ok;
    bool ok = flushBuffer();
    if (fsys::Error error = fsys::close(m_file); error && ok)
        ok = fail(m_current->shown, error);
    m_current->check = m_check.value();
    m_current = nullptr;
    return ok && m_result.ok;
}

bool SaveTransaction::turn(std::size_t done)
{
    m_done = done;
    return !m_stopAsked;
}

void SaveTransaction::withTurns(const std::function<void()>& steps, SavePhase phase)
{
    if (!m_progress) {
        steps();
        return;
    }
    std::future<void> done;
    try {
        done = std::async(std::launch::async, steps);
    } catch (const std::system_error&) {
        steps(); // no thread to spare: the caller waits
        return;
    }
    while (done.wait_for(kTurn) != std::future_status::ready)
        if (phase == SavePhase::Finishing ? !m_progress(phase, m_done, m_files)
                                          : !m_progress(phase, 0, 0))
            m_stopAsked = true;
    done.get();
}

bool SaveTransaction::writeRecord(Part& part, const SaveRecord& record, fsys::File& file)
{
    const std::string bytes = EncodeSaveRecord(record);
    part.record = inFolder(part.stage, kRecordName);
    fsys::Error error = fsys::createExclusive(part.record, file);
    if (!error)
        error = fsys::write(file, bytes.data(), bytes.size());
    fsys::close(file); // synced by name afterwards: a failed close loses nothing
    return error ? fail(part.shown, error) : true;
}

bool SaveTransaction::syncAll()
{
    const auto recordOf = [this](const Part& part) {
        SaveRecord record;
        record.idsKept = m_idsKept;
        for (const Staged& staged : part.files)
            record.entries.push_back({staged.name, staged.target, staged.id, staged.size,
                                      staged.check, staged.hadOld, staged.oldId});
        return record;
    };
    // Syncs `paths` (`shown` names each in messages), then the staging folders and
    // folders where the names are not durable yet.
    std::vector<std::string> shown;
    const auto sync = [&](const std::vector<std::string>& paths,
                          const std::vector<const Part*>& parts) {
        std::size_t failed = 0;
        bool namesToo = false;
        fsys::Error error = fsys::syncFiles(paths, failed, namesToo);
        for (std::size_t i = 0; !error && !namesToo && i < parts.size(); ++i) {
            failed = 0;
            if (!(error = fsys::syncFolder(parts[i]->stage)))
                error = fsys::syncFolder(parts[i]->folder);
        }
        return error ? fail(shown.at(std::min(failed, shown.size() - 1)), error) : true;
    };
    Part& first = *m_parts.front();
    std::vector<std::string> paths;
    std::vector<const Part*> parts;
    fsys::File file;
    // One file needs no record: its one rename is atomic.
    if (m_parts.size() == 1 && m_files == 1) {
        shown.push_back(first.files.front().shown);
        return sync({inFolder(first.stage, first.files.front().name)}, {}) && turn(0);
    }
    for (const auto& part : m_parts) {
        for (const Staged& staged : part->files) {
            paths.push_back(inFolder(part->stage, staged.name));
            shown.push_back(staged.shown);
        }
    }
    // Every other part is prepared, and durable, before the commit record is written.
    if (m_parts.size() > 1) {
        for (std::size_t i = 1; i < m_parts.size(); ++i) {
            SaveRecord record = recordOf(*m_parts[i]);
            record.role = SaveRecord::Role::Prepared;
            record.parts.push_back({first.folder, baseName(first.stage), first.stageId});
            if (!writeRecord(*m_parts[i], record, file))
                return false;
            paths.push_back(m_parts[i]->record);
            shown.push_back(m_parts[i]->shown);
            parts.push_back(m_parts[i].get());
        }
        if (!sync(paths, parts) || !turn(0))
            return false;
        paths.clear();
        shown.clear();
    }
    SaveRecord record = recordOf(first);
    for (std::size_t i = 1; i < m_parts.size(); ++i)
        record.parts.push_back(
            {m_parts[i]->folder, baseName(m_parts[i]->stage), m_parts[i]->stageId});
    if (!writeRecord(first, record, file))
        return false;
    paths.push_back(first.record);
    shown.push_back(first.shown);
    return sync(paths, {&first}) && turn(0);
}

bool SaveTransaction::renameAll()
{
    std::size_t done = 0;
    for (const auto& part : m_parts) {
        for (Staged& staged : part->files) {
            // A folder that appeared at a target's name is never replaced (EISDIR).
            const std::string target = inFolder(part->folder, staged.target);
            if (fsys::Error error = fsys::replace(inFolder(part->stage, staged.name), target))
                return fail(staged.shown, error);
            staged.renamed = true;
            if (++done % kBatch == 0 && !turn(done))
                return false;
        }
    }
    // Every file is in place: a failed sync of the names is no reason to take them back, and a
    // stop asked now comes too late. A rename is durable once both its folders are synced; until
    // then the records stay, so that a failed sync leaves them to the next save's recovery.
    for (const auto& part : m_parts)
        if (fsys::syncFolder(part->stage) || fsys::syncFolder(part->folder))
            m_keepStages = true;
    return true;
}

bool SaveTransaction::commit()
{
    if (m_finished)
        return m_result.ok;
    if (m_current)
        end();
    // The last chance to stop before anything is touched; from here on the steps run beside the
    // calling thread, which keeps asking the caller.
    if (m_progress && m_result.ok && !m_progress(SavePhase::Finishing, 0, m_files))
        m_stopAsked = true;
    withTurns([this] {
        if (!m_stopAsked && m_result.ok && keepOldFiles() && syncAll() && renameAll()) {
            finish();
            return;
        }
        if (m_stopAsked && m_result.ok)
            m_result = WriteResult::cancellation();
        rollBack();
    });
    if (m_result.ok && m_progress)
        m_progress(SavePhase::Finishing, m_files, m_files);
    return m_result.ok;
}

bool SaveTransaction::keepOldFiles()
{
    // Second names for the old files: several files need a way back while some are replaced.
    if (m_files < 2)
        return true;
    std::size_t done = 0;
    for (const auto& part : m_parts) {
        for (Staged& staged : part->files) {
            fsys::Info old;
            if (!staged.hadOld)
                continue;
            if (fsys::Error error = fsys::lookUp(inFolder(part->folder, staged.target), old))
                return fail(staged.shown, error);
            // Where begin() could not tell which file it was (a file Windows would not open for
            // its attributes), it is told now; a file changed since is not the one recorded,
            // and the save stops here. A file that cannot be told now is taken as it is.
            if (staged.oldId.inode == 0)
                staged.oldId = idOf(old);
            if ((old.inode != 0 && idOf(old) != staged.oldId) || old.kind == fsys::Kind::Directory)
                return fail(staged.shown, fsys::errorOf(EBUSY));
            if (!keepOld(*part, staged, old) || (++done % kBatch == 0 && !turn(0)))
                return false;
        }
    }
    return true;
}

void SaveTransaction::finish()
{
    m_finished = true;
    // The other parts go first: the commit record carries them out until then.
    m_done = m_files;
    for (auto part = m_parts.rbegin(); part != m_parts.rend(); ++part)
        if (!(*part)->stage.empty() && !m_keepStages)
            removeStage((*part)->stage);
    m_parts.clear();
}

void SaveTransaction::rollBack()
{
    m_finished = true;
    if (m_current) {
        fsys::close(m_file);
        m_current = nullptr;
    }
    if (m_result.ok)
        m_result = WriteResult::cancellation();
    // Every renamed file goes back into its staging folder and the old file back into place;
    // if one cannot, the record stays, and the next save into the folder carries the save out.
    bool stuck = false;
    bool anyRenamed = false;
    for (auto part = m_parts.rbegin(); part != m_parts.rend() && !stuck; ++part) {
        for (auto staged = (*part)->files.rbegin(); staged != (*part)->files.rend(); ++staged) {
            // A single file's old one has no second name: once replaced, it stays replaced.
            if (!staged->renamed || (staged->hadOld && staged->old.empty()))
                continue;
            anyRenamed = true;
            const std::string target = inFolder((*part)->folder, staged->target);
            if (fsys::replace(target, inFolder((*part)->stage, staged->name)) ||
                (!staged->old.empty() &&
                 fsys::replace(inFolder((*part)->stage, staged->old), target))) {
                stuck = true;
                break;
            }
            staged->renamed = false;
        }
    }
    if (anyRenamed)
        for (const auto& part : m_parts)
            fsys::syncFolder(part->folder);
    if (!stuck)
        for (auto part = m_parts.rbegin(); part != m_parts.rend(); ++part)
            if (!(*part)->stage.empty())
                removeStage((*part)->stage);
    m_parts.clear();
}

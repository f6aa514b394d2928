#include "core/SaveTransaction.h"

#include "core/SaveRecovery.h"
#include "core/SaveStage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace savestage;

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr int kMaxLinkHops = 40;
// How long a save waits between two tries of a lock that is held.
constexpr std::chrono::milliseconds kTurn{20};
// Renames and removals between two reports of the last phase.
constexpr std::size_t kBatch = 256;

// What a save says when its files are in place but not known to be on the disk: a sync or the
// clean-up after the commit point failed. The system's reason follows.
constexpr std::string_view kNotSure =
    "ファイルは置きかえましたが、ディスクに書きこまれたことを確かめられませんでした。"
    "次にこのフォルダに保存するときに後片付けが終わります。";
// ... and when a rename after the commit point failed.
constexpr std::string_view kNotAllInPlace =
    "ファイルの一部を置きかえられませんでした。次にこのフォルダに保存するときに残りを置きかえ"
    "ます。";

std::string withReason(std::string_view what, const fsys::Error& error)
{
    std::string text(what);
    text += "\n";
    text += error.reason;
    return text;
}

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

} // namespace

struct SaveTransaction::Staged
{
    std::string shown;  // the path as the caller gave it, for messages
    std::string target; // its name in its folder
    std::string name;   // the new file's name in the staging folder
    FileId id;
    std::int64_t size = 0;
    std::uint64_t check = 0;
    bool hadOld = false;
    FileId oldId;
};

struct SaveTransaction::Part
{
    std::string folder; // as the save reached it
    std::string shown;  // the first target in it, for messages
    fsys::Folder handle;
    fsys::Info info; // of the folder, as opened
    fsys::FolderLock lock;
    std::string stageName; // once made
    fsys::Folder stage;
    FileId stageId;
    std::vector<Staged> files;
    bool synced = false; // its record is on the disk

    FileId id() const { return idOf(info); }
};

SaveTransaction::SaveTransaction(SaveProgress progress) : m_progress(std::move(progress)) {}

SaveTransaction::~SaveTransaction()
{
    // commit() always finishes: a save left unfinished never passed its commit point.
    if (!m_finished && !m_committed)
        giveUp();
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
        auto part = std::make_unique<Part>();
        part->folder = parentOf(path);
        part->shown = target.path;
        if (fsys::Error error = fsys::openFolder(part->folder, part->handle))
            return fail(target.path, error);
        if (fsys::Error error = fsys::lookUpOpen(part->handle.file(), part->info))
            return fail(target.path, error);
        const auto same = [&](const auto& other) { return other->id() == part->id(); };
        if (std::none_of(m_parts.begin(), m_parts.end(), same))
            m_parts.push_back(std::move(part));
    }
    if (m_parts.empty())
        return fail({}, fsys::errorOf(ENOENT));
    // One order for every save, so that no two wait for each other.
    std::sort(m_parts.begin(), m_parts.end(), [](const auto& a, const auto& b) {
        return std::pair(a->info.device, a->info.inode) < std::pair(b->info.device, b->info.inode);
    });
    if (!lockAll())
        return false;
    const auto lockHeld = [&](const FileId& id) {
        return std::any_of(m_parts.begin(), m_parts.end(),
                           [&](const auto& part) { return part->id() == id; });
    };
    // What an interrupted save left can be a whole album: settled wholly before anything else.
    bool settled = false;
    for (const auto& part : m_parts)
        settled = RecoverLockedFolder(part->handle, lockHeld) || settled;
    if (settled && m_progress && !m_progress(SavePhase::Writing, 0, 0)) {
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
            if (fsys::Error error = part->lock.tryLock(part->handle, taken))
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
    std::string name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char random[16];
        if ((error = fsys::randomBytes(random, sizeof random)))
            break;
        name = stageName(std::string_view(random, sizeof random));
        error = fsys::makeFolderAt(part.handle, name, 0700);
        if (error.code != EEXIST)
            break;
    }
    if (error)
        return fail(part.shown, error);
    // From here the staging folder is known by its handle alone. If what its name leads to now
    // is not the folder just made (someone moved it away, or swapped it for a link or for a
    // folder of their own), the save stops, and nothing there is touched: only an empty folder at
    // that name is removed, and a removal of a folder never follows a link.
    fsys::Info info;
    error = fsys::openFolderAt(part.handle, name, part.stage);
    if (!error)
        error = fsys::lookUpOpen(part.stage.file(), info);
    const bool swapped =
        error.code == ELOOP || error.code == ENOTDIR || error.code == ENOENT ||
        (!error && (info.device != part.info.device || !provablyOurs(info, part.info)));
    if (error || swapped) {
        part.stage.close();
        fsys::removeFolderAt(part.handle, name);
        if (swapped)
            error = {EACCES, "作業用のフォルダが作ったときのものではなくなったため、保存をやめま"
                             "した（ほかのユーザーが置きかえたのかもしれません）"};
        return fail(part.shown, error);
    }
    part.stageName = name;
    part.stageId = idOf(info);
    m_idsKept = m_idsKept && fsys::keepsInodeNumbers(part.handle);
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
        if (part->id() == idOf(info))
            return part.get();
    fail(shown, {EINVAL, "このフォルダへの保存は準備されていません"});
    return nullptr;
}

bool SaveTransaction::begin(const std::string& target, SaveLinks links)
{
    if (!m_result.ok || m_finished || m_parts.empty() || !m_parts.back()->stage.isOpen())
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
    Staged staged;
    staged.shown = target;
    staged.target = baseName(path);
    fsys::Info old;
    if (fsys::Error error = fsys::lookUpAt(part->handle, staged.target, old))
        return fail(target, error);
    if (old.kind == fsys::Kind::Directory)
        return fail(target, fsys::errorOf(EISDIR));

    staged.name = "n" + std::to_string(part->files.size());
    staged.hadOld = old.kind != fsys::Kind::Missing;
    staged.oldId = idOf(old);
    const bool keep = old.kind == fsys::Kind::Regular;
    if (!keep && m_defaultMode < 0)
        m_defaultMode = static_cast<int>(fsys::defaultFileMode());
    fsys::Error error = fsys::createAt(part->stage, staged.name, m_file,
                                       keep ? 0600 : static_cast<unsigned>(m_defaultMode));
    if (!error && keep)
        error = fsys::setAccess(m_file, old.mode, &old);
    fsys::Info info;
    if (!error)
        error = fsys::lookUpOpen(m_file, info);
    if (error) {
        fsys::close(m_file);
        fsys::removeAt(part->stage, staged.name);
        return fail(target, error);
    }
    staged.id = idOf(info);
    part->files.push_back(std::move(staged));
    m_current = &part->files.back();
    m_check = ContentCheck();
    ++m_files;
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

bool SaveTransaction::writeRecord(Part& part, const SaveRecord& record)
{
    const std::string bytes = EncodeSaveRecord(record);
    fsys::File file;
    fsys::Error error = fsys::createAt(part.stage, std::string(kRecordName), file);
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
    // Syncs this folder's new files (and its record, if `withRecord`), then its staging folder and
    // folder where the names are not durable yet (`folders`).
    const auto sync = [&](Part& part, bool withRecord, bool folders) {
        std::vector<std::string> names;
        for (const Staged& staged : part.files)
            names.push_back(staged.name);
        if (withRecord)
            names.emplace_back(kRecordName);
        std::size_t failed = 0;
        bool namesToo = false;
        fsys::Error error = fsys::syncFiles(part.stage, names, failed, namesToo);
        if (!error && folders && !namesToo && !(error = fsys::syncFolder(part.stage)))
            error = fsys::syncFolder(part.handle);
        if (error) {
            const bool aFile = failed < part.files.size();
            return fail(aFile ? part.files[failed].shown : part.shown, error);
        }
        part.synced = withRecord;
        return true;
    };
    Part& first = *m_parts.front();
    // One file needs no record: its one rename is atomic.
    if (m_parts.size() == 1 && m_files == 1)
        return sync(first, false, false);
    // Every other part is prepared, and durable, before the commit record is written.
    for (std::size_t i = 1; i < m_parts.size(); ++i) {
        SaveRecord record = recordOf(*m_parts[i]);
        record.role = SaveRecord::Role::Prepared;
        record.parts.push_back({first.folder, first.stageName, first.stageId});
        if (!writeRecord(*m_parts[i], record) || !sync(*m_parts[i], true, true))
            return false;
    }
    SaveRecord record = recordOf(first);
    for (std::size_t i = 1; i < m_parts.size(); ++i)
        record.parts.push_back({m_parts[i]->folder, m_parts[i]->stageName, m_parts[i]->stageId});
    return writeRecord(first, record) && sync(first, true, true);
}

bool SaveTransaction::targetsUnchanged()
{
    // Just before the commit point: a target that became a folder, or an old file that is not
    // the one begin() found (changed by someone since), stops the save while nothing has
    // changed. Where begin() could not tell which file it was (a file Windows would not open
    // for its attributes), it is told now.
    for (const auto& part : m_parts) {
        for (Staged& staged : part->files) {
            fsys::Info now;
            if (fsys::Error error = fsys::lookUpAt(part->handle, staged.target, now))
                return fail(staged.shown, error);
            if (now.kind == fsys::Kind::Directory)
                return fail(staged.shown, fsys::errorOf(EISDIR));
            if (!staged.hadOld || now.kind == fsys::Kind::Missing)
                continue;
            if (staged.oldId.inode == 0)
                staged.oldId = idOf(now);
            if (now.inode != 0 && idOf(now) != staged.oldId)
                return fail(staged.shown, fsys::errorOf(EBUSY));
            if (fsys::Error error = fsys::mayReplace(part->handle, staged.target))
                return fail(staged.shown, error);
        }
    }
    return true;
}

bool SaveTransaction::renameAll()
{
    // The first rename is the commit point: if it fails, nothing has changed yet. Past it every
    // rename is tried, whatever failed before it, and a failure leaves the record for the next
    // save to carry out.
    std::size_t done = 0;
    for (const auto& part : m_parts) {
        for (Staged& staged : part->files) {
            // A folder that appeared at a target's name is never replaced (EISDIR).
            const fsys::Error error =
                fsys::replaceAt(part->stage, staged.name, part->handle, staged.target);
            if (error && !m_committed)
                return fail(staged.shown, error);
            if (error && m_result.ok)
                m_result = WriteResult::failureAfterCommit(staged.shown,
                                                           withReason(kNotAllInPlace, error));
            m_committed = true;
            if (++done % kBatch == 0 && m_progress)
                m_progress(SavePhase::Finishing, done, m_files);
        }
    }
    return true;
}

bool SaveTransaction::prepare()
{
    if (m_finished)
        return m_result.ok;
    if (m_current)
        end();
    if (m_result.ok && m_prepared)
        return true;
    if (m_result.ok) {
        m_prepared = true;
        if (syncAll() && targetsUnchanged())
            return true;
    }
    giveUp();
    return false;
}

bool SaveTransaction::commit()
{
    if (m_finished)
        return m_result.ok;
    if (!prepare())
        return false;
    // From here on the caller is told that the save finishes, and a stop is not heard: the
    // first rename is the commit point.
    if (m_progress)
        m_progress(SavePhase::Finishing, 0, m_files);
    if (!renameAll()) {
        giveUp();
        return false;
    }
    finish();
    if (m_progress)
        m_progress(SavePhase::Finishing, m_files, m_files);
    return m_result.ok;
}

void SaveTransaction::finish()
{
    m_finished = true;
    // A rename is durable once both its folders are synced; until then the records stay, so
    // that the next save's recovery removes them. So do they where a rename failed: it carries
    // out the rest.
    bool keep = !m_result.ok;
    for (const auto& part : m_parts) {
        fsys::Error error = fsys::syncFolder(part->stage);
        if (!error)
            error = fsys::syncFolder(part->handle);
        if (error && m_result.ok)
            m_result = WriteResult::failureAfterCommit(part->shown, withReason(kNotSure, error));
        keep = keep || error;
    }
    // The other parts go first: the commit record carries them out until then.
    for (auto part = m_parts.rbegin(); part != m_parts.rend() && !keep; ++part) {
        const auto report = [this] {
            if (m_progress)
                m_progress(SavePhase::Finishing, m_files, m_files);
        };
        const fsys::Error error =
            removeStage((*part)->handle, (*part)->stageName, (*part)->stage, report);
        if (error && m_result.ok)
            m_result = WriteResult::failureAfterCommit((*part)->shown, withReason(kNotSure, error));
    }
    m_parts.clear();
}

void SaveTransaction::giveUp()
{
    // Before the commit point: nothing outside the staging folders has changed.
    m_finished = true;
    if (m_current) {
        fsys::close(m_file);
        m_current = nullptr;
    }
    if (m_result.ok)
        m_result = WriteResult::cancellation();
    // The commit record goes first, and is known gone before the prepared parts go: a prepared
    // part without its commit part is removed whole next time, never carried out.
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        Part& part = *m_parts[i];
        if (!part.stage.isOpen())
            continue;
        removeStage(part.handle, part.stageName, part.stage);
        if (i == 0 && part.synced && m_parts.size() > 1)
            fsys::syncFolder(part.handle);
    }
    m_parts.clear();
}

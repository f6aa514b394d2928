#include "core/FileReplacer.h"

#include "core/PathForm.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr int kMaxLinkHops = 40;

constexpr std::string_view kPrefix = ".velmora-";
constexpr std::size_t kRandomLetters = 16;
constexpr std::size_t kCheckLetters = 4;
constexpr std::string_view kTemporary = ".tmp";
constexpr std::string_view kBackup = ".old";
constexpr std::string_view kIntent = ".save";
constexpr std::string_view kNewRecord = ".new";
// Records are written in the second form; the first, from earlier versions, is still read.
constexpr std::string_view kIntentMagicBytes = "velmora intent record 1\n";
constexpr std::string_view kIntentMagic = "velmora intent record 2\n";
constexpr std::string_view kNewMagic = "velmora new files 1\n";
// The access of a file written in place until it is finished: its owner may only read it.
constexpr unsigned kUnfinished = 0400;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";

std::uint64_t hashBytes(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ULL)
{
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::uint64_t mixWord(std::uint64_t h, std::uint64_t word)
{
    h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 32);
}

// The check letters that follow the random letters of one of our names.
std::string checkLetters(std::string_view random)
{
    std::uint64_t h = hashBytes(random, hashBytes("velmora leftover"));
    std::string letters;
    for (std::size_t i = 0; i < kCheckLetters; ++i, h >>= 5)
        letters.push_back(kLetters[h & 31]);
    return letters;
}

} // namespace

// ".velmora-" + 16 random letters + 4 check letters + `suffix`. The letters come from the
// system's random source, drawn for many names at a time; no name tells anything about another.
bool FileReplacer::newName(std::string_view suffix, std::string& name, fsys::Error& error)
{
    if (m_randomUsed + kRandomLetters > m_random.size()) {
        m_random.assign(kRandomLetters * 64, '\0');
        error = fsys::randomBytes(m_random.data(), m_random.size());
        if (error) {
            m_random.clear();
            return false;
        }
        m_randomUsed = 0;
    }
    std::string random;
    for (std::size_t i = 0; i < kRandomLetters; ++i)
        random.push_back(kLetters[static_cast<unsigned char>(m_random[m_randomUsed++]) & 31]);
    name.assign(kPrefix);
    name += random;
    name += checkLetters(random);
    name += suffix;
    return true;
}

namespace {

// The suffix of `name` if it is one of our names (".tmp", ".old" or ".save"), else empty.
std::string_view ourSuffix(std::string_view name)
{
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return {};
    name.remove_prefix(kPrefix.size());
    const std::size_t letters = kRandomLetters + kCheckLetters;
    if (name.size() <= letters)
        return {};
    for (std::size_t i = 0; i < letters; ++i)
        if (std::strchr(kLetters, name[i]) == nullptr || name[i] == '\0')
            return {};
    if (checkLetters(name.substr(0, kRandomLetters)) != name.substr(kRandomLetters, kCheckLetters))
        return {};
    const std::string_view suffix = name.substr(letters);
    if (suffix == kTemporary || suffix == kBackup || suffix == kIntent || suffix == kNewRecord)
        return suffix;
    return {};
}

std::string baseName(const std::string& path)
{
    return path.substr(FolderPartLength(path, kNativePathForm));
}

std::string parentOf(const std::string& path)
{
    const std::size_t length = FolderPartLength(path, kNativePathForm);
    if (length == 0)
        return ".";
    return length == 1 ? path.substr(0, 1) : path.substr(0, length - 1);
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? folder + name : folder + separatorOf(kNativePathForm) + name;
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
            return {EACCES, "it is a symbolic link owned by another user in a folder that "
                            "everyone may write to, which is not followed"};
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

bool readWhole(const std::string& path, std::string& bytes)
{
    fsys::File file;
    if (fsys::openForReading(path, file))
        return false;
    char chunk[65536];
    for (;;) {
        std::size_t got = 0;
        if (fsys::read(file, chunk, sizeof chunk, got))
            return false;
        if (got == 0)
            return true;
        bytes.append(chunk, got);
        if (bytes.size() > (64u << 20))
            return false;
    }
}

// How a record checks content: byte by byte (records of the first form), or as ContentCheck.
enum class CheckForm
{
    Bytes,
    Words,
};

// The size and content check of the file at `path`.
fsys::Error measure(const std::string& path, std::int64_t& size, std::uint64_t& hash,
                    CheckForm form = CheckForm::Words)
{
    fsys::File file;
    if (fsys::Error error = fsys::openForReading(path, file))
        return error;
    std::string chunk(kBufferSize, '\0');
    ContentCheck check;
    hash = hashBytes({});
    size = 0;
    for (;;) {
        std::size_t got = 0;
        if (fsys::Error error = fsys::read(file, chunk.data(), chunk.size(), got))
            return error;
        if (got == 0) {
            if (form == CheckForm::Words)
                hash = check.value();
            return {};
        }
        const std::string_view piece(chunk.data(), got);
        if (form == CheckForm::Words)
            check.add(piece);
        else
            hash = hashBytes(piece, hash);
        size += static_cast<std::int64_t>(got);
    }
}

// Whether the file at `path` holds `size` bytes that check as `hash`.
bool holds(const std::string& path, std::int64_t size, std::uint64_t hash, CheckForm form)
{
    std::int64_t foundSize = 0;
    std::uint64_t foundHash = 0;
    return !measure(path, foundSize, foundHash, form) && foundSize == size && foundHash == hash;
}

// A copy of the regular file `from` at `to`, for file systems without hard links. It need not be
// synced: it only serves to put the old file back in this same run.
fsys::Error copyFile(const std::string& from, const std::string& to)
{
    fsys::File in;
    fsys::File out;
    if (fsys::Error error = fsys::openForReading(from, in))
        return error;
    if (fsys::Error error = fsys::createExclusive(to, out))
        return error;
    fsys::Info info;
    if (!fsys::lookUp(from, info))
        fsys::setAccess(out, info.mode, &info);
    std::string chunk(kBufferSize, '\0');
    for (;;) {
        std::size_t got = 0;
        fsys::Error error = fsys::read(in, chunk.data(), chunk.size(), got);
        if (!error && got == 0)
            error = fsys::close(out);
        else if (!error)
            error = fsys::write(out, chunk.data(), got);
        if (error || !out.isOpen()) {
            if (error) {
                fsys::close(out);
                fsys::remove(to);
            }
            return error;
        }
    }
}

// The intent record: the magic line, then for each file its temporary, target and second name
// (empty if none) as "<length>:<bytes>\n" and the temporary's size and content hash as
// "<size> <hash>\n", then "end <count> <hash>\n" over all before it. In the second form each
// entry then has the access to give as a field; an empty temporary means written in place. A record
// whose end line is missing or does not check was never complete, so no rename had started. A later
// line "undo\n" says that the save was being rolled back. A record is carried out only if every
// temporary not yet renamed still holds what it says: after a power cut the record may have reached
// the disk before some file it names.
struct IntentEntry
{
    std::string temporary;
    std::string target;
    std::string backup;
    std::int64_t size = 0;
    std::uint64_t hash = 0;
    unsigned mode = 0; // written in place (empty temporary): the access to give
    CheckForm form = CheckForm::Words;
};

void appendNumbers(std::string& out, std::int64_t size, std::uint64_t hash)
{
    out += std::to_string(size);
    out += ' ';
    out += std::to_string(hash);
    out += '\n';
}

bool takeNumbers(std::string_view& in, std::int64_t& size, std::uint64_t& hash)
{
    const std::size_t end = in.find('\n');
    if (end == std::string_view::npos || end > 41)
        return false;
    const std::string line(in.substr(0, end));
    unsigned long long a = 0;
    unsigned long long b = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%llu %llu%n", &a, &b, &used) != 2 ||
        static_cast<std::size_t>(used) != line.size())
        return false;
    size = static_cast<std::int64_t>(a);
    hash = b;
    in.remove_prefix(end + 1);
    return true;
}

void appendField(std::string& out, const std::string& field)
{
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += '\n';
}

bool takeField(std::string_view& in, std::string& field)
{
    const std::size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 10)
        return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9')
            return false;
        length = length * 10 + static_cast<std::size_t>(in[i] - '0');
    }
    if (in.size() < colon + 1 + length + 1 || in[colon + 1 + length] != '\n')
        return false;
    field.assign(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length + 1);
    return true;
}

std::string endLine(std::string_view body, std::size_t count)
{
    return "end " + std::to_string(count) + " " + std::to_string(hashBytes(body)) + "\n";
}

// Reads a complete record; false if it is not one.
bool takeMode(std::string_view& in, unsigned& mode)
{
    std::string field;
    if (!takeField(in, field) || field.empty() || field.size() > 4)
        return false;
    mode = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return false;
        mode = mode * 10 + static_cast<unsigned>(c - '0');
    }
    return mode <= 07777;
}

bool parseIntent(std::string_view bytes, std::vector<IntentEntry>& entries, bool& undo)
{
    const bool second = bytes.substr(0, kIntentMagic.size()) == kIntentMagic;
    if (!second && bytes.substr(0, kIntentMagicBytes.size()) != kIntentMagicBytes)
        return false;
    std::string_view in = bytes.substr(kIntentMagic.size());
    entries.clear();
    while (!in.empty() && in.substr(0, 4) != "end ") {
        IntentEntry entry;
        if (!takeField(in, entry.temporary) || !takeField(in, entry.target) ||
            !takeField(in, entry.backup) || !takeNumbers(in, entry.size, entry.hash) ||
            (second && !takeMode(in, entry.mode)))
            return false;
        entry.form = second ? CheckForm::Words : CheckForm::Bytes;
        entries.push_back(std::move(entry));
    }
    const std::size_t bodySize = bytes.size() - in.size();
    const std::string expected = endLine(bytes.substr(0, bodySize), entries.size());
    if (in.substr(0, expected.size()) != expected)
        return false;
    in.remove_prefix(expected.size());
    undo = in.substr(0, 5) == "undo\n";
    // Every temporary and second name must be one of ours, or the record is not acted on. A
    // file written in place had no old file, so no second name.
    for (const IntentEntry& entry : entries) {
        const bool written = entry.temporary.empty();
        if ((written && (!second || !entry.backup.empty())) ||
            (!written && ourSuffix(baseName(entry.temporary)) != kTemporary) ||
            (!entry.backup.empty() && ourSuffix(baseName(entry.backup)) != kBackup))
            return false;
    }
    return true;
}

bool exists(const std::string& path)
{
    fsys::Info info;
    return !fsys::lookUp(path, info) && info.kind != fsys::Kind::Missing;
}

// Whether `path` is a file written in place by `owner` and not yet finished.
bool unfinished(const std::string& path, std::uint64_t owner)
{
    fsys::Info info;
    return !fsys::lookUp(path, info) && info.kind == fsys::Kind::Regular &&
           info.mode == kUnfinished && info.owner == owner;
}

// Whether `path` is a file of `owner` holding `size` bytes that hash to `hash`.
bool holdsOf(const std::string& path, std::uint64_t owner, const IntentEntry& entry)
{
    fsys::Info info;
    return !fsys::lookUp(path, info) && info.kind == fsys::Kind::Regular && info.owner == owner &&
           holds(path, entry.size, entry.hash, entry.form);
}

// Whether every file a complete record names reached the disk whole (after a power cut the
// record may have reached it before some of them); if not, no rename had started.
bool completeOnDisk(const std::vector<IntentEntry>& entries, std::uint64_t owner)
{
    for (const IntentEntry& entry : entries) {
        if (entry.temporary.empty() ? unfinished(entry.target, owner) &&
                                          !holds(entry.target, entry.size, entry.hash, entry.form)
                                    : exists(entry.temporary) && !holds(entry.temporary, entry.size,
                                                                        entry.hash, entry.form))
            return false;
    }
    return true;
}

// Carries out one entry of a complete record, or undoes it.
void settleEntry(const IntentEntry& entry, bool undo, std::uint64_t owner)
{
    if (entry.temporary.empty()) {
        // Written in place: finished by giving its access, or undone by removing it (it had
        // no old file).
        if (!undo && unfinished(entry.target, owner))
            fsys::setAccessOf(entry.target, entry.mode);
        else if (undo && (unfinished(entry.target, owner) || holdsOf(entry.target, owner, entry)))
            fsys::remove(entry.target);
    } else if (!undo) {
        if (exists(entry.temporary))
            fsys::replace(entry.temporary, entry.target);
    } else if (!exists(entry.temporary)) {
        // This target had been replaced: its old file goes back, or, if it had none, the new
        // file goes.
        if (!entry.backup.empty() && exists(entry.backup))
            fsys::replace(entry.backup, entry.target);
        else if (entry.backup.empty())
            fsys::remove(entry.target);
    }
}

// Acts on the record at `path` (the folder's lock held): a complete record is carried out to the
// end, one being undone is undone; then every file it names that is ours goes. Files written in
// place that were not finished are left to their record of names (settleNewFiles).
void settleIntent(const std::string& path)
{
    std::string bytes;
    std::vector<IntentEntry> entries;
    bool undo = false;
    fsys::Info record;
    if (!fsys::lookUp(path, record) && readWhole(path, bytes) &&
        parseIntent(bytes, entries, undo)) {
        if (!undo && !completeOnDisk(entries, record.owner))
            entries.clear(); // never complete on the disk: nothing was renamed
        for (const IntentEntry& entry : entries)
            settleEntry(entry, undo, record.owner);
        std::string synced;
        for (const IntentEntry& entry : entries) {
            if (std::string folder = parentOf(entry.target); folder != synced) {
                fsys::syncFolder(folder);
                synced = std::move(folder);
            }
            if (!entry.temporary.empty())
                fsys::remove(entry.temporary);
            if (!entry.backup.empty())
                fsys::remove(entry.backup);
        }
    }
    fsys::remove(path);
}

// The record of the names of files to be written in place: the magic line, each name as
// "<length>:<bytes>\n", then "end <count> <hash>\n" over all before it.
std::string newFilesRecord(const std::vector<std::string>& names)
{
    std::string record(kNewMagic);
    for (const std::string& name : names)
        appendField(record, name);
    record += endLine(record, names.size());
    return record;
}

// Removes every unfinished file that the record at `path` (in `folder`, named as the save's
// targets name it) names and that its writer made, then the record. A record that does not
// check was never synced, so nothing was written in place after it.
void settleNewFiles(const std::string& folder, const std::string& path)
{
    std::string bytes;
    fsys::Info record;
    if (!fsys::lookUp(path, record) && readWhole(path, bytes) &&
        bytes.substr(0, kNewMagic.size()) == kNewMagic) {
        std::string_view in = std::string_view(bytes).substr(kNewMagic.size());
        std::vector<std::string> names;
        for (std::string name; !in.empty() && in.substr(0, 4) != "end " && takeField(in, name);)
            names.push_back(name);
        const std::size_t bodySize = bytes.size() - in.size();
        if (in == endLine(std::string_view(bytes).substr(0, bodySize), names.size())) {
            for (const std::string& name : names)
                if (parentOf(name) == folder && unfinished(name, record.owner))
                    fsys::remove(name);
        }
    }
    fsys::remove(path);
}

// Settles the folder (its lock held). When nothing of ours was there, `present` (if given)
// receives the names in the folder and the result is true.
bool recoverLocked(const std::string& folder, std::unordered_set<std::string>* present = nullptr)
{
    std::vector<std::string> names;
    if (fsys::listFolder(folder, names))
        return false;
    std::vector<std::string> leftovers;
    std::vector<std::string> newFiles;
    bool ours = false;
    for (const std::string& name : names) {
        const std::string_view suffix = ourSuffix(name);
        ours = ours || !suffix.empty();
        if (suffix == kIntent)
            settleIntent(inFolder(folder, name));
        else if (suffix == kNewRecord)
            newFiles.push_back(inFolder(folder, name));
        else if (!suffix.empty())
            leftovers.push_back(inFolder(folder, name));
    }
    // After the intent records, which finish or undo what they name.
    for (const std::string& path : newFiles)
        settleNewFiles(folder, path);
    for (const std::string& path : leftovers) {
        fsys::Info info;
        if (!fsys::lookUp(path, info) && info.kind != fsys::Kind::Directory)
            fsys::remove(path);
    }
    if (!present || ours)
        return false;
    present->insert(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    return true;
}

} // namespace

std::string systemReason(int errorNumber)
{
    return fsys::reasonFor(errorNumber);
}

void ContentCheck::add(std::string_view bytes)
{
    if (bytes.empty())
        return; // an empty view may hold no address at all
    m_length += bytes.size();
    if (m_tailSize > 0) {
        const std::size_t take = std::min(bytes.size(), sizeof m_tail - m_tailSize);
        std::memcpy(m_tail + m_tailSize, bytes.data(), take);
        m_tailSize += take;
        bytes.remove_prefix(take);
        if (m_tailSize < sizeof m_tail)
            return;
        std::uint64_t word = 0;
        std::memcpy(&word, m_tail, sizeof word);
        m_hash = mixWord(m_hash, word);
        m_tailSize = 0;
    }
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data(), sizeof word);
        m_hash = mixWord(m_hash, word);
    }
    if (!bytes.empty())
        std::memcpy(m_tail, bytes.data(), bytes.size());
    m_tailSize = bytes.size();
}

std::uint64_t ContentCheck::value() const
{
    std::uint64_t word = 0;
    std::memcpy(&word, m_tail, m_tailSize);
    return mixWord(mixWord(m_hash, word), m_length);
}

void RecoverFolder(const std::string& folder)
{
    fsys::FolderLock lock;
    if (!lock.lock(folder))
        recoverLocked(folder);
}

FileReplacer::FileReplacer(Links links) : m_links(links) {}

FileReplacer::~FileReplacer()
{
    if (!m_committed)
        discard();
}

bool FileReplacer::fail(const std::string& path, const fsys::Error& error)
{
    if (m_error.ok)
        m_error = WriteResult::failure(path, error.reason);
    return false;
}

bool FileReplacer::begin(const std::string& target)
{
    return begin(target, m_links);
}

bool FileReplacer::lockFolder(const std::string& folder, const std::string& shown,
                              std::unordered_set<std::string>* present, bool* listed)
{
    if (m_lock.isHeld())
        return true;
    if (fsys::Error error = m_lock.lock(folder))
        return fail(shown, error);
    m_folder = folder;
    const bool found = recoverLocked(folder, present);
    if (listed)
        *listed = found;
    return true;
}

bool FileReplacer::announce(const std::vector<std::string>& targets)
{
    if (!m_error.ok || m_committed || m_cancelled || !m_staged.empty() || targets.empty())
        return m_error.ok;
    // The names the folder holds, as read while settling it; where it was settled already, or
    // held leftovers, each target is looked up instead.
    std::unordered_set<std::string> present;
    bool listed = false;
    if (!lockFolder(parentOf(targets.front()), targets.front(), &present, &listed))
        return false;
    if (m_defaultMode < 0)
        m_defaultMode = static_cast<int>(fsys::defaultFileMode());
    // The creation mask must let the mark of an unfinished file through, and a finished file
    // must not look unfinished.
    const auto mode = static_cast<unsigned>(m_defaultMode);
    if ((mode & kUnfinished) == 0 || mode == kUnfinished)
        return true;
    std::vector<std::string> fresh;
    for (const std::string& target : targets) {
        if (target.empty() || parentOf(target) != m_folder)
            continue;
        if (listed) {
            if (present.count(baseName(target)) == 0)
                fresh.push_back(target);
            continue;
        }
        fsys::Info info;
        if (fsys::Error error = fsys::lookUp(target, info))
            return fail(target, error);
        if (info.kind == fsys::Kind::Missing)
            fresh.push_back(target);
    }
    return fresh.empty() || writeNewRecord(fresh, targets.front());
}

bool FileReplacer::writeNewRecord(const std::vector<std::string>& fresh, const std::string& shown)
{
    std::string name;
    fsys::Error error;
    if (!newName(kNewRecord, name, error))
        return fail(shown, error);
    const std::string path = inFolder(m_folder, name);
    fsys::File file;
    if ((error = fsys::createExclusive(path, file, kUnfinished)))
        return fail(shown, error);
    m_newRecord = path;
    // Where the file system keeps no permission bits, nothing could be marked unfinished.
    fsys::Info info;
    if ((error = fsys::lookUp(path, info)) || info.mode != kUnfinished) {
        fsys::close(file);
        fsys::remove(path);
        m_newRecord.clear();
        return error ? fail(shown, error) : true;
    }
    const std::string record = newFilesRecord(fresh);
    std::size_t failed = 0;
    bool namesToo = false;
    // Synced by name, so a failed close loses nothing.
    error = fsys::write(file, record.data(), record.size());
    fsys::close(file);
    if (error || (error = fsys::syncFiles({path}, failed, namesToo)) ||
        (error = fsys::syncFolder(m_folder)))
        return fail(shown, error);
    m_fresh.insert(fresh.begin(), fresh.end());
    return true;
}

bool FileReplacer::beginInPlace(Staged& staged)
{
    staged.temporary = staged.target;
    const fsys::Error error = fsys::createExclusive(staged.target, m_file, kUnfinished);
    if (!error) {
        staged.inPlace = true;
        staged.mode = static_cast<unsigned>(m_defaultMode);
        return true;
    }
    // Something appeared there since it was announced: it is replaced as any file is.
    staged.temporary.clear();
    return error.code == EEXIST ? true : fail(staged.shown, error);
}

bool FileReplacer::begin(const std::string& target, Links links)
{
    if (!m_error.ok || m_committed || m_cancelled)
        return false;
    if (m_file.isOpen() && !end())
        return false;
    if (target.empty())
        return fail(target, fsys::errorOf(ENOENT));

    // A second file: the save needs a record after all, so the first file's hash is taken now,
    // by reading it back (from the cache); later files are hashed as they are written.
    if (m_staged.size() == 1) {
        Staged& first = m_staged.front();
        if (fsys::Error error = measure(first.temporary, first.size, first.hash))
            return fail(first.shown, error);
    }

    Staged staged;
    staged.shown = target;
    staged.target = target;
    m_check = ContentCheck();
    if (const auto fresh = m_fresh.find(target); fresh != m_fresh.end()) {
        m_fresh.erase(fresh);
        if (!beginInPlace(staged))
            return false;
        if (staged.inPlace) {
            m_written = 0;
            m_staged.push_back(std::move(staged));
            return true;
        }
    }
    fsys::Info info;
    if (!findTarget(staged, links, info))
        return false;
    // Before any byte: an existing file's access (where the file system keeps none, the
    // temporary stays readable by its owner alone); a new file's temporary is created with the
    // access the new file will have.
    const bool keep = info.kind == fsys::Kind::Regular;
    if (!keep && m_defaultMode < 0)
        m_defaultMode = static_cast<int>(fsys::defaultFileMode());
    if (!createTemporary(staged, keep ? 0600 : static_cast<unsigned>(m_defaultMode)))
        return false;
    m_written = 0;
    if (keep)
        fsys::setAccess(m_file, info.mode, &info);
    m_staged.push_back(std::move(staged));
    return true;
}

bool FileReplacer::findTarget(Staged& staged, Links links, fsys::Info& info)
{
    if (links == Links::WriteThrough) {
        if (fsys::Error error = resolveLinks(staged.target))
            return fail(staged.shown, error);
    }
    if (!lockFolder(parentOf(staged.target), staged.shown))
        return false;
    if (fsys::Error error = fsys::lookUp(staged.target, info))
        return fail(staged.shown, error);
    if (info.kind == fsys::Kind::Directory)
        return fail(staged.shown, fsys::errorOf(EISDIR));
    return true;
}

bool FileReplacer::createTemporary(Staged& staged, unsigned mode)
{
    const std::string folder = parentOf(staged.target);
    fsys::Error error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name;
        if (!newName(kTemporary, name, error))
            break;
        staged.temporary = inFolder(folder, name);
        error = fsys::createExclusive(staged.temporary, m_file, mode);
        if (error.code != EEXIST)
            break;
    }
    if (error)
        return fail(staged.shown, error);
    return true;
}

bool FileReplacer::writeOut(const char* data, std::size_t size)
{
    if (fsys::Error error = fsys::write(m_file, data, size))
        return fail(m_staged.back().shown, error);
    // Only a save of several files keeps a record, so only then are the files hashed.
    if (m_staged.size() > 1)
        m_check.add(std::string_view(data, size));
    // A large file starts going to the disk now, while the rest is still being produced; the
    // sync at the end then waits for less.
    if (size >= kBufferSize)
        fsys::startWriting(m_file, m_written, static_cast<std::int64_t>(size));
    m_written += static_cast<std::int64_t>(size);
    return true;
}

bool FileReplacer::flushBuffer()
{
    if (m_buffer.empty())
        return true;
    const bool ok = writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

bool FileReplacer::write(std::string_view bytes)
{
    if (!m_error.ok || !m_file.isOpen())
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

bool FileReplacer::end()
{
    if (!m_file.isOpen())
        return m_error.ok;
    // A small file is written out at commit, with the others: one file at a time would cost a
    // separate trip to the disk each.
    bool ok = flushBuffer();
    if (fsys::Error error = fsys::close(m_file); error && ok)
        ok = fail(m_staged.back().shown, error);
    m_staged.back().size = m_written;
    if (m_staged.size() > 1)
        m_staged.back().hash = m_check.value();
    return ok;
}

void FileReplacer::cancel()
{
    m_cancelled = true;
}

bool FileReplacer::makeBackups()
{
    for (Staged& staged : m_staged) {
        if (staged.inPlace)
            continue;
        fsys::Info info;
        if (fsys::Error error = fsys::lookUp(staged.target, info))
            return fail(staged.shown, error);
        if (info.kind == fsys::Kind::Missing)
            continue;
        // A folder may have appeared since begin(); it must never be moved aside.
        if (info.kind == fsys::Kind::Directory)
            return fail(staged.shown, fsys::errorOf(EISDIR));
        std::string name;
        fsys::Error error;
        if (!newName(kBackup, name, error))
            return fail(staged.shown, error);
        staged.backup = inFolder(parentOf(staged.target), name);
        error = fsys::hardLink(staged.target, staged.backup);
        const bool noLinks = error.code == EPERM || error.code == ENOTSUP || error.code == ENOSYS ||
                             error.code == EMLINK;
        if (noLinks && info.kind == fsys::Kind::Regular)
            error = copyFile(staged.target, staged.backup);
        if (error) {
            staged.backup.clear();
            return fail(staged.shown, error);
        }
    }
    return true;
}

bool FileReplacer::writeIntent()
{
    std::string record(kIntentMagic);
    for (const Staged& staged : m_staged) {
        appendField(record, staged.inPlace ? std::string() : staged.temporary);
        appendField(record, staged.target);
        appendField(record, staged.backup);
        appendNumbers(record, staged.size, staged.hash);
        appendField(record, std::to_string(staged.mode));
    }
    record += endLine(record, m_staged.size());

    std::string name;
    fsys::Error error;
    if (!newName(kIntent, name, error))
        return fail(m_staged.front().shown, error);
    m_intent = inFolder(m_folder, name);
    error = fsys::createExclusive(m_intent, m_intentFile);
    if (error) {
        m_intent.clear();
        return fail(m_staged.front().shown, error);
    }
    error = fsys::write(m_intentFile, record.data(), record.size());
    if (error)
        return fail(m_staged.front().shown, error);
    return true;
}

WriteResult FileReplacer::commit()
{
    if (m_file.isOpen())
        end();
    if (m_cancelled && m_error.ok && !m_committed)
        m_error = WriteResult::cancellation();
    if (!m_error.ok || m_committed || !syncStaged() || !replaceTargets()) {
        rollBack();
        return m_error;
    }
    finish();
    return WriteResult::success();
}

std::vector<std::string> FileReplacer::targetFolders() const
{
    std::vector<std::string> folders;
    for (const Staged& staged : m_staged) {
        std::string folder = parentOf(staged.target);
        if (folders.empty() || folders.back() != folder)
            folders.push_back(std::move(folder));
    }
    return folders;
}

bool FileReplacer::syncStaged()
{
    // One file is replaced by one atomic rename. Several need a way back while some are
    // replaced (the second names) and a way forward after a kill (the intent record).
    const bool several = m_staged.size() > 1;
    if (several && (!makeBackups() || !writeIntent()))
        return false;
    // On a quiet disk one sync of the whole file system writes every file in one batch, and
    // their names with them.
    if (several && targetFolders() == std::vector<std::string>{m_folder}) {
        std::int64_t ownBytes = 0;
        for (const Staged& staged : m_staged)
            ownBytes += (staged.size + 4095) / 4096 * 4096;
        bool synced = false;
        if (fsys::Error error = m_lock.syncIfQuiet(m_staged.size() + 1, ownBytes + 4096, synced))
            return fail(m_staged.front().shown, error);
        if (synced)
            return true;
    }
    // The new files and the record are synced together; the record checks the files' content,
    // so the order in which they reach the disk does not matter.
    std::vector<std::string> synced;
    for (const Staged& staged : m_staged)
        synced.push_back(staged.temporary);
    if (several)
        synced.push_back(m_intent);
    std::size_t failed = 0;
    bool namesToo = false;
    if (fsys::Error error = fsys::syncFiles(synced, failed, namesToo))
        return fail(m_staged[std::min(failed, m_staged.size() - 1)].shown, error);
    if (!several || namesToo)
        return true;
    // The temporaries' and the record's names must outlast a power cut before any rename.
    for (const std::string& folder : targetFolders()) {
        if (fsys::Error error = fsys::syncFolder(folder))
            return fail(m_staged.front().shown, error);
    }
    return true;
}

bool FileReplacer::replaceTargets()
{
    // Files written in place are finished first: each gets its access.
    for (Staged& staged : m_staged) {
        if (!staged.inPlace)
            continue;
        if (fsys::Error error = fsys::setAccessOf(staged.target, staged.mode))
            return fail(staged.shown, error);
        staged.replaced = true;
    }
    for (Staged& staged : m_staged) {
        if (staged.inPlace)
            continue;
        // A folder that appeared at a target's name is never replaced (EISDIR).
        if (fsys::Error error = fsys::replace(staged.temporary, staged.target))
            return fail(staged.shown, error);
        staged.replaced = true;
    }
    return true;
}

void FileReplacer::finish()
{
    m_committed = true;
    for (const std::string& folder : targetFolders())
        fsys::syncFolder(folder);
    std::vector<std::string> backups;
    for (const Staged& staged : m_staged) {
        if (!staged.backup.empty())
            backups.push_back(staged.backup);
    }
    fsys::removeAll(backups);
    discard(); // every target replaced: only the record is left to remove
}

void FileReplacer::rollBack()
{
    // A kill from here on must undo, not complete, the save.
    if (m_intentFile.isOpen())
        fsys::write(m_intentFile, "undo\n", 5);
    bool stuck = false;
    for (auto staged = m_staged.rbegin(); staged != m_staged.rend(); ++staged) {
        if (!staged->replaced)
            continue;
        if (!staged->backup.empty()) {
            // If the old file cannot be put back, its second name and the record (which says
            // to put it back) must stay for the next save into this folder.
            if (fsys::replace(staged->backup, staged->target)) {
                stuck = true;
                continue;
            }
            staged->backup.clear();
        } else if (fsys::remove(staged->target)) {
            // A new file that cannot be taken away stays named in the record (being undone).
            stuck = true;
            continue;
        } else if (staged->inPlace) {
            staged->temporary.clear(); // removed: nothing is left of it
        }
        staged->replaced = false;
    }
    if (stuck) {
        fsys::close(m_intentFile);
        m_intent.clear();
    }
    discard();
}

void FileReplacer::discard()
{
    if (m_file.isOpen())
        fsys::close(m_file);
    // A file written in place that cannot be removed stays named in the record of new files,
    // for the next save into the folder.
    bool keepNewRecord = false;
    for (Staged& staged : m_staged) {
        if (!staged.replaced && !staged.temporary.empty()) {
            const fsys::Error error = fsys::remove(staged.temporary);
            keepNewRecord = keepNewRecord || (staged.inPlace && error && error.code != ENOENT);
        }
        if (!staged.backup.empty() && !staged.replaced)
            fsys::remove(staged.backup);
    }
    if (!m_intent.empty()) {
        fsys::close(m_intentFile);
        fsys::remove(m_intent);
        m_intent.clear();
    }
    if (!m_newRecord.empty() && !keepNewRecord)
        fsys::remove(m_newRecord);
    m_newRecord.clear();
    m_fresh.clear();
    m_staged.clear();
    m_buffer.clear();
    m_lock.unlock();
}

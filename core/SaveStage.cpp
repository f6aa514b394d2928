#include "core/SaveStage.h"

#include "core/PathForm.h"

#include <algorithm>
#include <cerrno>

namespace savestage {
namespace {

constexpr std::string_view kPrefix = ".velmora-";
constexpr std::string_view kSuffix = ".stage";
constexpr std::size_t kLetters = 16;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

} // namespace

std::string stageName(std::string_view random)
{
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kLetters; ++i)
        name += kAlphabet[static_cast<unsigned char>(random[i % random.size()]) & 31];
    name += kSuffix;
    return name;
}

bool isStageName(std::string_view name)
{
    if (name.size() != kPrefix.size() + kLetters + kSuffix.size() ||
        name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view letters = name.substr(kPrefix.size(), kLetters);
    return letters.find_first_not_of(kAlphabet) == std::string_view::npos;
}

std::string parentOf(const std::string& path)
{
    const std::size_t length = FolderPartLength(path, kNativePathForm);
    if (length == 0)
        return ".";
    return length == 1 ? path.substr(0, 1) : path.substr(0, length - 1);
}

std::string baseName(const std::string& path)
{
    return path.substr(FolderPartLength(path, kNativePathForm));
}

std::string inFolder(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (folder != "/")
        path += separatorOf(kNativePathForm);
    path += name;
    return path;
}

FileId idOf(const fsys::Info& info)
{
    return {info.device, info.inode};
}

bool provablyOurs(const fsys::Info& stage, const fsys::Info& folder)
{
    if (stage.kind != fsys::Kind::Directory)
        return false;
    if (!fsys::ownersKept())
        return true;
    return stage.owner == fsys::currentUser() &&
           ((stage.mode & 022) == 0 || (folder.mode & 01000) == 0);
}

bool recordIsOurs(const fsys::Info& record, const fsys::Info& folder)
{
    return record.kind == fsys::Kind::Regular &&
           (!fsys::ownersKept() || (record.owner == fsys::currentUser() &&
                                    ((record.mode & 022) == 0 || (folder.mode & 01000) == 0)));
}

bool openStage(const fsys::Folder& folder, const fsys::Info& folderInfo, const std::string& name,
               fsys::Folder& stage, fsys::Info& info)
{
    return !fsys::openFolderAt(folder, name, stage) && !fsys::lookUpOpen(stage.file(), info) &&
           info.device == folderInfo.device && provablyOurs(info, folderInfo);
}

RecordFound readRecord(const fsys::Folder& stage, const fsys::Info& folderInfo, std::string& bytes)
{
    const std::string name(kRecordName);
    fsys::Info info;
    if (fsys::lookUpAt(stage, name, info))
        return RecordFound::Unreadable;
    if (info.kind == fsys::Kind::Missing)
        return RecordFound::None;
    fsys::File file;
    if (fsys::openForReadingAt(stage, name, file) || fsys::lookUpOpen(file, info))
        return recordIsOurs(info, folderInfo) ? RecordFound::Unreadable : RecordFound::Foreign;
    if (!recordIsOurs(info, folderInfo))
        return RecordFound::Foreign;
    char chunk[65536];
    for (;;) {
        std::size_t got = 0;
        if (fsys::read(file, chunk, sizeof chunk, got))
            return RecordFound::Unreadable;
        if (got == 0)
            return RecordFound::Read;
        bytes.append(chunk, got);
        if (bytes.size() > (256u << 20))
            return RecordFound::Unreadable;
    }
}

bool contentChecks(const fsys::Folder& in, const std::string& name, std::int64_t size,
                   std::uint64_t check)
{
    fsys::File file;
    if (fsys::openForReadingAt(in, name, file))
        return false;
    std::string chunk(1 << 20, '\0');
    ContentCheck content;
    std::int64_t found = 0;
    for (;;) {
        std::size_t got = 0;
        if (fsys::read(file, chunk.data(), chunk.size(), got))
            return false;
        if (got == 0)
            return found == size && content.value() == check;
        content.add(std::string_view(chunk.data(), got));
        found += static_cast<std::int64_t>(got);
    }
}

fsys::Error removeStage(const fsys::Folder& folder, const std::string& name, fsys::Folder& stage,
                        const std::function<void()>& between)
{
    std::vector<std::string> names;
    if (fsys::Error error = fsys::listFolder(stage, names))
        return error;
    // The record goes first: a staging folder left without one is removed whole next time.
    const auto record = std::find(names.begin(), names.end(), kRecordName);
    if (record != names.end())
        std::rotate(names.begin(), record, record + 1);
    fsys::Error first;
    std::size_t done = 0;
    for (const std::string& entry : names) {
        if (fsys::Error error = fsys::removeAt(stage, entry); error && !first)
            first = error;
        if (++done % 256 == 0 && between)
            between();
    }
    // The name is removed only while it still names the folder emptied (and a removal of a
    // folder never follows a link). The handle goes first: Windows removes no folder held open
    // as this one is.
    fsys::Info held;
    fsys::Info there;
    if (!first)
        first = fsys::lookUpOpen(stage.file(), held);
    if (!first)
        first = fsys::lookUpAt(folder, name, there);
    // Someone moved the emptied folder away and put something else at its name: that is not
    // this save's to remove, and nothing of the save's is left in it (the empty folder stays
    // where they put it). Where the system could not tell the entry's identity, the folder was
    // held open so that nobody could move it (Windows).
    const bool moved = !first && there.inode != 0 && idOf(held) != idOf(there);
    stage.close();
    if (moved)
        return {};
    if (!first)
        first = fsys::removeFolderAt(folder, name);
    // Moved away between that look and the removal: the same as above.
    if (first.code == ENOENT || first.code == ENOTDIR || first.code == ENOTEMPTY ||
        first.code == EEXIST) {
        fsys::Info now;
        if (!fsys::lookUpAt(folder, name, now) &&
            (now.kind == fsys::Kind::Missing || idOf(now) != idOf(held)))
            return {};
    }
    return first;
}

} // namespace savestage

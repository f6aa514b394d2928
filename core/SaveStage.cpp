#include "core/SaveStage.h"

#include "core/PathForm.h"

#include <algorithm>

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
    // Only this user (or root) makes a folder owned by this user. Its content is the user's
    // alone if nobody else may write it, or if whoever may write it (a disk without permission
    // bits, such as the FAT family, shows every file as the user's, writable as the mount
    // says) may also replace every file of the folder it lies in: no sticky bit protects them.
    return stage.owner == fsys::currentUser() &&
           ((stage.mode & 022) == 0 || (folder.mode & 01000) == 0);
}

bool recordIsOurs(const fsys::Info& record, const fsys::Info& folder)
{
    return record.kind == fsys::Kind::Regular &&
           (!fsys::ownersKept() || (record.owner == fsys::currentUser() &&
                                    ((record.mode & 022) == 0 || (folder.mode & 01000) == 0)));
}

bool readRecord(const std::string& path, std::string& bytes)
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
        if (bytes.size() > (256u << 20))
            return false;
    }
}

bool holds(const std::string& path, std::int64_t size, std::uint64_t check)
{
    fsys::File file;
    if (fsys::openForReading(path, file))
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

bool removeStage(const std::string& stage, const std::function<void()>& between)
{
    std::vector<std::string> names;
    if (fsys::listFolder(stage, names))
        return false;
    // The record goes first: a staging folder left without one is removed whole next time.
    const auto record = std::find(names.begin(), names.end(), kRecordName);
    if (record != names.end())
        std::rotate(names.begin(), record, record + 1);
    bool all = true;
    std::size_t done = 0;
    for (const std::string& name : names) {
        all = !fsys::remove(inFolder(stage, name)) && all;
        if (++done % 256 == 0 && between)
            between();
    }
    return all && !fsys::removeFolder(stage);
}

} // namespace savestage

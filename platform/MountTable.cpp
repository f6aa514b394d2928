/*
 * Turns the system's mount table into the list of volumes offered for browsing. systemVolumes()
 * returns the drive roots if there are any; otherwise parse() splits the table's text into entries
 * and browsable() filters, sorts and merges their mount points. browsable() asks volumeOf() for
 * the volume that holds the home folder, so that it stays listed even below a system folder. Path
 * tests go through isAtOrBelow(), which compares whole path components.
 */
#include "platform/MountTable.h"

#include "core/PathForm.h"
#include "platform/FileNames.h"
#include "platform/PlatformFiles.h"

#include <algorithm>
#include <iterator>

namespace {

// Matched as whole names, so a FUSE type is listed with its suffix, and one that is not here, such
// as "fuse.sshfs", counts as a real volume.
constexpr std::string_view kPseudoTypes[] = {
    "autofs",     "binfmt_misc", "bpf",           "cgroup",    "cgroup2",  "configfs",
    "debugfs",    "devpts",      "devtmpfs",      "efivarfs",  "fusectl",  "fuse.gvfsd-fuse",
    "fuse.lxcfs", "fuse.portal", "fuse.snapfuse", "hugetlbfs", "mqueue",   "nfsd",
    "nsfs",       "overlay",     "pipefs",        "proc",      "pstore",   "ramfs",
    "rpc_pipefs", "securityfs",  "selinuxfs",     "sockfs",    "squashfs", "sysfs",
    "tmpfs",      "tracefs",     "zfs_snapshot"};

constexpr std::string_view kSystemFolders[] = {
    "/bin",  "/boot", "/dev",  "/efi",  "/etc", "/lib", "/lib32", "/lib64",
    "/proc", "/run",  "/sbin", "/snap", "/sys", "/tmp", "/usr",   "/var"};

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `path` is `folder` or a path below it. A folder that ends in a separator is a root ("/",
// "C:\"); a drive letter matches in either case ("c:\x" is on "C:\").
bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    constexpr PathForm form = kNativePathForm;
    if (form == PathForm::Windows &&
        (path.find('/') != std::string_view::npos || folder.find('/') != std::string_view::npos)) {
        // Both separators alike ('/' is never the second byte of a double-byte character).
        std::string slashlessPath(path);
        std::string slashlessFolder(folder);
        std::replace(slashlessPath.begin(), slashlessPath.end(), '/', '\\');
        std::replace(slashlessFolder.begin(), slashlessFolder.end(), '/', '\\');
        // Neither copy holds a '/' any more, so this call passes the branch by and the recursion
        // ends after one level.
        return isAtOrBelow(slashlessPath, slashlessFolder);
    }
    if (folder.empty() || path.size() < folder.size())
        return false;
    std::size_t same = 0;
    if (form == PathForm::Windows && folder.size() >= 2 && folder[1] == ':' &&
        isDriveLetter(folder[0])) {
        // Setting bit 0x20 makes an ASCII letter lower case: 'C' (0x43) becomes 'c' (0x63). The
        // letter is then left out of the exact comparison below.
        if ((path[0] | 0x20) != (folder[0] | 0x20))
            return false;
        same = 1;
    }
    if (path.substr(same, folder.size() - same) != folder.substr(same))
        return false;
    if (path.size() == folder.size() || FolderPartLength(folder, form) == folder.size())
        return true;
    // The match must end where a component ends: "/media/usb2" starts with "/media/usb", but has
    // '2' and no separator at index 10, so it is not below it.
    return NextSeparator(path, folder.size(), form) == folder.size();
}

bool isPseudo(const MountEntry& entry)
{
    return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), entry.fsType) !=
           std::end(kPseudoTypes);
}

bool isBelowSystemFolder(std::string_view mountPoint)
{
    // Tested before the table, where "/run" would match these mounts as well.
    if (isAtOrBelow(mountPoint, "/run/media"))
        return false;
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](std::string_view folder) { return isAtOrBelow(mountPoint, folder); });
}

} // namespace

std::string MountTable::unescape(std::string_view field)
{
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three octal digits after the backslash; anything else is copied as it
        // stands. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<MountEntry> MountTable::parse(std::string_view mountInfo)
{
    std::vector<MountEntry> entries;
    std::size_t lineStart = 0;
    while (lineStart < mountInfo.size()) {
        std::size_t lineEnd = mountInfo.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = mountInfo.size();
        const std::string_view line = mountInfo.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (start < line.size()) {
            const std::size_t end = std::min(line.find(' ', start), line.size());
            if (end > start)
                fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        // The number of optional fields varies, so the type and source are found from the "-" and
        // not by a fixed index. Six fields must come before it and two after it; an empty line has
        // no "-" and is skipped here too.
        if (separator == fields.end() || std::distance(fields.begin(), separator) < 6 ||
            std::distance(separator, fields.end()) < 3)
            continue;
        // Decoding has to wait until the line is split, or a space inside a mount point would end
        // its field early.
        entries.push_back({unescape(fields[3]), unescape(fields[4]), unescape(*(separator + 1)),
                           unescape(*(separator + 2))});
    }
    return entries;
}

std::string MountTable::volumeOf(const std::vector<std::string>& mountPoints,
                                 const std::string& path)
{
    std::string best;
    for (const std::string& mountPoint : mountPoints) {
        // The longest match is the innermost volume: "/home/user" lies on both "/" and "/home",
        // and "/home" wins in whatever order they are listed.
        if (isAtOrBelow(path, mountPoint) && (best.empty() || mountPoint.size() > best.size()))
            best = mountPoint;
    }
    return best;
}

std::vector<std::string> MountTable::browsable(const std::vector<MountEntry>& entries,
                                               const std::string& home)
{
    std::vector<std::string> real;
    for (const MountEntry& entry : entries) {
        if (!isPseudo(entry))
            real.push_back(entry.mountPoint);
    }
    const std::string homeVolume = home.empty() ? std::string() : volumeOf(real, home);

    std::vector<std::string> volumes;
    for (const std::string& mountPoint : real) {
        // The root is left out here because it is put in front at the end; the test for an empty
        // string must come before front().
        if (mountPoint == "/" || mountPoint.empty() || mountPoint.front() != '/')
            continue;
        // A mount at "/var/home" lies below "/var" and would be dropped, but it stays when it
        // holds the home folder.
        if (mountPoint == homeVolume || !isBelowSystemFolder(mountPoint))
            volumes.push_back(mountPoint);
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const std::string& a, const std::string& b) { return FileNames::less(a, b); });
    // unique() drops only equal neighbours, so it needs the sorted list. The root goes in
    // afterwards, so that sorting cannot move it from the front.
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
    volumes.insert(volumes.begin(), "/");
    return volumes;
}

std::vector<std::string> MountTable::systemVolumes()
{
    std::vector<std::string> drives = pfiles::driveRoots();
    if (!drives.empty())
        return drives;
    return browsable(parse(pfiles::mountInfoText()), pfiles::homeFolder());
}

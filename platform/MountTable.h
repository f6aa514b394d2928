#pragma once

#include <string>
#include <string_view>
#include <vector>

// One line of /proc/self/mountinfo, with its escapes (\040 for a space and so on) decoded.
struct MountEntry
{
    std::string root;       // the mounted folder inside its file system
    std::string mountPoint; // where it is mounted
    std::string fsType;
    std::string source;
};

// The system's mounted volumes and which of them a user browses as "drives".
class MountTable
{
public:
    // Parses mountinfo text; lines that are not well formed are skipped.
    static std::vector<MountEntry> parse(std::string_view mountInfo);

    // The mount points a user browses, the root "/" first, then sorted by FileNames::less: every
    // mount that is neither a pseudo file system (proc, sysfs, tmpfs, cgroup, squashfs, overlay,
    // ...) nor below a system folder (/proc, /sys, /dev, /run except /run/media, /boot, /usr,
    // /var, /snap, ...), and always the root and the volume that holds `home`. A mount point
    // mounted twice is listed once.
    static std::vector<std::string> browsable(const std::vector<MountEntry>& entries,
                                              const std::string& home);

    // browsable() on this process's mount table and home folder; just "/" if the table is
    // unreadable. Where volumes are drive letters, the drives' roots.
    static std::vector<std::string> systemVolumes();

    // The entry of `mountPoints` that holds `path` (the longest one that is `path` or a folder
    // above it), or an empty string if none does.
    static std::string volumeOf(const std::vector<std::string>& mountPoints,
                                const std::string& path);

    // Decodes the octal escapes of a mountinfo field ("\040" -> ' ').
    static std::string unescape(std::string_view field);
};

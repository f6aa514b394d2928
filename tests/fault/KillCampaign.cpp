// Kills saves with SIGKILL at random instants and checks what the user finds: right after the
// kill, after the interrupted save is settled (as the next save into the folder does first), and
// after the next save. On the build disk and, where this machine can mount them, on exFAT and
// vfat images. Prints one table row per case and fails if a playlist was ever broken or missing,
// an album stayed mixed once settled, anything of ours was left after the next save, or no kill
// of a case landed inside a save (it would have tried nothing).
//
//   velmora_kill_campaign SCRATCH [RUNS] [SECONDS_PER_CASE]
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/SaveRecovery.h"
#include "core/TWorkList.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Saves on the build disk; on the images (slower, some through FUSE) a fifth of each.
int kOldPages = 90;
int kNewPages = 100;
int kOldEntries = 20000;
int kNewEntries = 30000;

struct Tally
{
    int runs = 0;
    int landed = 0;           // kills that hit a save before it returned
    int mixedAfterKill = 0;   // albums neither wholly old nor wholly new right after the kill
    int mixedAfterSettle = 0; // ... after the interrupted save was settled
    int brokenPlaylists = 0;  // playlists missing or neither old nor new, at any check
    int leftovers = 0;        // files of ours after the next save
    bool failed() const
    {
        return mixedAfterSettle || brokenPlaylists || leftovers || (runs > 0 && landed == 0);
    }
};

TWorkList albumList(const std::string& tag, int pages)
{
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < pages; ++i)
        list.Append("/pictures/", tag + "-" + std::to_string(i) + ".jpg");
    return list;
}

TWorkList playlistList(const std::string& tag, int entries)
{
    TWorkList list(PathForm::Posix);
    for (int i = 0; i < entries; ++i)
        list.Append("/music/a folder with a longer name/", tag + "-" + std::to_string(i) + ".mp3");
    return list;
}

std::string playlistBytes(const TWorkList& list)
{
    std::string bytes;
    for (int i = 0; i < list.Count(); ++i)
        bytes += list.FullPath(i) + "\r\n";
    return bytes;
}

bool saveAlbum(const std::string& folder, const std::string& tag, int pages)
{
    return WriteAlbum(folder + "/index.html", albumList(tag, pages), 1, 1, false, PathForm::Posix)
        .ok;
}

bool savePlaylist(const std::string& folder, const TWorkList& list)
{
    return WritePlaylist(list, list.Count(), folder + "/list.m3u").ok;
}

// The tag of every page the index page lists, or empty if the index page is missing.
std::vector<std::string> albumTags(const std::string& folder)
{
    const std::string index = testfiles::readFile(folder + "/index.html");
    std::vector<std::string> tags;
    for (std::size_t at = 0; (at = index.find("<A HREF = \"", at)) != std::string::npos;) {
        at += 11;
        const std::string name = index.substr(at, index.find('"', at) - at);
        const std::string page = testfiles::readFile(folder + "/" + name);
        const std::size_t from = page.find("/pictures/");
        const std::size_t to = page.find('-', from);
        tags.push_back(from == std::string::npos ? "?" : page.substr(from + 10, to - from - 10));
    }
    return tags;
}

// Wholly the old album or wholly the new one.
bool albumIsWhole(const std::string& folder, const std::string& oldTag, const std::string& newTag)
{
    const std::vector<std::string> tags = albumTags(folder);
    const std::set<std::string> distinct(tags.begin(), tags.end());
    if (distinct.size() != 1)
        return false;
    return (tags.size() == static_cast<std::size_t>(kOldPages) && *distinct.begin() == oldTag) ||
           (tags.size() == static_cast<std::size_t>(kNewPages) && *distinct.begin() == newTag);
}

// Runs `save` in a child and returns how long it took.
template <typename Save> double timeInChild(Save save)
{
    const auto start = Clock::now();
    testsupport::ChildProcess child([&] { return save() ? 0 : 1; });
    child.wait();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Tally runCase(const std::string& folder, bool album, int runs, double budget, std::mt19937& random)
{
    Tally tally;
    const TWorkList oldList = playlistList("old", kOldEntries);
    const std::string oldBytes = playlistBytes(oldList);
    const auto prepare = [&] {
        testfiles::emptyFolder(folder);
        return album ? saveAlbum(folder, "old", kOldPages) : savePlaylist(folder, oldList);
    };
    if (!prepare()) {
        std::printf("cannot save in %s\n", folder.c_str());
        tally.leftovers = -1;
        return tally;
    }
    double longest = 1e9; // the quickest of a few saves, so that most kills land in one
    for (int i = 0; i < 3; ++i) {
        longest = std::min(longest, timeInChild([&] {
                               return album
                                          ? saveAlbum(folder, "new", kNewPages)
                                          : savePlaylist(folder, playlistList("new", kNewEntries));
                           }));
        prepare();
    }

    const double timed = longest;

    // Each run's next save, of the old size, is the following run's old album or playlist.
    std::string oldTag = "old";
    std::string oldPlaylist = oldBytes;
    const auto start = Clock::now();
    for (int run = 0; run < runs; ++run) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > budget)
            break;
        ++tally.runs;
        const std::string tag = "new" + std::to_string(run);
        const TWorkList newList = playlistList(tag, kNewEntries);
        const std::string newBytes = playlistBytes(newList);
        testsupport::ChildProcess child([&] {
            return (album ? saveAlbum(folder, tag, kNewPages) : savePlaylist(folder, newList)) ? 0
                                                                                               : 1;
        });
        std::uniform_int_distribution<long> delay(0, static_cast<long>(longest * 1.1e6));
        ::usleep(static_cast<useconds_t>(delay(random)));
        child.kill();
        const bool landed = child.wait().signal != 0;
        tally.landed += landed;
        // The save ended before the kill: the machine may be quicker now than when the saves
        // were timed (other work on it has ended), so the next kill comes sooner; after a kill
        // that landed, the window grows back towards the time measured.
        longest = landed ? std::min(timed, longest * 1.25) : longest / 2;

        const std::string nextTag = "next" + std::to_string(run);
        if (album) {
            tally.mixedAfterKill += !albumIsWhole(folder, oldTag, tag);
            RecoverFolder(folder);
            tally.mixedAfterSettle += !albumIsWhole(folder, oldTag, tag);
            if (!saveAlbum(folder, nextTag, kOldPages))
                ++tally.mixedAfterSettle;
            oldTag = nextTag;
        } else {
            const std::string found = testfiles::readFile(folder + "/list.m3u");
            tally.brokenPlaylists += found != oldPlaylist && found != newBytes;
            RecoverFolder(folder);
            const std::string settled = testfiles::readFile(folder + "/list.m3u");
            tally.brokenPlaylists += settled != found;
            const TWorkList nextList = playlistList(nextTag, kOldEntries);
            if (!savePlaylist(folder, nextList))
                ++tally.brokenPlaylists;
            oldPlaylist = playlistBytes(nextList);
        }
        tally.leftovers += static_cast<int>(testfiles::leftovers(folder).size());
    }
    return tally;
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Mounts a fresh `type` ("exfat" or "vfat") image at `mountPoint`: with the kernel's driver
// where it has one, else through FUSE. Returns why not, or empty on success.
std::string mountImage(const std::string& type, const std::string& image,
                       const std::string& mountPoint, std::string& loopDevice)
{
    if (::geteuid() != 0)
        return "needs root to mount an image";
    const std::string mkfs = type == "exfat" ? "mkfs.exfat" : "mkfs.vfat";
    if (!run("command -v " + mkfs))
        return mkfs + " is missing";
    ::unlink(image.c_str());
    if (!run("truncate -s 256M '" + image + "'") || !run(mkfs + " '" + image + "'"))
        return "cannot make the image";
    ::mkdir(mountPoint.c_str(), 0755);
    if (run("mount -t " + type + " -o loop '" + image + "' '" + mountPoint + "'"))
        return {};
    // FUSE's vfat driver cannot list a folder; exFAT's FUSE driver can stand in for the kernel's.
    if (type != "exfat")
        return "the kernel has no " + type + " driver";
    const std::string fuse = "mount.exfat-fuse";
    if (!run("command -v " + fuse))
        return "the kernel has no exfat driver and " + fuse + " is missing";
    FILE* pipe = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char device[256] = {};
    if (pipe) {
        if (!std::fgets(device, sizeof device, pipe))
            device[0] = '\0';
        ::pclose(pipe);
    }
    loopDevice = device;
    while (!loopDevice.empty() && loopDevice.back() == '\n')
        loopDevice.pop_back();
    if (loopDevice.empty())
        return "the kernel has no exfat driver and no loop device is free";
    if (run(fuse + " '" + loopDevice + "' '" + mountPoint + "'"))
        return {};
    run("losetup -d '" + loopDevice + "'");
    loopDevice.clear();
    return "the kernel has no " + type + " driver and " + fuse + " could not mount the image";
}

void unmount(const std::string& mountPoint, const std::string& loopDevice)
{
    run("umount '" + mountPoint + "'");
    if (!loopDevice.empty())
        run("losetup -d '" + loopDevice + "'");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCRATCH [RUNS] [SECONDS_PER_CASE]\n", argv[0]);
        return 2;
    }
    const std::string scratch = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
    const double budget = argc > 3 ? std::atof(argv[3]) : 10.0;
    ::mkdir(scratch.c_str(), 0755);
    std::mt19937 random(std::random_device{}());

    struct Place
    {
        std::string name;
        std::string folder;
        std::string skipped;
        std::string loopDevice;
    };
    std::vector<Place> places{{"build disk", scratch + "/disk", {}, {}}};
    for (const std::string type : {"exfat", "vfat"}) {
        Place place{type + " image", scratch + "/" + type, {}, {}};
        place.skipped =
            mountImage(type, scratch + "/" + type + ".img", place.folder, place.loopDevice);
        places.push_back(place);
    }

    std::printf("| case | runs | kills mid-save | mixed right after kill | mixed once settled | "
                "broken or missing playlists | leftovers after next save |\n"
                "|---|---|---|---|---|---|---|\n");
    bool failed = false;
    for (Place& place : places) {
        for (const bool album : {true, false}) {
            const std::string name = (album ? "album, " : "playlist, ") + place.name;
            if (!place.skipped.empty()) {
                std::printf("| %s | skipped: %s | | | | | |\n", name.c_str(),
                            place.skipped.c_str());
                continue;
            }
            ::mkdir(place.folder.c_str(), 0755);
            const int scale = place.name == "build disk" ? 1 : 5;
            kOldPages = 90 / scale;
            kNewPages = 100 / scale;
            kOldEntries = 20000 / scale;
            kNewEntries = 30000 / scale;
            const Tally t = runCase(place.folder, album, runs, budget, random);
            std::printf("| %s | %d | %d | %s | %s | %d | %d |\n", name.c_str(), t.runs, t.landed,
                        album ? std::to_string(t.mixedAfterKill).c_str() : "-",
                        album ? std::to_string(t.mixedAfterSettle).c_str() : "-", t.brokenPlaylists,
                        t.leftovers);
            std::fflush(stdout);
            failed = failed || t.failed() || t.runs == 0;
            testfiles::emptyFolder(place.folder);
        }
        if (place.skipped.empty() && place.name != "build disk")
            unmount(place.folder, place.loopDevice);
    }
    return failed ? 1 : 0;
}

// Each comparison measures one core operation and a plain baseline, the code a competent
// programmer would write for the same work, in the same run, and prints "ratio NAME VALUE" (our
// time / baseline time, from the medians of at least five repetitions of each side, interleaved
// at random) with both medians. Every benchmark makes the files it reads and puts in place the
// files it overwrites, so any of them runs alone or in any order. Files are written in
// VELMORA_BENCH_DIR, or else in "bench-work" beside this executable.
#include "bench/support/RatioReporter.h"
#include "core/Album.h"
#include "core/Playlist.h"
#include "core/TWorkList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kListEntries = 100'000;
constexpr int kMillion = 1'000'000;
constexpr int kPlaylistEntries = 1'000'000;
constexpr int kAlbumEntries = 100'000;

std::string g_dir;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "velmora_core_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

std::string workFolder()
{
    if (const char* env = std::getenv("VELMORA_BENCH_DIR"); env && *env)
        return env;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : ".";
    folder = folder.substr(0, folder.rfind('/'));
    return (folder.empty() ? "." : folder) + "/bench-work";
}

void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        die("cannot create " + path);
}

// --- add_files ---------------------------------------------------------------------------

struct AddFilesData
{
    TWorkList list{PathForm::Posix}; // 100,000 entries already there
    std::vector<std::string> names;  // 100,000 names from another folder, all selected
    std::vector<bool> selected;
    std::string directory = "/home/user/Music/Other Folder";
};

const AddFilesData& addFilesData()
{
    static const AddFilesData data = [] {
        AddFilesData d;
        char buffer[64];
        for (int i = 0; i < kListEntries; ++i) {
            std::snprintf(buffer, sizeof buffer, "Track %06d - Existing.mp3", i);
            d.list.Append("/home/user/Music/Folder " + std::to_string(i / 500) + "/", buffer);
        }
        for (int i = 0; i < kListEntries; ++i) {
            std::snprintf(buffer, sizeof buffer, "Track %06d - Added.mp3", i);
            d.names.emplace_back(buffer);
        }
        d.selected.assign(d.names.size(), true);
        return d;
    }();
    return data;
}

void BM_AddFiles(benchmark::State& state)
{
    const AddFilesData& data = addFilesData();
    std::unique_ptr<TWorkList> list;
    for (auto _ : state) {
        state.PauseTiming();
        list.reset();
        list = std::make_unique<TWorkList>(data.list);
        state.ResumeTiming();
        const int added = list->AddFiles(data.directory, data.names, data.selected);
        benchmark::DoNotOptimize(added);
    }
    // The timing has ended: what follows is not measured.
    if (list && list->Count() != 2 * kListEntries)
        state.SkipWithError("AddFiles appended the wrong number of entries");
}

// The least AddFiles must do: check each name against a hash set of the names already there
// (built before the timing, as the list's own index is), then append name and prefix.
void BM_AddFilesBaseline(benchmark::State& state)
{
    const AddFilesData& data = addFilesData();
    std::unique_ptr<std::vector<std::string>> names;
    std::unique_ptr<std::vector<std::string>> prefixes;
    std::unique_ptr<std::unordered_set<std::string_view>> present;
    for (auto _ : state) {
        state.PauseTiming();
        present.reset();
        names.reset();
        prefixes.reset();
        names = std::make_unique<std::vector<std::string>>(data.list.Names());
        prefixes = std::make_unique<std::vector<std::string>>(data.list.Prefixes());
        present =
            std::make_unique<std::unordered_set<std::string_view>>(names->begin(), names->end());
        present->reserve(names->size() + data.names.size()); // no regrowth while timed
        state.ResumeTiming();
        const std::string prefix = data.directory + "/";
        for (std::size_t k = 0; k < data.names.size(); ++k) {
            if (data.selected[k] && present->insert(data.names[k]).second) {
                names->push_back(data.names[k]);
                prefixes->push_back(prefix);
            }
        }
        benchmark::DoNotOptimize(names->data());
        benchmark::DoNotOptimize(prefixes->data());
    }
}

// --- add_one_into_million -----------------------------------------------------------------

// A list of a million entries from a thousand folders, and the two names each call offers:
// one not yet in the list (its number changes each call) and one that is. Names are of a
// common length, longer than a string holds without allocating.
struct MillionData
{
    TWorkList list{PathForm::Posix};
    std::vector<std::string> names{"New 0000000 - Song Title.mp3",
                                   "Track 0500000 - Song Title.mp3"};
    std::vector<bool> selected{true, true};
    std::string directory = "/home/user/Music/New Folder";
};

MillionData& millionData()
{
    static MillionData data = [] {
        MillionData d;
        char buffer[64];
        for (int i = 0; i < kMillion; ++i) {
            std::snprintf(buffer, sizeof buffer, "Track %07d - Song Title.mp3", i);
            d.list.Append("/home/user/Music/Folder " + std::to_string(i / 1000) + "/", buffer);
        }
        return d;
    }();
    return data;
}

// Writes `n` into the seven digits after "New " without allocating.
void numberName(std::string& name, unsigned n)
{
    for (std::size_t at = 10; at >= 4; --at, n /= 10)
        name[at] = static_cast<char>('0' + n % 10);
}

// AddFiles of one new name and one duplicate into the million; the new entry is deleted again
// (the last entry: O(1)) so that every call meets the same list.
void BM_AddOneIntoMillion(benchmark::State& state)
{
    MillionData& data = millionData();
    unsigned n = 0;
    for (auto _ : state) {
        numberName(data.names[0], n++);
        const int added = data.list.AddFiles(data.directory, data.names, data.selected);
        data.list.SetSelectedIndex(data.list.Count() - 1);
        data.list.DeleteSelected();
        benchmark::DoNotOptimize(added);
    }
    if (data.list.Count() != kMillion)
        state.SkipWithError("the list did not keep its size");
}

// The same work done plainly: a hash set of the names for the check, and two vectors of strings
// with room reserved, so that no call moves the million.
void BM_AddOneIntoMillionBaseline(benchmark::State& state)
{
    MillionData& data = millionData();
    static std::vector<std::string> names = [&] {
        std::vector<std::string> v;
        v.reserve(kMillion + 16);
        v.assign(data.list.Names().begin(), data.list.Names().end());
        return v;
    }();
    static std::vector<std::string> prefixes = [&] {
        std::vector<std::string> v;
        v.reserve(kMillion + 16);
        v.assign(data.list.Prefixes().begin(), data.list.Prefixes().end());
        return v;
    }();
    static std::unordered_set<std::string> present(names.begin(), names.end());
    std::vector<std::string> offered = data.names;
    unsigned n = 0;
    for (auto _ : state) {
        numberName(offered[0], n++);
        const std::string prefix = data.directory + "/";
        int added = 0;
        for (std::size_t k = 0; k < offered.size(); ++k) {
            if (data.selected[k] && present.insert(offered[k]).second) {
                names.push_back(offered[k]);
                prefixes.push_back(prefix);
                ++added;
            }
        }
        present.erase(names.back());
        names.pop_back();
        prefixes.pop_back();
        benchmark::DoNotOptimize(added);
    }
    if (names.size() != kMillion || present.size() != kMillion)
        state.SkipWithError("the baseline did not keep its size");
}

// --- playlist ----------------------------------------------------------------------------

// `count` entries, a thousand a folder "<folder> N/", named by `format` from their number.
TWorkList numberedList(int count, const std::string& folder, const char* format)
{
    TWorkList list(PathForm::Posix);
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, format, i);
        list.Append(folder + " " + std::to_string(i / 1000) + "/", buffer);
    }
    return list;
}

const TWorkList& playlistList()
{
    static const TWorkList list =
        numberedList(kPlaylistEntries, "/home/user/Music/Artist", "Track %06d - Song Title.mp3");
    return list;
}

const std::string& playlistBytes()
{
    static const std::string bytes = [] {
        const TWorkList& list = playlistList();
        std::string b;
        for (int i = 0; i < list.Count(); ++i) {
            b += list.FullPath(i);
            b += "\r\n";
        }
        return b;
    }();
    return bytes;
}

std::string playlistPath()
{
    return g_dir + "/bench.m3u";
}

void BM_WritePlaylist(benchmark::State& state)
{
    const TWorkList& list = playlistList();
    const std::string path = playlistPath();
    for (auto _ : state) {
        const WriteResult result = WritePlaylist(list, list.Count(), path);
        if (!result) {
            state.SkipWithError((result.path + ": " + result.reason).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(playlistBytes().size()));
}

void BM_WritePlaylistBaseline(benchmark::State& state)
{
    const std::string& bytes = playlistBytes();
    const std::string path = g_dir + "/baseline.m3u";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok =
            fd >= 0 &&
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            ::fsync(fd) == 0;
        if (fd < 0 || ::close(fd) != 0 || !ok) {
            state.SkipWithError("baseline write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The file both sides read, written plainly here, not by the save benchmark: the read does not
// depend on which benchmarks ran before it.
const std::string& readPlaylistPath()
{
    static const std::string path = [] {
        const std::string p = g_dir + "/read.m3u";
        const std::string& bytes = playlistBytes();
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::close(fd) != 0)
            die("cannot write " + p);
        return p;
    }();
    return path;
}

void BM_ReadPlaylist(benchmark::State& state)
{
    const std::string& path = readPlaylistPath();
    for (auto _ : state) {
        const PlaylistReadResult result = ReadPlaylist(path);
        if (!result.opened || result.entries.size() != kPlaylistEntries) {
            state.SkipWithError("the playlist did not read back");
            break;
        }
        benchmark::DoNotOptimize(result.entries.data());
    }
}

void BM_ReadPlaylistBaseline(benchmark::State& state)
{
    const std::string& path = readPlaylistPath();
    std::string buffer;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            state.SkipWithError("cannot open the playlist");
            break;
        }
        buffer.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        for (ssize_t n;
             got < buffer.size() && (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;)
            got += static_cast<std::size_t>(n);
        ::close(fd);
        std::size_t lines = 0;
        for (const char* p = buffer.data(); const char* end = buffer.data() + got;) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (!lf)
                break;
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        if (lines != kPlaylistEntries) {
            state.SkipWithError("wrong line count");
            break;
        }
        benchmark::DoNotOptimize(lines);
    }
}

// --- load_playlist -----------------------------------------------------------------------

// Loading the million-line playlist into a work list, as the load command does, against the
// plain way to read such a file into memory: the whole file in one read, cut at each line feed
// into strings (a CR before the line feed dropped), pushed onto a vector. Both start from an
// empty list each time; giving the memory back is not timed.
void BM_LoadPlaylist(benchmark::State& state)
{
    const std::string& path = readPlaylistPath();
    std::unique_ptr<TWorkList> list;
    for (auto _ : state) {
        state.PauseTiming();
        list.reset();
        list = std::make_unique<TWorkList>(PathForm::Posix);
        state.ResumeTiming();
        const PlaylistLoadResult result = LoadPlaylist(path, *list);
        if (result.outcome != PlaylistLoadResult::Outcome::Loaded ||
            result.appended != kPlaylistEntries) {
            state.SkipWithError("the playlist did not load");
            break;
        }
    }
}

void BM_LoadPlaylistBaseline(benchmark::State& state)
{
    const std::string& path = readPlaylistPath();
    std::unique_ptr<std::vector<std::string>> lines;
    for (auto _ : state) {
        state.PauseTiming();
        lines.reset();
        lines = std::make_unique<std::vector<std::string>>();
        state.ResumeTiming();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            state.SkipWithError("cannot open the playlist");
            break;
        }
        std::string buffer(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        for (ssize_t n;
             got < buffer.size() && (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;)
            got += static_cast<std::size_t>(n);
        ::close(fd);
        const char* p = buffer.data();
        const char* const end = buffer.data() + got;
        while (p < end) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* stop = lf ? static_cast<const char*>(lf) : end;
            const char* last = stop > p && stop[-1] == '\r' ? stop - 1 : stop;
            lines->emplace_back(p, last);
            p = lf ? stop + 1 : end;
        }
        if (lines->size() != kPlaylistEntries) {
            state.SkipWithError("wrong line count");
            break;
        }
    }
}

// --- album -------------------------------------------------------------------------------

const TWorkList& albumList()
{
    static const TWorkList list =
        numberedList(kAlbumEntries, "/home/user/Pictures/Trip", "IMG_%06d.jpg");
    return list;
}

std::string albumIndex()
{
    return g_dir + "/album/index.html";
}

// The bytes of every file of the album, by file name, as WriteAlbum writes them.
const std::vector<std::pair<std::string, std::string>>& albumFiles()
{
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        makeFolder(g_dir + "/album");
        if (!WriteAlbum(albumIndex(), albumList(), 5, 3, false, PathForm::Posix))
            die("cannot write the album");
        std::vector<std::pair<std::string, std::string>> out;
        const int pages = (kAlbumEntries + 14) / 15;
        for (int p = 0; p <= pages; ++p) {
            const std::string name = p < pages ? AlbumPageName(p) : "index.html";
            std::FILE* f = std::fopen((g_dir + "/album/" + name).c_str(), "rb");
            if (!f)
                die("cannot read " + name);
            std::string bytes;
            char chunk[65536];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                bytes.append(chunk, n);
            std::fclose(f);
            out.emplace_back(name, std::move(bytes));
        }
        return out;
    }();
    return files;
}

// Removes every file in `folder`.
void emptyFolder(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        die("cannot open " + folder);
    DIR* dir = ::fdopendir(dirFd);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names)
        ::unlink((folder + "/" + name).c_str());
}

void saveAlbum(benchmark::State& state, const TWorkList& list, const std::string& index)
{
    const WriteResult result = WriteAlbum(index, list, 5, 3, false, PathForm::Posix);
    if (!result)
        state.SkipWithError((result.path + ": " + result.reason).c_str());
}

// The plain loop: the same bytes to the same files, then one sync of the file system.
void writeAlbumPlainly(benchmark::State& state, const std::string& folder,
                       const std::vector<std::pair<std::string, std::string>>& files)
{
    bool ok = true;
    for (const auto& [name, bytes] : files) {
        const int fd =
            ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = ok && fd >= 0 &&
             ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0)
            ::close(fd);
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dirFd >= 0 && ::syncfs(dirFd) == 0;
    if (dirFd >= 0)
        ::close(dirFd);
    if (!ok)
        state.SkipWithError("baseline album write failed");
}

// Puts the album's files in `folder` (its path with a final separator) as plain files, as a first
// save left them, and lets the disk settle.
void placeOldAlbum(const std::string& folder)
{
    for (const auto& [name, bytes] : albumFiles()) {
        const int fd =
            ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::close(fd) != 0)
            die("cannot place " + folder + name);
    }
    ::sync();
}

// Times `write` over an existing album in `folder`: before every iteration, untimed, the same
// old files are put in place, so that both sides meet the same folder every time, the first
// time included.
template <typename Write>
void writeOverOldAlbum(benchmark::State& state, const std::string& folder, Write write)
{
    makeFolder(folder);
    for (auto _ : state) {
        state.PauseTiming();
        placeOldAlbum(folder + "/");
        state.ResumeTiming();
        write(folder + "/");
    }
}

void BM_WriteAlbumOverwrite(benchmark::State& state)
{
    writeOverOldAlbum(state, g_dir + "/album-overwrite", [&](const std::string& folder) {
        saveAlbum(state, albumList(), folder + "index.html");
    });
}

void BM_WriteAlbumOverwriteBaseline(benchmark::State& state)
{
    writeOverOldAlbum(state, g_dir + "/album-overwrite-baseline", [&](const std::string& folder) {
        writeAlbumPlainly(state, folder, albumFiles());
    });
}

// Times `write` into `folder` (its path with a final separator), emptied and with the disk quiet
// before each iteration.
template <typename Write>
void writeIntoEmptyFolder(benchmark::State& state, const std::string& folder, Write write)
{
    albumFiles();
    makeFolder(folder);
    for (auto _ : state) {
        state.PauseTiming();
        emptyFolder(folder);
        ::sync();
        state.ResumeTiming();
        write(folder + "/");
    }
}

// Into an empty folder.
void BM_WriteAlbumNew(benchmark::State& state)
{
    writeIntoEmptyFolder(state, g_dir + "/album-new", [&](const std::string& folder) {
        saveAlbum(state, albumList(), folder + "index.html");
    });
}

void BM_WriteAlbumNewBaseline(benchmark::State& state)
{
    writeIntoEmptyFolder(state, g_dir + "/album-new-baseline", [&](const std::string& folder) {
        writeAlbumPlainly(state, folder, albumFiles());
    });
}

// A one-page album saved while another process has 512 MB of unsaved data on the same disk,
// against the same save on a quiet disk.
constexpr std::size_t kForeignBytes = std::size_t(512) << 20;

void makeForeignDirtyData()
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open((g_dir + "/foreign.bin").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string chunk(std::size_t(8) << 20, 'f');
        for (std::size_t done = 0; fd >= 0 && done < kForeignBytes; done += chunk.size()) {
            chunk[done % chunk.size()] ^= 1; // not all one page for the disk to fold
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                ::_exit(1);
        }
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("cannot write the foreign data");
}

const TWorkList& onePageList()
{
    static const TWorkList list = numberedList(15, "/home/user/Pictures/Trip", "IMG_%06d.jpg");
    return list;
}

void BM_AlbumWithForeignDirty(benchmark::State& state)
{
    const std::string folder = g_dir + "/one-page";
    makeFolder(folder);
    for (auto _ : state) {
        state.PauseTiming();
        makeForeignDirtyData();
        state.ResumeTiming();
        saveAlbum(state, onePageList(), folder + "/index.html");
    }
    ::unlink((g_dir + "/foreign.bin").c_str());
}

void BM_AlbumWithForeignDirtyBaseline(benchmark::State& state)
{
    const std::string folder = g_dir + "/one-page";
    makeFolder(folder);
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink((g_dir + "/foreign.bin").c_str());
        ::sync();
        state.ResumeTiming();
        saveAlbum(state, onePageList(), folder + "/index.html");
    }
}

// --- reporting ---------------------------------------------------------------------------

using benchsupport::RatioReporter;

struct Comparison
{
    const char* name;
    void (*ours)(benchmark::State&);
    void (*baseline)(benchmark::State&);
    // Iterations per repetition, fixed so that the library never settles on a single cold call;
    // the slow file benchmarks run once per repetition and their medians of seven decide.
    benchmark::IterationCount iterations;
    int repetitions;
    benchmark::TimeUnit unit = benchmark::kMillisecond;
};

// The disk's speed drifts (a freed block may cost a synchronous discard), so each side runs
// several repetitions, interleaved at random with the other side's, and the medians compare.
constexpr Comparison kComparisons[] = {
    {"add_files", BM_AddFiles, BM_AddFilesBaseline, 20, 5},
    {"add_one_into_million", BM_AddOneIntoMillion, BM_AddOneIntoMillionBaseline, 200'000, 7,
     benchmark::kNanosecond},
    {"write_playlist", BM_WritePlaylist, BM_WritePlaylistBaseline, 2, 7},
    {"read_playlist", BM_ReadPlaylist, BM_ReadPlaylistBaseline, 5, 7},
    {"load_playlist", BM_LoadPlaylist, BM_LoadPlaylistBaseline, 3, 7},
    {"write_album_new", BM_WriteAlbumNew, BM_WriteAlbumNewBaseline, 1, 7},
    {"write_album_overwrite", BM_WriteAlbumOverwrite, BM_WriteAlbumOverwriteBaseline, 1, 7},
    {"album_with_foreign_dirty", BM_AlbumWithForeignDirty, BM_AlbumWithForeignDirtyBaseline, 1, 7},
};

double unitScale(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return 1e9;
    case benchmark::kMicrosecond:
        return 1e6;
    default:
        return 1e3;
    }
}

const char* unitName(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return "ns";
    case benchmark::kMicrosecond:
        return "us";
    default:
        return "ms";
    }
}

} // namespace

int main(int argc, char** argv)
{
    g_dir = workFolder();
    makeFolder(g_dir);

    for (const Comparison& c : kComparisons) {
        for (const bool ours : {true, false}) {
            auto* b = benchmark::RegisterBenchmark(
                (std::string(c.name) + (ours ? "/ours" : "/baseline")).c_str(),
                ours ? c.ours : c.baseline);
            b->Unit(c.unit)->UseRealTime()->Repetitions(c.repetitions)->Iterations(c.iterations);
        }
    }

    std::vector<char*> args;
    benchsupport::interleaveUnlessChosen(argc, argv, args);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = 0;
    for (const Comparison& c : kComparisons) {
        if (!reporter.printRatio(c.name, std::string(c.name) + "/ours",
                                 std::string(c.name) + "/baseline", unitScale(c.unit),
                                 unitName(c.unit)))
            status = 1; // one side ran without the other
    }
    std::fflush(stdout);
    return status;
}

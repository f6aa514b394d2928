#pragma once

// What the window benchmarks share: their data folder, the offscreen platform, a large folder of
// empty files made once and kept, and the reporter that prints "ratio NAME VALUE" from the
// medians of several repetitions.

#include "bench/support/RatioReporter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace benchsupport {

// How long `action` took in all, and the longest time in it between two turns of the event loop
// (a 1 ms timer marks each turn), in milliseconds.
struct Stretch
{
    double longestMs = 0;
    double wholeMs = 0;
};

inline Stretch stretchOf(const std::function<void()>& action)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticks.start();
    clock.start();
    action();
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    ticks.stop();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(now) / 1e6};
}

// The middle of some measurements (the higher of the two middle ones), or -1 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The folder for a benchmark's data: the one the build names (VELMORA_BENCH_DATA_DIR), or else
// `name` in the current folder.
inline std::string dataFolder(const char* name)
{
#ifdef VELMORA_BENCH_DATA_DIR
    (void)name;
    return VELMORA_BENCH_DATA_DIR;
#else
    return std::filesystem::current_path().string() + "/" + name;
#endif
}

// Windows are drawn off screen unless the environment chooses a platform. Call before the
// application starts.
inline void drawOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Fills `folder` with `count` empty files named "/<stem> NNNNN.<ext>" in a scrambled order,
// the extensions taking turns. Made once and kept: a hidden marker says the folder is complete.
inline void prepareFolder(const std::string& folder, int count, const char* stem)
{
    const std::string marker = folder + "/.complete";
    if (std::filesystem::exists(marker))
        return;
    std::filesystem::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/%s %05d.%s", stem, (i * 7919) % count,
                      i % 3 == 0 ? "MP3" : (i % 3 == 1 ? "mid" : "avi"));
        const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        ::close(fd);
    }
    ::close(::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

// Writes a playlist of `entries` lines to `path` once and keeps it: line i is `format` with the
// folder number i / 1000 and i (e.g. "/home/user/Music/Folder %d/Track %07d.mp3"), except that
// a non-empty `firstLine` stands in for line 0. Written beside and renamed, so that a run
// stopped halfway leaves no short playlist behind.
inline void preparePlaylist(const std::string& path, int entries, const char* format,
                            const std::string& firstLine = {})
{
    if (std::filesystem::exists(path))
        return;
    std::ofstream out(path + ".part", std::ios::binary);
    char line[256];
    for (int i = 0; i < entries; ++i) {
        if (i == 0 && !firstLine.empty()) {
            out << firstLine << "\r\n";
            continue;
        }
        const int n = std::min(std::snprintf(line, sizeof line - 2, format, i / 1000, i),
                               static_cast<int>(sizeof line) - 3);
        line[n] = '\r';
        line[n + 1] = '\n';
        out.write(line, n + 2);
    }
    out.close();
    std::filesystem::rename(path + ".part", path);
}

// Prepares `folder` as prepareFolder() does and makes it the current folder, where the main
// window's lists start. False, with the reason printed, when it cannot be entered.
inline bool enterPreparedFolder(const std::string& folder, int count, const char* stem)
{
    prepareFolder(folder, count, stem);
    if (::chdir(folder.c_str()) != 0) {
        std::perror("chdir");
        return false;
    }
    return true;
}

} // namespace benchsupport

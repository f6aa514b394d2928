#pragma once

// What the window benchmarks share: a large folder of empty files made once and kept, and the
// reporter that prints "ratio NAME VALUE" from the medians of several repetitions.

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace benchsupport {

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

} // namespace benchsupport

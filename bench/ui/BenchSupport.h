#pragma once

// What the window benchmarks share: a large folder of empty files made once and kept, and a
// reporter that keeps each benchmark's time so that main can print "ratio NAME VALUE".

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

// Prints as the console reporter does and keeps each benchmark's real time.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_realTime[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double realTime(const std::string& name) const
    {
        const auto it = m_realTime.find(name);
        return it == m_realTime.end() ? 0.0 : it->second;
    }

    // Prints "ratio NAME VALUE", the time of `ours` over that of `baseline`, when both ran.
    void printRatio(const char* name, const std::string& ours, const std::string& baseline) const
    {
        const double oursTime = realTime(ours);
        const double baselineTime = realTime(baseline);
        if (oursTime > 0 && baselineTime > 0)
            std::printf("ratio %s %.2f\n", name, oursTime / baselineTime);
    }

private:
    std::map<std::string, double> m_realTime;
};

} // namespace benchsupport

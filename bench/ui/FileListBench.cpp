// Building the file list of a folder of 50,000 matching files, against the least any file list
// must do: read the folder with readdir and sort the names. Prints "ratio file_list VALUE"
// (ours / baseline) after the run.

#include "FileListBox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFileCount = 50000;
constexpr const char* kMask = "*.mid;*.mp3;*.avi";

#ifdef VELMORA_BENCH_DATA_DIR
const std::string kDataDir = VELMORA_BENCH_DATA_DIR;
#else
const std::string kDataDir = std::filesystem::current_path().string() + "/file_list_data";
#endif

// Made once and kept: a hidden marker says the folder is complete.
void prepareFolder()
{
    const std::string marker = kDataDir + "/.complete";
    if (std::filesystem::exists(marker))
        return;
    std::filesystem::create_directories(kDataDir);
    char name[64];
    for (int i = 0; i < kFileCount; ++i) {
        std::snprintf(name, sizeof name, "/track %05d.%s", (i * 7919) % kFileCount,
                      i % 3 == 0 ? "MP3" : (i % 3 == 1 ? "mid" : "avi"));
        const int fd = open((kDataDir + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        close(fd);
    }
    close(open(marker.c_str(), O_CREAT | O_WRONLY, 0644));
}

void BM_FileList(benchmark::State& state)
{
    FileListBox list;
    list.setMask(kMask);
    list.resize(145, 150);
    list.show();
    for (auto _ : state) {
        list.setDirectory(kDataDir);
        QCoreApplication::processEvents(); // the view's delayed layout belongs to building
        benchmark::DoNotOptimize(list.items().data());
    }
    if (list.count() != kFileCount)
        state.SkipWithError("wrong number of files listed");
}
BENCHMARK(BM_FileList)->Unit(benchmark::kMillisecond);

void BM_ReaddirAndSort(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = opendir(kDataDir.c_str());
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_ReaddirAndSort)->Unit(benchmark::kMillisecond);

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

private:
    std::map<std::string, double> m_realTime;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    prepareFolder();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.realTime("BM_FileList");
    const double baseline = reporter.realTime("BM_ReaddirAndSort");
    if (ours > 0 && baseline > 0)
        std::printf("ratio file_list %.2f\n", ours / baseline);
    return 0;
}

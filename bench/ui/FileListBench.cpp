// Building the file list of a folder of 50,000 matching files, against the least any file list
// must do: read the folder with readdir and sort the names. Prints "ratio file_list VALUE"
// (ours / baseline) after the run, and "ratio folder_change VALUE": opening that folder in the
// folder list, which also rebuilds the linked file list, against the same baseline (the folder
// is read once for both lists).

#include "bench/ui/BenchSupport.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileListBox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace {

constexpr int kFileCount = 50000;
constexpr const char* kMask = "*.mid;*.mp3;*.avi";

const std::string kDataDir = benchsupport::dataFolder("file_list_data");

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
BENCHMARK(BM_FileList)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_FolderChange(benchmark::State& state)
{
    FileListBox files;
    files.setMask(kMask);
    files.resize(145, 150);
    DirectoryListBox folders;
    folders.resize(145, 149);
    folders.setFileList(&files);
    files.show();
    folders.show();
    for (auto _ : state) {
        folders.setDirectory(kDataDir);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(files.items().data());
    }
    if (files.count() != kFileCount)
        state.SkipWithError("wrong number of files listed");
}
BENCHMARK(BM_FolderChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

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
BENCHMARK(BM_ReaddirAndSort)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    std::vector<char*> args;
    benchsupport::interleaveUnlessChosen(argc, argv, args);
    benchmark::Initialize(&argc, argv);
    benchsupport::prepareFolder(kDataDir, kFileCount, "track");
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("file_list", "BM_FileList", "BM_ReaddirAndSort");
    reporter.printRatio("folder_change", "BM_FolderChange", "BM_ReaddirAndSort");
    return 0;
}

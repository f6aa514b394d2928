// "全て選択" then "追加" of 50,000 names through the main window's handlers, against the work
// list's own AddFiles on the same names with every one selected, the repetitions interleaved.
// Prints "ratio add_via_window VALUE" (window / core) with both medians after the run.

#include "bench/ui/BenchSupport.h"
#include "core/TWorkList.h"
#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileListBox.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFileCount = 50000;

const std::string kDataDir = benchsupport::dataFolder("add_data");

void BM_AddViaWindow(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Form1->B_DeleteAllClick(Form1);
        Form1->FileListBox1->clearSelection();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        Form1->B_AllClick(Form1);
        Form1->B_AddClick(Form1);
        QCoreApplication::processEvents(); // the work list's view lays out its new rows
    }
    if (Form1->workList().Count() != kFileCount)
        state.SkipWithError("the window did not add every name");
}
BENCHMARK(BM_AddViaWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_AddFilesCore(benchmark::State& state)
{
    const std::vector<std::string> names = Form1->FileListBox1->items();
    const std::vector<bool> selected(names.size(), true);
    const std::string directory = Form1->DirectoryListBox1->directory();
    // Emptied outside the timing, as the window's list is.
    TWorkList list;
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.DeleteAll();
        state.ResumeTiming();
        added = list.AddFiles(directory, names, selected);
        benchmark::DoNotOptimize(list.Count());
    }
    if (added != kFileCount)
        state.SkipWithError("AddFiles did not add every name");
}
BENCHMARK(BM_AddFilesCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::drawOffscreenUnlessChosen();
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    std::vector<char*> args;
    benchsupport::interleaveUnlessChosen(argc, argv, args);
    benchmark::Initialize(&argc, argv);
    if (!benchsupport::enterPreparedFolder(kDataDir, kFileCount, "song"))
        return 1;
    Form1 = new TForm1;
    Custom = new TCustom(Form1);
    Form1->show();
    QCoreApplication::processEvents();
    if (Form1->FileListBox1->count() != kFileCount) {
        std::fprintf(stderr, "the file list shows %d names, not %d\n", Form1->FileListBox1->count(),
                     kFileCount);
        return 1;
    }

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;
    reporter.printRatio("add_via_window", "BM_AddViaWindow", "BM_AddFilesCore");
    return 0;
}

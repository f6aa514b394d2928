// "全て選択" then "追加" of 50,000 names through the main window's handlers, against the work
// list's own AddFiles on the same names with every one selected. Prints "ratio add_via_window
// VALUE" (window / core) after the run.

#include "Application.h"
#include "DirectoryListBox.h"
#include "FileListBox.h"
#include "TWorkList.h"
#include "Unit1.h"
#include "Unit2.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFileCount = 50000;

#ifdef VELMORA_ADD_BENCH_DATA_DIR
const std::string kDataDir = VELMORA_ADD_BENCH_DATA_DIR;
#else
const std::string kDataDir = std::filesystem::current_path().string() + "/add_data";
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
        std::snprintf(name, sizeof name, "/song %05d.%s", (i * 7919) % kFileCount,
                      i % 3 == 0 ? "MP3" : (i % 3 == 1 ? "mid" : "avi"));
        const int fd = ::open((kDataDir + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        ::close(fd);
    }
    ::close(::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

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
BENCHMARK(BM_AddViaWindow)->Unit(benchmark::kMillisecond);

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
        benchmark::DoNotOptimize(list.Names().data());
    }
    if (added != kFileCount)
        state.SkipWithError("AddFiles did not add every name");
}
BENCHMARK(BM_AddFilesCore)->Unit(benchmark::kMillisecond);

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
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    benchmark::Initialize(&argc, argv);
    prepareFolder();
    // The window's lists start at the current folder.
    if (::chdir(kDataDir.c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }
    Form1 = new TForm1;
    Custom = new TCustom(Form1);
    Form1->show();
    QCoreApplication::processEvents();
    if (Form1->FileListBox1->count() != kFileCount) {
        std::fprintf(stderr, "the file list shows %d names, not %d\n", Form1->FileListBox1->count(),
                     kFileCount);
        return 1;
    }

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;
    const double ours = reporter.realTime("BM_AddViaWindow");
    const double baseline = reporter.realTime("BM_AddFilesCore");
    if (ours > 0 && baseline > 0)
        std::printf("ratio add_via_window %.2f\n", ours / baseline);
    return 0;
}

// How alive the window stays while it loads a playlist: the longest stretch without a turn of its
// event loop, from the load command to its end (the lists shown), for 1,000,000 entries, against
// the same load of 1,000 entries (a few milliseconds in all, so its longest stretch is about the
// whole load). A timer that wants to run every millisecond notes the gaps between its runs; each
// iteration's time is the longest gap (manual time), and the ratio compares the medians. The
// longest stretch at a million is printed on its own too, against its budget of 100 ms:
//   ratio longest_stretch_load VALUE
//   time longest_stretch_load_million VALUE ms   (budget 100 ms)
//
//   velmora_load_stretch_bench [--with-dialog] [BENCHMARK FLAGS]
// --with-dialog shows the progress dialog from the start, as a slow disk would.
#include "bench/ui/BenchSupport.h"
#include "platform/Application.h"
#include "platform/ProgressDialog.h"
#include "platform/SystemUi.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kMillion = 1'000'000;
constexpr int kThousand = 1'000;

const std::string kDataDir = benchsupport::dataFolder("load_stretch_data");

std::string playlistPath(int entries)
{
    return kDataDir + "/music-" + std::to_string(entries) + ".m3u";
}

// One load through the window's command, into an empty list.
benchsupport::Stretch loadThroughWindow(const std::string& path)
{
    SystemUi::pushFileName(path);
    return benchsupport::stretchOf([] {
        Form1->MI_OpenClick(Form1);
        // What the load left for the event loop (the lists' layout and first drawing) is part
        // of it.
        QCoreApplication::processEvents();
    });
}

std::vector<double> g_longestAtMillion;
std::vector<double> g_wholeAtMillion;

void BM_Load(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Form1->B_DeleteAllClick(Form1);
        QCoreApplication::processEvents();
        const benchsupport::Stretch stretch = loadThroughWindow(playlistPath(entries));
        if (Form1->workList().Count() != entries) {
            state.SkipWithError("the playlist did not load");
            break;
        }
        state.SetIterationTime(stretch.longestMs / 1e3);
        if (entries == kMillion) {
            g_longestAtMillion.push_back(stretch.longestMs);
            g_wholeAtMillion.push_back(stretch.wholeMs);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchsupport::drawOffscreenUnlessChosen();
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    benchmark::Initialize(&argc, argv);
    std::filesystem::create_directories(kDataDir);
    for (const int entries : {kThousand, kMillion})
        benchsupport::preparePlaylist(playlistPath(entries), entries,
                                      "/home/user/Music/Folder %d/Track %07d.mp3");
    SystemUi::beginScript();
    Form1 = new TForm1;
    Custom = new TCustom(Form1);
    Form1->show();
    QCoreApplication::processEvents();
    // As on a slow disk: the progress dialog is up from the start and closes before the lists
    // take in the entries.
    if (argc > 1 && std::strcmp(argv[1], "--with-dialog") == 0)
        ProgressDialog::setDelayForTesting(0);

    for (const int entries : {kMillion, kThousand}) {
        benchmark::RegisterBenchmark("BM_Load", BM_Load)
            ->Arg(entries)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5);
    }
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;
    SystemUi::endScript();

    reporter.printRatio("longest_stretch_load", "BM_Load/1000000", "BM_Load/1000", 1e3, "ms");
    std::printf("time longest_stretch_load_million %.1f ms (budget 100 ms)\n",
                benchsupport::median(g_longestAtMillion));
    std::printf("time load_million %.0f ms\n", benchsupport::median(g_wholeAtMillion));
    return 0;
}

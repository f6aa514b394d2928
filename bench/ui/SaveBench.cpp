// How alive the window stays while it saves: the longest stretch without a turn of its event
// loop, from the click on the save command to the completion message, for an album and for a
// playlist of 1,000,000 entries, against the same save of 1,000 entries (a few milliseconds in
// all, so its longest stretch is about the whole save). A timer that wants to run every
// millisecond notes the gaps between its runs; each iteration's time is the longest gap
// (manual time), and the ratio compares the medians.
//   longest_stretch_album     an album of 5 x 3 pictures a page, saved over the one before it
//   longest_stretch_playlist  a playlist, saved over the one before it
// The whole save's time at a million is printed beside them.
#include "bench/ui/BenchSupport.h"
#include "core/TWorkList.h"
#include "platform/Application.h"
#include "platform/SystemUi.h"
#include "platform/UpDown.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kMillion = 1'000'000;
constexpr int kThousand = 1'000;
constexpr int kPlaylistMode = 0;
constexpr int kAlbumMode = 1;

const std::string kDataDir = benchsupport::dataFolder("save_data");

std::string playlistPath(int entries)
{
    return kDataDir + "/pictures-" + std::to_string(entries) + ".m3u";
}

// "/home/user/Pictures/Trip N/IMG_NNNNNNN.jpg", a thousand a folder. Made once and kept.
void preparePlaylist(int entries)
{
    benchsupport::preparePlaylist(playlistPath(entries), entries,
                                  "/home/user/Pictures/Trip %d/IMG_%07d.jpg");
}

void haveEntries(int entries)
{
    if (Form1->workList().Count() == entries)
        return;
    Form1->B_DeleteAllClick(Form1);
    SystemUi::pushFileName(playlistPath(entries));
    Form1->MI_OpenClick(Form1);
    QCoreApplication::processEvents();
}

// The longest time between two turns of the event loop during one save through the window.
benchsupport::Stretch saveThroughWindow(int mode, const std::string& path)
{
    Custom->SetMode(mode);
    SystemUi::pushFileName(path);
    SystemUi::pushAnswer(MessageAnswer::Ok); // the completion message
    return benchsupport::stretchOf([] { Form1->MI_SaveClick(Form1); });
}

std::vector<double> g_wholeMs[2];

void runSave(benchmark::State& state, int mode, const std::string& path)
{
    const int entries = static_cast<int>(state.range(0));
    haveEntries(entries);
    if (Form1->workList().Count() != entries) {
        state.SkipWithError("the list did not load");
        return;
    }
    for (auto _ : state) {
        const std::size_t before = SystemUi::messages().size();
        const benchsupport::Stretch stretch = saveThroughWindow(mode, path);
        const auto& messages = SystemUi::messages();
        if (messages.size() != before + 1 ||
            (messages.back().text != QStringLiteral("おわりました") &&
             messages.back().caption != QStringLiteral("Complete"))) {
            const std::string said =
                messages.size() > before ? messages.back().text.toStdString() : "nothing";
            state.SkipWithError(("the save did not complete: " + said).c_str());
            break;
        }
        state.SetIterationTime(stretch.longestMs / 1e3);
        if (entries == kMillion)
            g_wholeMs[mode].push_back(stretch.wholeMs);
    }
}

void BM_AlbumSave(benchmark::State& state)
{
    std::filesystem::create_directories(kDataDir + "/album");
    runSave(state, kAlbumMode, kDataDir + "/album/index.html");
}

void BM_PlaylistSave(benchmark::State& state)
{
    runSave(state, kPlaylistMode, kDataDir + "/list.m3u");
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
        preparePlaylist(entries);
    SystemUi::beginScript();
    Form1 = new TForm1;
    Custom = new TCustom(Form1);
    Custom->UD_Num->setPosition(5);
    Custom->UD_Num2->setPosition(3);
    Form1->show();
    QCoreApplication::processEvents();

    // Each length's repetitions run together: loading a million entries takes seconds.
    for (const int entries : {kMillion, kThousand}) {
        for (auto fn : {BM_AlbumSave, BM_PlaylistSave}) {
            benchmark::RegisterBenchmark(fn == BM_AlbumSave ? "BM_AlbumSave" : "BM_PlaylistSave",
                                         fn)
                ->Arg(entries)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(5);
        }
    }
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;
    SystemUi::endScript();

    reporter.printRatio("longest_stretch_album", "BM_AlbumSave/1000000", "BM_AlbumSave/1000", 1e3,
                        "ms");
    reporter.printRatio("longest_stretch_playlist", "BM_PlaylistSave/1000000",
                        "BM_PlaylistSave/1000", 1e3, "ms");
    std::printf("time save_album_million %.0f ms\n", benchsupport::median(g_wholeMs[kAlbumMode]));
    std::printf("time save_playlist_million %.0f ms\n",
                benchsupport::median(g_wholeMs[kPlaylistMode]));
    return 0;
}

// Work-list clicks through the main window with a list of a million entries:
//   add_one_via_window  "追加" of one new name and one duplicate into 1,000,000 entries (the
//                       window's updates off: see BM_AddOneViaWindow), against the core call the
//                       handler makes (AddFiles with the same file list and the same two names
//                       selected, on a copy of the same list);
//   move_in_million     "↓" / "↑" at 1,000,000 entries, against the same click at 1,000;
//   delete_in_million   "削除" of an entry in the middle at 1,000,000, against the same at 1,000.
// Each window click is timed with the events it causes (the view's repaint included). The lists
// are loaded through the load command; the load's time is printed too.

#include "bench/ui/BenchSupport.h"
#include "core/TWorkList.h"
#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileListBox.h"
#include "platform/SystemUi.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QElapsedTimer>
#include <QListView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kMillion = 1'000'000;
constexpr int kThousand = 1'000;
constexpr int kFolderFiles = 1'000;

const std::string kDataDir = benchsupport::dataFolder("worklist_data");

std::string playlistPath(int entries)
{
    return kDataDir + "/list-" + std::to_string(entries) + ".m3u";
}

// "/home/user/Music/Folder N/Track NNNNNNN.mp3", a thousand a folder. Made once and kept.
void preparePlaylist(int entries)
{
    const std::string path = playlistPath(entries);
    if (std::filesystem::exists(path))
        return;
    std::ofstream out(path + ".part", std::ios::binary);
    char line[96];
    for (int i = 0; i < entries; ++i) {
        const int n = std::snprintf(line, sizeof line,
                                    "/home/user/Music/Folder %d/Track %07d.mp3\r\n", i / 1000, i);
        out.write(line, n);
    }
    out.close();
    std::filesystem::rename(path + ".part", path);
}

void load(const std::string& path)
{
    SystemUi::pushFileName(path);
    Form1->MI_OpenClick(Form1);
    QCoreApplication::processEvents();
}

// Makes the work list hold exactly `entries` loaded entries; returns whether it had to load.
bool haveEntries(int entries)
{
    if (Form1->workList().Count() == entries)
        return false;
    Form1->B_DeleteAllClick(Form1);
    load(playlistPath(entries));
    return true;
}

void selectRow(int row)
{
    const QModelIndex index = Form1->LB_Selected->model()->index(row, 0);
    Form1->LB_Selected->selectionModel()->setCurrentIndex(index,
                                                          QItemSelectionModel::ClearAndSelect);
    Form1->LB_Selected->scrollTo(index);
}

// The file list shows the folder's 1,000 files; rows 0 and 1 are selected. Row 0's name is in
// the work list already (the duplicate), row 1's is not (the new name).
void selectTwoFiles()
{
    Form1->FileListBox1->clearSelection();
    Form1->FileListBox1->setSelected(0, true);
    Form1->FileListBox1->setSelected(1, true);
}

// "追加" through the window: the handler and every event it causes. With `drawn` 0 the window's
// updates are off, so the time is the work list's, the models' and the views' bookkeeping
// without the drawing of pixels (the drawing costs the rows on screen, the same at any length;
// move_in_million and delete_in_million include it).
void BM_AddOneViaWindow(benchmark::State& state)
{
    const bool drawn = state.range(0) != 0;
    haveEntries(kMillion);
    // The duplicate: row 0 of the file list, added once before the timing.
    Form1->FileListBox1->clearSelection();
    Form1->FileListBox1->setSelected(0, true);
    Form1->B_AddClick(Form1);
    selectTwoFiles();
    QCoreApplication::processEvents();
    const int base = Form1->workList().Count();
    Form1->setUpdatesEnabled(drawn);
    for (auto _ : state) {
        Form1->B_AddClick(Form1);
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (Form1->workList().Count() != base + 1) {
            state.SkipWithError("the click did not add exactly one entry");
            break;
        }
        selectRow(base);
        Form1->B_DeleteClick(Form1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    Form1->setUpdatesEnabled(true);
    QCoreApplication::processEvents();
}

void BM_AddOneCore(benchmark::State& state)
{
    haveEntries(kMillion);
    Form1->FileListBox1->clearSelection();
    Form1->FileListBox1->setSelected(0, true);
    Form1->B_AddClick(Form1);
    selectTwoFiles();
    TWorkList list = Form1->workList(); // a copy: the same million and the duplicate
    const std::vector<std::string>& names = Form1->FileListBox1->items();
    const std::vector<bool> selected = Form1->FileListBox1->selectedFlags();
    const std::string directory = Form1->DirectoryListBox1->directory();
    const int base = list.Count();
    for (auto _ : state) {
        const int added = list.AddFiles(directory, names, selected);
        state.PauseTiming();
        if (added != 1) {
            state.SkipWithError("AddFiles did not add exactly one entry");
            break;
        }
        list.SetSelectedIndex(base);
        list.DeleteSelected();
        state.ResumeTiming();
    }
}

// ↓ then ↑ on the entry in the middle, one click per iteration: the list ends as it began.
void BM_MoveViaWindow(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    haveEntries(entries);
    selectRow(entries / 2);
    QCoreApplication::processEvents();
    bool down = true;
    for (auto _ : state) {
        if (down)
            Form1->BB_DownClick(Form1);
        else
            Form1->BB_UpClick(Form1);
        QCoreApplication::processEvents();
        down = !down;
    }
    if (Form1->workList().SelectedIndex() != entries / 2 + (down ? 0 : 1))
        state.SkipWithError("the selection did not follow the moved entry");
}

// "削除" of the entry in the middle; untimed, one entry is loaded at the end again, so that each
// click meets a list of the same length.
void BM_DeleteViaWindow(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    haveEntries(entries);
    for (auto _ : state) {
        state.PauseTiming();
        selectRow(entries / 2);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        Form1->B_DeleteClick(Form1);
        QCoreApplication::processEvents();
        state.PauseTiming();
        load(playlistPath(1));
        state.ResumeTiming();
    }
    if (Form1->workList().Count() != entries)
        state.SkipWithError("the list did not keep its length");
}

} // namespace

int main(int argc, char** argv)
{
    benchsupport::drawOffscreenUnlessChosen();
    Application app(argc, argv);
    Q_INIT_RESOURCE(velmora);
    benchmark::Initialize(&argc, argv);
    std::filesystem::create_directories(kDataDir);
    for (const int entries : {1, kThousand, kMillion})
        preparePlaylist(entries);
    if (!benchsupport::enterPreparedFolder(kDataDir + "/files", kFolderFiles, "song"))
        return 1;
    SystemUi::beginScript(); // the load command's open dialog answers from the script
    Form1 = new TForm1;
    Custom = new TCustom(Form1);
    Form1->show();
    QCoreApplication::processEvents();

    QElapsedTimer loading;
    loading.start();
    haveEntries(kMillion);
    const double loadMs = static_cast<double>(loading.nsecsElapsed()) / 1e6;
    if (Form1->workList().Count() != kMillion) {
        std::fprintf(stderr, "the load gave %d entries\n", Form1->workList().Count());
        return 1;
    }

    // Every repetition of one benchmark runs before the next benchmark: the million is loaded
    // once, the thousand once.
    auto add = [](const char* name, void (*fn)(benchmark::State&), int arg) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        if (arg >= 0)
            b->Arg(arg);
        b->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->MinTime(0.2);
    };
    add("BM_AddOneViaWindow", BM_AddOneViaWindow, 0);
    add("BM_AddOneViaWindow", BM_AddOneViaWindow, 1);
    add("BM_AddOneCore", BM_AddOneCore, -1);
    add("BM_MoveViaWindow", BM_MoveViaWindow, kMillion);
    add("BM_DeleteViaWindow", BM_DeleteViaWindow, kMillion);
    add("BM_MoveViaWindow", BM_MoveViaWindow, kThousand);
    add("BM_DeleteViaWindow", BM_DeleteViaWindow, kThousand);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;
    SystemUi::endScript();

    std::printf("time load_million_via_window %.1f ms\n", loadMs);
    reporter.printTime("add_one_via_window", "BM_AddOneViaWindow/0", 1e6, "us");
    reporter.printTime("add_one_via_window_drawn", "BM_AddOneViaWindow/1", 1e6, "us");
    reporter.printTime("add_one_core", "BM_AddOneCore", 1e6, "us");
    reporter.printTime("move_in_million", "BM_MoveViaWindow/1000000", 1e6, "us");
    reporter.printTime("delete_in_million", "BM_DeleteViaWindow/1000000", 1e6, "us");
    reporter.printRatio("add_one_via_window", "BM_AddOneViaWindow/0", "BM_AddOneCore");
    reporter.printRatio("move_in_million", "BM_MoveViaWindow/1000000", "BM_MoveViaWindow/1000");
    reporter.printRatio("delete_in_million", "BM_DeleteViaWindow/1000000",
                        "BM_DeleteViaWindow/1000");
    return 0;
}

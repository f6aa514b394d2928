// Work-list clicks through the main window, drawn (the window's updates on, each click timed
// with the events it causes, the repaint of the list included), at 1,000,000 entries against
// the same click at 1,000:
//   add_one_via_window  "追加" of one new name and one already in the list (the core call alone,
//                       AddFiles on a copy of the million, is printed beside it);
//   move_in_million     "↓" / "↑" on the entry in the middle;
//   delete_in_million   "削除" of the entry in the middle.
// The lists are loaded through the load command (the million's load time is printed too); every
// benchmark loads the length it needs, so any runs alone or in any order, and the repetitions
// are interleaved at random.
#include "bench/ui/BenchSupport.h"
#include "core/TWorkList.h"
#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileListBox.h"
#include "platform/SystemUi.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QElapsedTimer>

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

// The name of entry 0 of every loaded list. The files folder holds a file of this name too: the
// file list's duplicate, which "追加" must refuse at any length of the list.
const char* const kListedName = "Track 0000000.mp3";

std::string playlistPath(int entries)
{
    return kDataDir + "/entries-" + std::to_string(entries) + ".m3u";
}

// "/home/user/Music/Folder N/Track NNNNNNN.mp3", a thousand a folder, except the first line: the
// bare name kListedName, which a load appends as it is. Made once and kept.
void preparePlaylist(int entries)
{
    benchsupport::preparePlaylist(playlistPath(entries), entries,
                                  "/home/user/Music/Folder %d/Track %07d.mp3", kListedName);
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

// The file list's rows of the duplicate and of a name that is in no list.
struct TwoRows
{
    int duplicate = -1;
    int fresh = -1;
};

TwoRows twoRows()
{
    TwoRows rows;
    const std::vector<std::string>& items = Form1->FileListBox1->items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[static_cast<std::size_t>(i)] == kListedName)
            rows.duplicate = i;
        else if (rows.fresh < 0)
            rows.fresh = i;
    }
    return rows;
}

// Selects the duplicate and the new name in the file list.
bool selectTwoFiles()
{
    const TwoRows rows = twoRows();
    if (rows.duplicate < 0 || rows.fresh < 0)
        return false;
    Form1->FileListBox1->clearSelection();
    Form1->FileListBox1->setSelected(rows.duplicate, true);
    Form1->FileListBox1->setSelected(rows.fresh, true);
    return true;
}

// "追加" through the drawn window: the handler and every event it causes, the repaint included.
// Untimed after each click, the new entry is deleted again, so that every click meets the same
// list.
void BM_AddOneViaWindow(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    haveEntries(entries);
    if (!selectTwoFiles()) {
        state.SkipWithError("the file list lacks its two names");
        return;
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        Form1->B_AddClick(Form1);
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (Form1->workList().Count() != entries + 1) {
            state.SkipWithError("the click did not add exactly one entry");
            break;
        }
        selectRow(entries);
        Form1->B_DeleteClick(Form1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The core call the handler makes, on a copy of the window's million: AddFiles with the same
// file list and the same two names selected.
void BM_AddOneCore(benchmark::State& state)
{
    haveEntries(kMillion);
    if (!selectTwoFiles()) {
        state.SkipWithError("the file list lacks its two names");
        return;
    }
    TWorkList list = Form1->workList();
    const std::vector<std::string>& names = Form1->FileListBox1->items();
    const std::vector<bool> selected = Form1->FileListBox1->selectedFlags();
    const std::string directory = Form1->DirectoryListBox1->directory();
    for (auto _ : state) {
        const int added = list.AddFiles(directory, names, selected);
        state.PauseTiming();
        if (added != 1) {
            state.SkipWithError("AddFiles did not add exactly one entry");
            break;
        }
        list.SetSelectedIndex(kMillion);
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
    std::vector<char*> args;
    benchsupport::interleaveUnlessChosen(argc, argv, args);
    benchmark::Initialize(&argc, argv);
    std::filesystem::create_directories(kDataDir);
    for (const int entries : {1, kThousand, kMillion})
        preparePlaylist(entries);
    const std::string files = kDataDir + "/files";
    benchsupport::prepareFolder(files, kFolderFiles, "song");
    std::ofstream(files + "/" + kListedName, std::ios::app).close();
    if (!benchsupport::enterPreparedFolder(files, kFolderFiles, "song"))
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

    // Fixed iteration counts: the library's own estimate could settle on a few cold clicks.
    auto add = [](const char* name, void (*fn)(benchmark::State&), int arg, int iterations) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        if (arg >= 0)
            b->Arg(arg);
        b->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->Iterations(iterations);
    };
    for (const int entries : {kMillion, kThousand}) {
        add("BM_AddOneViaWindow", BM_AddOneViaWindow, entries, 200);
        add("BM_MoveViaWindow", BM_MoveViaWindow, entries, 400);
        add("BM_DeleteViaWindow", BM_DeleteViaWindow, entries, 100);
    }
    add("BM_AddOneCore", BM_AddOneCore, -1, 20'000);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;
    SystemUi::endScript();

    std::printf("time load_million_via_window %.1f ms\n", loadMs);
    reporter.printTime("add_one_core", "BM_AddOneCore", 1e6, "us");
    reporter.printRatio("add_one_via_window", "BM_AddOneViaWindow/1000000",
                        "BM_AddOneViaWindow/1000", 1e6, "us");
    reporter.printRatio("move_in_million", "BM_MoveViaWindow/1000000", "BM_MoveViaWindow/1000", 1e6,
                        "us");
    reporter.printRatio("delete_in_million", "BM_DeleteViaWindow/1000000",
                        "BM_DeleteViaWindow/1000", 1e6, "us");
    return 0;
}

// The file chooser in a folder of 100,000 files.
//   chooser_completion  the completions of one typed name from the folder's sorted name index,
//                       against a plain scan of every name for the typed prefix
//   chooser_key         one key typed into the name field of the open dialog (the field, the
//                       completion and its popup), against the same plain scan
//   chooser_stretch     the longest time the event loop does not reach its posted events while
//                       the dialog reads the folder (a posted event that posts itself again
//                       notes the gaps; manual time), against the same for 1,000 files (a few
//                       milliseconds in all, so its longest stretch is about the whole reading)
//   chooser_typing_stretch  the same while a key is typed every 20 ms, against not typing
#include "bench/ui/BenchSupport.h"
#include "platform/FileChooser.h"
#include "platform/FileNames.h"
#include "platform/FolderModel.h"
#include "platform/SystemUi.h"

#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kHuge = 100000;
constexpr int kSmall = 1000;
constexpr const char* kFilter = "曲(*.mid;*.mp3;*.avi)|*.mid;*.mp3;*.avi";

const std::string kDataDir = benchsupport::dataFolder("chooser_data");

std::string folderOf(int files)
{
    return kDataDir + "/" + std::to_string(files);
}

// The shown names of the prepared folder, in the order the system lists them.
std::vector<QString> shownNames()
{
    std::vector<QString> names;
    char name[64];
    for (int i = 0; i < kHuge; ++i) {
        std::snprintf(name, sizeof name, "track %05d.%s", (i * 7919) % kHuge,
                      i % 3 == 0 ? "MP3" : (i % 3 == 1 ? "mid" : "avi"));
        names.push_back(FileNames::display(name));
    }
    return names;
}

// Prefixes a user types on the way to a name: from a whole page of matches down to one.
const QString kPrefixes[] = {QStringLiteral("track 0"), QStringLiteral("track 05"),
                             QStringLiteral("track 051"), QStringLiteral("track 0512"),
                             QStringLiteral("track 05123")};

void BM_IndexCompletion(benchmark::State& state)
{
    NameIndex index;
    std::vector<NameIndex::Name> names;
    for (QString& shown : shownNames())
        names.push_back({std::move(shown), {}, false});
    index.add(std::move(names));
    std::size_t found = 0;
    for (auto _ : state) {
        for (const QString& prefix : kPrefixes) {
            const auto page = index.startingWith(prefix, FileChooser::kCompletionPage);
            found += page.size();
            benchmark::DoNotOptimize(page.data());
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_IndexCompletion)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

// What a competent plain completion does: every name checked for the prefix, the matches kept.
void BM_LinearPrefixScan(benchmark::State& state)
{
    const std::vector<QString> names = shownNames();
    std::size_t found = 0;
    for (auto _ : state) {
        for (const QString& prefix : kPrefixes) {
            std::vector<const QString*> matches;
            for (const QString& name : names) {
                if (name.startsWith(prefix))
                    matches.push_back(&name);
            }
            found += matches.size();
            benchmark::DoNotOptimize(matches.data());
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_LinearPrefixScan)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

FileDialogRequest requestFor(int files)
{
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.title = QStringLiteral("保存");
    request.filter = QString::fromUtf8(kFilter);
    request.defaultExt = QStringLiteral("m3u");
    request.initialPath = folderOf(files) + "/";
    return request;
}

void typeKey(QLineEdit* field, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

// The five prefixes typed one key at a time and taken back, as many keys as the scan checks
// prefixes: ten keys per iteration, against twice the scan's five.
void BM_DialogKeys(benchmark::State& state)
{
    FileChooser chooser(nullptr, requestFor(kHuge));
    chooser.show();
    while (chooser.isListing())
        QCoreApplication::processEvents();
    auto* field = chooser.findChild<QLineEdit*>(QStringLiteral("fileName"));
    field->setFocus();
    field->setText(QStringLiteral("track 0512"));
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            typeKey(field, Qt::Key_3, QStringLiteral("3"));
            typeKey(field, Qt::Key_Backspace, QString());
        }
        QCoreApplication::processEvents();
    }
    if (field->completer()->completionCount() != 10)
        state.SkipWithError("the completions are not those of \"track 0512\"");
}
BENCHMARK(BM_DialogKeys)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

// The longest stretch while the dialog reads a folder of state.range(0) files; with `typing`, a
// key is typed into the name field (a digit, then Backspace) every 20 ms meanwhile.
void listingStretch(benchmark::State& state, bool typing)
{
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        bool beating = true;
        std::function<void()> beat = [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (beating)
                QMetaObject::invokeMethod(qApp, beat, Qt::QueuedConnection);
        };
        clock.start();
        QMetaObject::invokeMethod(qApp, beat, Qt::QueuedConnection);
        FileChooser chooser(nullptr, requestFor(files));
        chooser.show();
        auto* field = chooser.findChild<QLineEdit*>(QStringLiteral("fileName"));
        field->setFocus();
        field->setText(QStringLiteral("track 0"));
        qint64 lastKey = 0;
        int keys = 0;
        while (chooser.isListing()) {
            QCoreApplication::processEvents();
            if (typing && clock.nsecsElapsed() - lastKey > 20'000'000) {
                if (keys++ % 2 == 0)
                    typeKey(field, Qt::Key_5, QStringLiteral("5"));
                else
                    typeKey(field, Qt::Key_Backspace, QString());
                lastKey = clock.nsecsElapsed();
            }
        }
        QCoreApplication::processEvents();
        beating = false;
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(longest) / 1e9);
    }
}
void BM_ListingStretch(benchmark::State& state)
{
    listingStretch(state, false);
}
BENCHMARK(BM_ListingStretch)
    ->Arg(kHuge)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5);

void BM_TypingWhileListingStretch(benchmark::State& state)
{
    listingStretch(state, true);
}
BENCHMARK(BM_TypingWhileListingStretch)
    ->Arg(kHuge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    std::vector<char*> args;
    benchsupport::interleaveUnlessChosen(argc, argv, args);
    benchmark::Initialize(&argc, argv);
    benchsupport::prepareFolder(folderOf(kHuge), kHuge, "track");
    benchsupport::prepareFolder(folderOf(kSmall), kSmall, "track");
    SystemUi::beginScript();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SystemUi::endScript();
    reporter.printRatio("chooser_completion", "BM_IndexCompletion", "BM_LinearPrefixScan", 1e6,
                        "us");
    reporter.printRatio("chooser_key", "BM_DialogKeys", "BM_LinearPrefixScan", 1e6, "us");
    reporter.printRatio("chooser_stretch", "BM_ListingStretch/100000", "BM_ListingStretch/1000");
    reporter.printRatio("chooser_typing_stretch", "BM_TypingWhileListingStretch/100000",
                        "BM_ListingStretch/100000");
    return 0;
}

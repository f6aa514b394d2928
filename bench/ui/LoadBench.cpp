// Peak memory of loading a playlist of ten million blank lines (each an empty entry) through the
// main window's load command, the views included. Each sample runs in a fresh process, which
// measures its peak resident size (VmHWM) less its size just before the load; the median of the
// samples, per entry, is printed against the budget of 128 bytes an entry:
//   ratio load_blank_lines VALUE      (bytes per entry / 128)
//
//   velmora_load_bench               prepare the file if needed and take the samples
//   velmora_load_bench --sample FILE one sample with any playlist: prints entries, bytes, time

#include "bench/ui/BenchSupport.h"
#include "platform/Application.h"
#include "platform/SystemUi.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr long long kBlankLines = 10'000'000;
constexpr double kBudgetPerEntry = 128;
constexpr int kSamples = 3;

const std::string kDataDir = benchsupport::dataFolder("load_data");

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atoll(line.c_str() + key.size()) * 1024;
    }
    return -1;
}

int sample(int argc, char** argv, const std::string& file)
{
    benchsupport::drawOffscreenUnlessChosen();
    Application app(argc, argv);
    SystemUi::beginScript();
    Form1 = new TForm1;
    Custom = new TCustom(Form1);
    Form1->show();
    QCoreApplication::processEvents();
    const long long before = statusBytes("VmRSS");

    QElapsedTimer clock;
    clock.start();
    SystemUi::pushFileName(file);
    Form1->MI_OpenClick(Form1);
    QCoreApplication::processEvents(); // the list's first rows are drawn
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const long long peak = statusBytes("VmHWM");
    std::printf("%d %lld %.1f %zu\n", Form1->workList().Count(), peak - before, ms,
                SystemUi::messages().size());
    std::fflush(stdout);
    std::_Exit(0); // the list's memory need not be given back one entry at a time
}

void prepareBlankLines(const std::string& path)
{
    if (std::filesystem::exists(path))
        return;
    std::filesystem::create_directories(kDataDir);
    std::ofstream out(path + ".part", std::ios::binary);
    std::string crlf;
    for (int i = 0; i < 1'000'000; ++i)
        crlf += "\r\n";
    for (long long i = 0; i < kBlankLines / 1'000'000; ++i)
        out.write(crlf.data(), static_cast<std::streamsize>(crlf.size()));
    out.close();
    std::filesystem::rename(path + ".part", path);
}

} // namespace

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(velmora);
    if (argc == 3 && std::strcmp(argv[1], "--sample") == 0)
        return sample(argc, argv, argv[2]);

    const std::string file = kDataDir + "/blank-lines.m3u";
    prepareBlankLines(file);
    std::vector<double> perEntry;
    std::vector<double> times;
    for (int i = 0; i < kSamples; ++i) {
        const std::string command =
            "'/proc/" + std::to_string(::getpid()) + "/exe' --sample '" + file + "'";
        FILE* child = ::popen(command.c_str(), "r");
        long long entries = 0;
        long long bytes = 0;
        double ms = 0;
        std::size_t messages = 0;
        const int got =
            child ? std::fscanf(child, "%lld %lld %lf %zu", &entries, &bytes, &ms, &messages) : 0;
        if (child)
            ::pclose(child);
        if (got != 4 || entries != kBlankLines || messages != 0) {
            std::fprintf(stderr, "sample %d: the load gave %lld entries and %zu messages\n", i,
                         entries, messages);
            return 1;
        }
        perEntry.push_back(static_cast<double>(bytes) / static_cast<double>(entries));
        times.push_back(ms);
        std::printf("sample %d: %lld entries, peak %.1f MB above the start, %.1f bytes an entry, "
                    "%.0f ms\n",
                    i, entries, static_cast<double>(bytes) / 1e6, perEntry.back(), ms);
    }
    std::sort(perEntry.begin(), perEntry.end());
    std::sort(times.begin(), times.end());
    std::printf("time load_blank_lines %.0f ms\n", times[times.size() / 2]);
    std::printf("bytes_per_entry load_blank_lines %.1f\n", perEntry[perEntry.size() / 2]);
    std::printf("ratio load_blank_lines %.3f\n", perEntry[perEntry.size() / 2] / kBudgetPerEntry);
    return 0;
}

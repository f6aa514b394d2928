#pragma once

// The benchmarks' reporter: prints as the console reporter does (without colour codes when the
// output is not a terminal, so that piped lines read plainly), keeps each repetition's real time
// per iteration, and prints "ratio NAME VALUE" from the medians of two benchmarks, with both
// medians beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace benchsupport {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const auto& name = run.run_name;
            m_times[name.args.empty() ? name.function_name : name.function_name + "/" + name.args]
                .push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
        }
        std::fflush(stdout);
    }

    // The median of the repetitions' seconds per iteration, or a negative value when none ran.
    double median(const std::string& name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return -1;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const std::size_t mid = times.size() / 2;
        return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
    }

    // How many repetitions of `name` ran.
    std::size_t repetitions(const std::string& name) const
    {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0 : found->second.size();
    }

    // Prints "ratio NAME VALUE" (ours / baseline, from their medians) when both ran, followed on
    // the same line by both medians in `unit` (seconds times `scale`) and how many repetitions
    // each median was taken over; returns false when only one of the two ran.
    bool printRatio(const char* name, const std::string& ours, const std::string& baseline,
                    double scale = 1e3, const char* unit = "ms") const
    {
        const double o = median(ours);
        const double b = median(baseline);
        if (o < 0 || b <= 0)
            return o < 0 && b < 0; // both filtered out: nothing to say
        std::printf("ratio %s %.3f   ours %.3f %s  baseline %.3f %s  (medians of %zu and %zu)\n",
                    name, o / b, o * scale, unit, b * scale, unit, repetitions(ours),
                    repetitions(baseline));
        std::fflush(stdout);
        return true;
    }

    // Prints "time NAME VALUE unit": the median time per iteration of one benchmark.
    void printTime(const char* name, const std::string& benchmark, double scale,
                   const char* unit) const
    {
        const double t = median(benchmark);
        if (t >= 0)
            std::printf("time %s %.3f %s\n", name, t * scale, unit);
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

// The command line with repetitions interleaved at random (another benchmark's repetition may
// run between two of one benchmark's), unless the command line says otherwise: a drifting
// machine then shifts both sides of a ratio alike. Keeps `storage` alive while argv is used.
inline void interleaveUnlessChosen(int& argc, char**& argv, std::vector<char*>& storage)
{
    static std::string flag = "--benchmark_enable_random_interleaving=true";
    storage.assign(argv, argv + argc);
    storage.insert(storage.begin() + 1, flag.data());
    storage.push_back(nullptr);
    argc = static_cast<int>(storage.size()) - 1;
    argv = storage.data();
}

} // namespace benchsupport

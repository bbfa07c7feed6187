// Runs the registered benchmarks and then prints ratios between pairs of
// them, measured side by side in the same run. With repetitions the median
// of each benchmark is used, otherwise its single measurement.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct Ratio {
    std::string label;
    std::string numerator;    // benchmark name
    std::string denominator;  // benchmark name
    double goal;              // 0: no goal, only reported
};

// Keeps the bytes-per-second figure of every benchmark while the console
// reporter prints as usual.
class RateCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;

    // Colours only on a terminal, so logs and pipes stay plain text.
    RateCollector() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // Ratios name benchmarks without the "/real_time" that UseRealTime adds.
            std::string name = run.run_name.str();
            const std::string real_time = "/real_time";
            if (name.size() > real_time.size() &&
                name.compare(name.size() - real_time.size(), real_time.size(), real_time) == 0)
                name.resize(name.size() - real_time.size());
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") rate[name] = it->second.value;
            } else if (rate.find(name) == rate.end()) {
                rate[name] = it->second.value;
            }
        }
    }
};

// Prints one line per ratio: value, goal and whether the run met it. Timing
// is never judged here: the exit code does not depend on it.
inline void print_ratios(const RateCollector &rc, const std::vector<Ratio> &ratios) {
    printf("\n%-60s %8s %8s\n", "ratio (bytes/s over bytes/s)", "value", "goal");
    for (const Ratio &r : ratios) {
        const auto num = rc.rate.find(r.numerator);
        const auto den = rc.rate.find(r.denominator);
        if (num == rc.rate.end() || den == rc.rate.end() || den->second <= 0) continue;
        const double value = num->second / den->second;
        if (r.goal > 0)
            printf("%-60s %8.2f %8.2f %s\n", r.label.c_str(), value, r.goal,
                   value >= r.goal ? "met" : "MISSED");
        else
            printf("%-60s %8.2f %8s\n", r.label.c_str(), value, "-");
    }
}

inline int run_with_ratios(int argc, char **argv, const std::vector<Ratio> &ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateCollector rc;
    benchmark::RunSpecifiedBenchmarks(&rc);
    benchmark::Shutdown();
    print_ratios(rc, ratios);
    return 0;
}

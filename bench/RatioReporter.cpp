/*
 * Keeps one real time per benchmark name as results arrive, then after the console output looks
 * for each first part in every kept name. It swaps that part for the second part and, when such a
 * name was also kept, prints the first time over the second, prefixed by the name before the part.
 */
#include "bench/RatioReporter.h"

#include <cstdio>

void TRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions only the median aggregate counts, and the single repetitions are
        // skipped, so the ratio compares medians.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
            continue;
        if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
            continue;
        // A later run with the same function name replaces the earlier time.
        FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
}

void TRatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    for (const std::string& part : FFirsts) {
        for (const auto& [name, first] : FTimes) {
            const auto at = name.find(part);
            if (at == std::string::npos)
                continue;
            std::string secondName = name;
            secondName.replace(at, part.size(), FSecond);
            const auto second = FTimes.find(secondName);
            const std::string label = FLabel.empty() ? part.substr(1) + " / " + FSecond.substr(1) : FLabel;
            if (second != FTimes.end())
                std::printf("%s: %s = %.2fx\n", name.substr(0, at).c_str(), label.c_str(),
                            first / second->second);
        }
    }
}

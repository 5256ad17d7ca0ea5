#include "bench/RatioReporter.h"

#include <cstdio>

void TRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
            continue;
        if (run.run_type == Run::RT_Iteration && run.repetitions > 1)
            continue;
        FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
}

void TRatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    for (const auto& [name, first] : FTimes) {
        const auto at = name.find(FFirst);
        if (at == std::string::npos)
            continue;
        std::string secondName = name;
        secondName.replace(at, FFirst.size(), FSecond);
        const auto second = FTimes.find(secondName);
        if (second != FTimes.end())
            std::printf("%s: %s = %.2fx\n", name.substr(0, at).c_str(), FLabel.c_str(),
                        first / second->second);
    }
}

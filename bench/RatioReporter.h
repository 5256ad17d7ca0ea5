// Prints every benchmark as Google Benchmark does, then for each pair of benchmarks whose names differ
// only in one part (say "/workers:1" and "/workers:2") the first one's median time over the second's.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter(std::string first, std::string second, std::string label)
        : FFirst(std::move(first)), FSecond(std::move(second)), FLabel(std::move(label)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::string FFirst;
    std::string FSecond;
    std::string FLabel;
    std::map<std::string, double> FTimes;
};

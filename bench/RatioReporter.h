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
        : FFirsts{std::move(first)}, FSecond(std::move(second)), FLabel(std::move(label)) {}
    // Several against the same second: each line names its first.
    TRatioReporter(std::vector<std::string> firsts, std::string second)
        : FFirsts(std::move(firsts)), FSecond(std::move(second)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<std::string> FFirsts;
    std::string FSecond;
    std::string FLabel;
    std::map<std::string, double> FTimes;
};

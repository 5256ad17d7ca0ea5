/*
 * Checks CountPhysicalCores against fake processor trees built in a temporary folder, laid out
 * like the kernel's sysfs cpu folder: cpuN folders with an optional online file and topology id
 * files. Distinct cores of online processors are counted, keyed by package, core and die. Any
 * unreadable topology gives 0 rather than a partial count. The last test reads the real tree and
 * compares it with GetProcessorCoreCount and GetLogicalProcessorCount.
 */
#include "platform/ProcessorInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProcessorInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw-cpu-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FRoot = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(FRoot, ignored);
    }
    // One logical processor as the kernel shows it; online < 0 leaves out the "online" file, as for cpu0.
    void AddCpu(int number, int package, int core, int online = -1, int die = -1) const {
        // The topology folder is made even for offline processors, so the code must go by the
        // online file and not by the folder's existence.
        const fs::path folder = FRoot / ("cpu" + std::to_string(number));
        fs::create_directories(folder / "topology");
        if (online >= 0)
            Write(folder / "online", online);
        // An offline processor has no topology left.
        if (online == 0)
            return;
        Write(folder / "topology" / "physical_package_id", package);
        Write(folder / "topology" / "core_id", core);
        if (die >= 0)
            Write(folder / "topology" / "die_id", die);
    }
    // Each value is written with a trailing newline, as the kernel writes these files.
    static void Write(const fs::path& file, int value) { std::ofstream(file) << value << "\n"; }
    std::string Root() const { return FRoot.string(); }

    fs::path FRoot;
};

TEST_F(ProcessorInfoTest, CountsDistinctCoresOfOnlineProcessors) {
    // 2 packages x 2 cores x 2 threads; core numbers repeat in each package.
    int number = 0;
    for (int package = 0; package < 2; ++package) {
        for (int thread = 0; thread < 2; ++thread) {
            for (int core = 0; core < 2; ++core) {
                // Core varies fastest, then thread. Package 0 gets cpu0 to cpu3 with cores 0, 1,
                // 0, 1, and package 1 the same, so there are 4 distinct package and core pairs.
                // cpu0 has no online file and still counts.
                AddCpu(number, package, core, number == 0 ? -1 : 1);
                ++number;
            }
        }
    }
    // Were this processor counted, package 1 core 7 would raise the result to 5.
    AddCpu(8, 1, 7, 0);                        // offline: its core does not count
    fs::create_directories(FRoot / "cpufreq"); // folders that are not processors are ignored
    fs::create_directories(FRoot / "cpuidle");
    EXPECT_EQ(CountPhysicalCores(Root()), 4);
}

TEST_F(ProcessorInfoTest, CoresOfDifferentDiesAreDifferent) {
    AddCpu(0, 0, 0, -1, 0);
    // Same package and core id, but different die ids, so this is two cores and not one.
    AddCpu(1, 0, 0, 1, 1);
    EXPECT_EQ(CountPhysicalCores(Root()), 2);
}

TEST_F(ProcessorInfoTest, UnreadableTopologyCountsAsUnknown) {
    // A root that does not exist reads as unknown, 0.
    EXPECT_EQ(CountPhysicalCores((FRoot / "absent").string()), 0);
    AddCpu(0, 0, 0);
    fs::remove(FRoot / "cpu0" / "topology" / "core_id");
    // One processor missing core_id turns the whole count into 0.
    EXPECT_EQ(CountPhysicalCores(Root()), 0);
    std::ofstream(FRoot / "cpu0" / "topology" / "core_id") << "garbage\n";
    EXPECT_EQ(CountPhysicalCores(Root()), 0);
}

TEST_F(ProcessorInfoTest, ReadsThisMachinesTopology) {
    // Needs a readable sysfs: at least one core is expected on any machine that runs the test.
    const int cores = CountPhysicalCores("/sys/devices/system/cpu");
    EXPECT_GE(cores, 1) << "the kernel's processor topology could not be read";
    EXPECT_EQ(GetProcessorCoreCount(), cores);
    // Logical processors include hardware threads, so they can never be fewer than cores.
    EXPECT_GE(GetLogicalProcessorCount(), cores);
}

} // namespace

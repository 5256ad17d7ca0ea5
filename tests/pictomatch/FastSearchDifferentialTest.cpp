// The fast pass against the straightforward one over many random cases: the same matches, differences,
// order, progress reports and stops, through the portable and the AVX2 probe stage alike.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "SearchTestSupport.h"
#include "library/search/CandidateKernel.h"
#include "library/search/PMResult.h"
#include "library/search/SearchPass.h"

namespace {

// Stands in for a search worker. It records every percentage the pass posts and sets its stop flag
// once StopAfter reports have arrived, so a run with a worker stops at the same report in the
// reference pass and in the fast pass.
struct TRecordingWorker final : TPMSearchWorker {
    std::vector<int32_t> Posted;
    // SIZE_MAX means no stop is ever requested, since the number of posted reports never reaches
    // it.
    size_t StopAfter = SIZE_MAX;
    bool Stop = false;
    void PostProgress(int32_t percent) override {
        Posted.push_back(percent);
        // With StopAfter 3, the third report sets Stop, and StopRequested answers true from then
        // on, so the pass sees it at its next check.
        if (Posted.size() >= StopAfter)
            Stop = true;
    }
    bool StopRequested() const override { return Stop; }
    void RequestStop() override { Stop = true; }
};

// What one pass leaves behind for comparison: the matches after near-match filtering, the
// percentages given to the status callback, and those posted to the worker.
struct TPassOutcome {
    std::vector<TPMResultMatches> Matches;
    std::vector<double> Reported;
    std::vector<int32_t> Posted;
};

using TPassFunction = int32_t (*)(const TBitmap32&, const TBitmap32&, const TPMProcessParameters&, TPMResult&,
                                  void*, TPoint, int32_t, TPMSearchWorker*, float, bool);

// Runs one pass with either the status callback or the worker, never both. With useWorker the
// callback is cleared; without it a null worker is passed, so Posted stays empty. abortAt goes to
// both the log and the worker, so whichever route is in use stops after the same number of
// reports. The parameters are taken by value because the callback is set here.
TPassOutcome RunPass(TPassFunction pass, const TBitmap32& in, const TBitmap32& forPicture,
                     TPMProcessParameters p, TPoint start, int32_t rows, bool useWorker, size_t abortAt) {
    TPassOutcome outcome;
    TProgressLog log;
    log.AbortAt = abortAt;
    TRecordingWorker worker;
    worker.StopAfter = abortAt;
    p.StatusCallback = useWorker ? nullptr : &TProgressLog::Callback;
    TPMResultHolder result;
    // The log is the callback's context pointer. The last two arguments are the same for every
    // pass run in these tests.
    pass(in, forPicture, p, result.Result, &log, start, rows, useWorker ? &worker : nullptr, 0.0f, true);
    // Filtering runs after the pass with the case's own thresholds, so both passes are compared on
    // the filtered list.
    FilterNearMatches(result.Result, p.MultipleMatchesFilterTresholdX, p.MultipleMatchesFilterTresholdY);
    // When no match array was allocated, Matches stays empty instead of copying MatchCount entries
    // from a null pointer.
    if (result.Result.Matches != nullptr)
        outcome.Matches.assign(result.Result.Matches, result.Result.Matches + result.Result.MatchCount);
    outcome.Reported = log.Values;
    outcome.Posted = worker.Posted;
    return outcome;
}

// The text form lets a failed assertion print position, difference and percentage for every match
// of both lists.
std::string Describe(const TPMResultMatches& m) {
    return "(" + std::to_string(m.Position.X) + "," + std::to_string(m.Position.Y) + " d" +
           std::to_string(m.Difference) + " " + std::to_string(m.MatchPercentage) + ")";
}

std::string Describe(const std::vector<TPMResultMatches>& matches) {
    std::string text;
    for (const auto& m : matches)
        text += Describe(m);
    return text;
}

// The same as Describe without the text, for lists of many matches.
std::vector<std::tuple<int32_t, int32_t, int32_t, float>>
Fields(const std::vector<TPMResultMatches>& matches) {
    std::vector<std::tuple<int32_t, int32_t, int32_t, float>> fields;
    for (const auto& m : matches)
        fields.emplace_back(m.Position.X, m.Position.Y, m.Difference, m.MatchPercentage);
    return fields;
}

// A deterministic source for one case. The same seed gives the same sizes, pixels and parameters,
// so a seed named in a failure message can be rerun alone.
class TRandomCase {
public:
    explicit TRandomCase(uint32_t seed) : FRandom(seed) {}

    // Both bounds are inclusive, so Int(1, 6) yields one to six.
    int32_t Int(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(FRandom);
    }
    // Int(0, 99) has 100 values, so Chance(30) is true for 30 of them.
    bool Chance(int percent) { return Int(0, 99) < percent; }

    // Few colours, so that probes agree by chance and tolerances decide.
    uint32_t Colour(const std::vector<uint32_t>& palette) {
        return palette[static_cast<size_t>(Int(0, static_cast<int32_t>(palette.size()) - 1))];
    }

    // Builds one to six colours. 60 percent are fully opaque; the rest are split evenly between
    // fully transparent and an alpha from 1 to 254. This way the alpha-aware rules meet both
    // extremes and the values between.
    std::vector<uint32_t> Palette() {
        std::vector<uint32_t> palette(static_cast<size_t>(Int(1, 6)));
        for (uint32_t& c : palette) {
            const uint32_t alpha = Chance(60) ? 255u : Chance(50) ? 0u : static_cast<uint32_t>(Int(1, 254));
            // The alpha goes into the top byte, and 24 random bits fill the three colour bytes.
            c = alpha << 24 | static_cast<uint32_t>(Int(0, 0xFFFFFF));
        }
        return palette;
    }

private:
    std::mt19937 FRandom;
};

// Runs 1500 random cases. Each runs through the reference pass once and through the fast pass
// twice, with the kernel forced to portable and then to AVX2. The match text, the callback
// percentages and the worker posts must all be equal. Without AVX2 on the processor, the second
// run is labelled portable in the message.
TEST(FastSearchDifferential, SameOutcomeAsTheStraightforwardPass) {
    const bool avx2 = ProcessorHasAvx2();
    int32_t withMatches = 0;
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        TRandomCase r(seed);
        // One case in ten has a single-column search-in picture, and one in ten a single row, so
        // widths and heights of 1 come up often.
        const int32_t iw = r.Chance(10) ? 1 : r.Int(1, 90);
        const int32_t ih = r.Chance(10) ? 1 : r.Int(1, 50);
        // In 15 percent of cases the search-for picture is exactly as wide, or as high, as the
        // search-in picture, which leaves one position across it. Otherwise it is at most 12 by 9
        // and never larger than the search-in picture.
        const int32_t fw = r.Chance(15) ? iw : r.Int(1, std::min(iw, 12));
        const int32_t fh = r.Chance(15) ? ih : r.Int(1, std::min(ih, 9));
        const std::vector<uint32_t> palette = r.Palette();
        TBitmap32 forPicture;
        forPicture.SetSize(fw, fh);
        for (int32_t y = 0; y < fh; ++y)
            for (int32_t x = 0; x < fw; ++x)
                forPicture.ScanLine(y)[x] = r.Colour(palette);
        TBitmap32 in;
        in.SetSize(iw, ih);
        for (int32_t y = 0; y < ih; ++y)
            for (int32_t x = 0; x < iw; ++x)
                in.ScanLine(y)[x] = r.Colour(palette);
        // Pastes zero to four copies at positions where they fit. Before each paste, up to three
        // flips change the second byte of one pixel by XOR with a value from 0x100 to 0x3000. This
        // gives exact matches and near matches for the tolerances to decide.
        for (int copies = r.Int(0, 4); copies > 0; --copies) {
            TBitmap32 copy = forPicture;
            for (int flips = r.Int(0, 3); flips > 0; --flips)
                copy.ScanLine(r.Int(0, fh - 1))[r.Int(0, fw - 1)] ^= static_cast<uint32_t>(r.Int(1, 0x30))
                                                                     << 8;
            Paste(in, copy, r.Int(0, iw - fw), r.Int(0, ih - fh));
        }

        TPMProcessParameters p{};
        // Besides the named rules, the list ends with the plain value 7. 70 percent of cases draw
        // only from the first three entries.
        const int32_t rules[] = {PM_COMPARE_EXACT,
                                 PM_COMPARE_ARGB,
                                 PM_COMPARE_ARGB_RELATIVE_ALPHA,
                                 PM_COMPARE_AHSL,
                                 PM_COMPARE_AHSL_RELATIVE_ALPHA,
                                 7};
        p.CompareType = rules[r.Chance(70) ? r.Int(0, 2) : r.Int(0, 5)];
        p.ARGBATolerance = static_cast<uint8_t>(r.Chance(50) ? 0 : r.Int(0, 60));
        p.ARGBRTolerance = static_cast<uint8_t>(r.Chance(50) ? 0 : r.Int(0, 60));
        p.ARGBGTolerance = static_cast<uint8_t>(r.Chance(50) ? 0 : r.Int(0, 255));
        p.ARGBBTolerance = static_cast<uint8_t>(r.Int(0, 40));
        p.AHSLATolerance = p.AHSLHTolerance = p.AHSLSTolerance = p.AHSLLTolerance = r.Int(0, 30) / 100.0;
        // Zero appears twice, so it is drawn twice as often. fw * fh - 1 and fw * fh are one below
        // and equal to the number of search-for pixels; for a 3 by 2 picture they are 5 and 6. The
        // list also includes a negative tolerance.
        const int32_t tolerances[] = {0, 0, 1, 2, 5, 20, fw * fh - 1, fw * fh, -1};
        p.DifferenceTolerance = tolerances[r.Int(0, 8)];
        // Small maxima, plus one far above any possible match count here, since positions are at
        // most 90 by 50.
        const int32_t maxima[] = {0, 1, 3, 1000000};
        p.MultipleMatchesMax = maxima[r.Int(0, 3)];
        p.MultipleMatchesFilterTresholdX = r.Chance(50) ? 0 : r.Int(0, 4);
        p.MultipleMatchesFilterTresholdY = r.Chance(50) ? 0 : r.Int(0, 4);
        p.SearchSorroundingPixels = r.Chance(15) ? PM_TRUE : PM_FALSE;

        // A band as a worker gets it, sometimes starting past the last row a picture fits in.
        const int32_t startY = r.Chance(70) ? 0 : r.Int(0, ih - 1);
        // rows can be 0, an empty band. When startY is 0, most cases take every row. Example: ih
        // 40 with startY 30 gives rows from 0 to 10.
        const int32_t rows = startY == 0 && r.Chance(70) ? ih : r.Int(0, ih - startY);
        const bool useWorker = r.Chance(30);
        // One case in five stops after 1, 2 or 3 progress reports, through the log or through the
        // worker.
        const size_t abortAt = r.Chance(20) ? static_cast<size_t>(r.Int(1, 3)) : SIZE_MAX;

        const TPassOutcome expected =
            RunPass(&ReferenceSearchPass, in, forPicture, p, {0, startY}, rows, useWorker, abortAt);
        // Counts the cases in which the reference pass found anything; the count is checked after
        // the loop.
        withMatches += !expected.Matches.empty();
        for (TPMKernelChoice choice : {TPMKernelChoice::kcPortable, TPMKernelChoice::kcAvx2}) {
            // Forces the kernel for the SearchPass call below. It is reset to automatic after both
            // runs, so later tests and cases start from the automatic choice.
            ForceCandidateKernel(choice);
            const TPassOutcome got =
                RunPass(&SearchPass, in, forPicture, p, {0, startY}, rows, useWorker, abortAt);
            const std::string where = "seed " + std::to_string(seed) +
                                      (choice == TPMKernelChoice::kcAvx2 && avx2 ? " avx2" : " portable") +
                                      ", rule " + std::to_string(p.CompareType) + ", tolerance " +
                                      std::to_string(p.DifferenceTolerance) + ", " + std::to_string(iw) +
                                      "x" + std::to_string(ih) + " / " + std::to_string(fw) + "x" +
                                      std::to_string(fh);
            // ASSERT ends the test at the first differing case, so the message names the seed,
            // kernel, rule, tolerance and sizes of that case only.
            ASSERT_EQ(Describe(got.Matches), Describe(expected.Matches)) << where;
            ASSERT_EQ(got.Reported, expected.Reported) << where;
            ASSERT_EQ(got.Posted, expected.Posted) << where;
        }
        ForceCandidateKernel(TPMKernelChoice::kcAutomatic);
    }
    // The cases must exercise matching, not only rejection.
    EXPECT_GT(withMatches, 300);
}

// Wide pictures: many blocks of columns, progress at every 64th column, the vector tail at the right edge.
TEST(FastSearchDifferential, WidePicturesAcrossBlocksOfColumns) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // Multiplying by 7919 gives different random streams from the seeds of the first test.
        TRandomCase r(seed * 7919);
        const int32_t iw = r.Int(300, 1100);
        const int32_t ih = r.Int(5, 30);
        // The patch is cut from this noise, so it also appears at its source, in addition to the
        // pasted copies at the listed columns.
        TBitmap32 in = NoisePicture(iw, ih, seed);
        const int32_t fw = r.Int(1, 20);
        const int32_t fh = r.Int(1, std::min(ih, 6));
        const TBitmap32 patch = Crop(in, r.Int(0, iw - fw), r.Int(0, ih - fh), fw, fh);
        // Copies on both sides of block and vector boundaries, and at the right edge.
        for (int32_t x : {63, 64, 65, 255, 256, 257, 263, 264, 512, 513, iw - fw - 1, iw - fw})
            if (x >= 0 && x <= iw - fw)
                Paste(in, patch, x, r.Int(0, ih - fh));
        // The rule alternates between exact and relative alpha by seed parity, and the tolerance
        // cycles 0, 1, 2. Every fourth seed stops after three reports, and every third seed
        // reports through the worker.
        TPMProcessParameters p = ExactParameters();
        p.CompareType = seed % 2 == 0 ? PM_COMPARE_EXACT : PM_COMPARE_ARGB_RELATIVE_ALPHA;
        p.DifferenceTolerance = static_cast<int32_t>(seed % 3);
        const size_t abortAt = seed % 4 == 0 ? 3 : SIZE_MAX;
        const TPassOutcome expected =
            RunPass(&ReferenceSearchPass, in, patch, p, {0, 0}, ih, seed % 3 == 0, abortAt);
        // Without a reference match, the comparisons below would only compare empty lists.
        ASSERT_FALSE(expected.Matches.empty());
        for (TPMKernelChoice choice : {TPMKernelChoice::kcPortable, TPMKernelChoice::kcAvx2}) {
            ForceCandidateKernel(choice);
            const TPassOutcome got = RunPass(&SearchPass, in, patch, p, {0, 0}, ih, seed % 3 == 0, abortAt);
            EXPECT_EQ(Describe(got.Matches), Describe(expected.Matches)) << "seed " << seed;
            EXPECT_EQ(got.Reported, expected.Reported) << "seed " << seed;
            EXPECT_EQ(got.Posted, expected.Posted) << "seed " << seed;
        }
        ForceCandidateKernel(TPMKernelChoice::kcAutomatic);
    }
}

// A picture where the probes rule out almost nothing (flat areas that the search-for picture matches
// nearly everywhere): the pass gives up on whole rows part-way and goes on in blocks of columns.
TEST(FastSearchDifferential, ProbesThatLetMostPositionsThrough) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        TRandomCase r(seed * 104729);
        // Between 800 and 1000 columns wide and 80 to 110 rows high, so each row spans many blocks
        // of columns.
        const int32_t iw = r.Int(800, 1000);
        const int32_t ih = r.Int(80, 110);
        TBitmap32 in;
        in.SetSize(iw, ih);
        // Flat, with a band of noise near the top so the switch comes after some rows were collected.
        in.Clear(0xFF336699u);
        // Eight rows of noise at a random height from 0 to 30, the only area where the flat patch
        // fails.
        Paste(in, NoisePicture(iw, 8, seed), 0, r.Int(0, 30));
        TBitmap32 patch;
        patch.SetSize(r.Int(1, 8), r.Int(1, 6));
        patch.Clear(0xFF336699u);
        patch.ScanLine(0)[0] ^= seed % 2 == 0 ? 0u : 0x10u; // one pixel the flat area lacks, on odd seeds
        TPMProcessParameters p = ExactParameters();
        p.CompareType = seed % 3 == 0 ? PM_COMPARE_ARGB_RELATIVE_ALPHA : PM_COMPARE_EXACT;
        // On odd seeds the tolerance is 1, which lets the single changed pixel through. On even
        // seeds the patch is entirely the flat colour and matches exactly at every flat position.
        p.DifferenceTolerance = static_cast<int32_t>(seed % 2);
        // Seed 5 caps the matches at 70000; the other seeds are in effect uncapped.
        p.MultipleMatchesMax = seed == 5 ? 70000 : 1000000;
        // Seed 4 stops after ten reports.
        const size_t abortAt = seed == 4 ? 10 : SIZE_MAX;
        const TPassOutcome expected =
            RunPass(&ReferenceSearchPass, in, patch, p, {0, 0}, ih, seed % 2 == 0, abortAt);
        // More than 1000 matches confirms that the probes really did let most positions through.
        ASSERT_GT(expected.Matches.size(), 1000u) << "seed " << seed;
        for (TPMKernelChoice choice : {TPMKernelChoice::kcPortable, TPMKernelChoice::kcAvx2}) {
            ForceCandidateKernel(choice);
            const TPassOutcome got = RunPass(&SearchPass, in, patch, p, {0, 0}, ih, seed % 2 == 0, abortAt);
            // The vectors are compared with EXPECT_TRUE, so a failure prints only the seed, not
            // thousands of matches.
            EXPECT_TRUE(Fields(got.Matches) == Fields(expected.Matches)) << "seed " << seed;
            EXPECT_EQ(got.Reported, expected.Reported) << "seed " << seed;
            EXPECT_EQ(got.Posted, expected.Posted) << "seed " << seed;
        }
        ForceCandidateKernel(TPMKernelChoice::kcAutomatic);
    }
}

// The probe choice is kept between searches of the same search-for pixels: a picture rewritten in place
// (same pixels in memory, same size) must be searched as what it now holds, on every rule the probes serve.
TEST(FastSearchDifferential, SearchForPictureRewrittenInPlace) {
    const TBitmap32 in = NoisePicture(400, 60, 77);
    // A 16 by 12 search-for picture cut from (10, 5) of the search-in picture.
    TBitmap32 forPicture = Crop(in, 10, 5, 16, 12);
    // The pixel address is kept to confirm that each rewrite below stays in the same memory.
    const uint32_t* pixels = forPicture.Bits();
    TRandomCase r(4242);
    int32_t withMatches = 0;
    for (int round = 0; round < 40; ++round) {
        TPMProcessParameters p = ExactParameters();
        // Rounds cycle through relative alpha, ARGB and exact. Tolerance is 2 in every fourth
        // round and 0 otherwise.
        p.CompareType = round % 3 == 0   ? PM_COMPARE_ARGB_RELATIVE_ALPHA
                        : round % 3 == 1 ? PM_COMPARE_ARGB
                                         : PM_COMPARE_EXACT;
        p.DifferenceTolerance = round % 4 == 3 ? 2 : 0;
        const TPassOutcome expected =
            RunPass(&ReferenceSearchPass, in, forPicture, p, {0, 0}, in.Height(), false, SIZE_MAX);
        withMatches += !expected.Matches.empty();
        for (TPMKernelChoice choice : {TPMKernelChoice::kcPortable, TPMKernelChoice::kcAvx2}) {
            ForceCandidateKernel(choice);
            const TPassOutcome got =
                RunPass(&SearchPass, in, forPicture, p, {0, 0}, in.Height(), false, SIZE_MAX);
            EXPECT_EQ(Describe(got.Matches), Describe(expected.Matches)) << "round " << round;
        }
        ForceCandidateKernel(TPMKernelChoice::kcAutomatic);
        // Another part of the search-in picture, copied over the same pixels; sometimes only one pixel.
        const int32_t x = r.Int(0, in.Width() - 16);
        const int32_t y = r.Int(0, in.Height() - 12);
        for (int32_t row = 0; row < 12; ++row)
            for (int32_t column = 0; column < 16; ++column)
                if (round % 5 != 4 || (row == 6 && column == 8))
                    forPicture.ScanLine(row)[column] = in.Pixel(x + column, y + row);
        ASSERT_EQ(forPicture.Bits(), pixels); // the case under test: the same pixels in memory
    }
    // More than 25 of the 40 rounds must find a match, so the comparison covers found matches and
    // not only empty results.
    EXPECT_GT(withMatches, 25);
}

} // namespace

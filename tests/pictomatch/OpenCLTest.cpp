// The OpenCL engine on the PoCL CPU device, held to the CPU search: the same matches and differences, in the
// same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>

#include "SearchTestSupport.h"
#include "library/opencl/PMOpenCL.h"
#include "library/search/PMResult.h"
#include "library/variants/CreateRotatedStrechedPictures.h"

namespace {

// The failure text for any test that needs the PoCL platform and finds none.
constexpr const char* PoclMissing =
    "no PoCL OpenCL platform: install the Debian packages pocl-opencl-icd and "
    "ocl-icd-libopencl1";

// Records of the tests need distinct IDs, or the engine takes each for the picture already set.
void GiveID(TTestObject& object) {
    // A static atomic counter keeps the IDs distinct across every test in the run, whatever the
    // thread.
    static std::atomic<uint32_t> next{1};
    const uint32_t id = next++;
    // Only Data1 is written. The image object gets a copy of the whole ID so that both records
    // agree.
    object.Object.ID.Data1 = id;
    ImageObjectOf(object.Object)->ID = object.Object.ID;
}

// Walks the platform list until Pictomatch_OpenCLGetPlatform answers null and picks the first name
// that contains the PoCL name. It returns -1 when there is none.
int32_t PoclPlatformIndex() {
    for (int32_t i = 0; const char16_t* name = Pictomatch_OpenCLGetPlatform(i); ++i)
        if (std::u16string_view(name).find(u"Portable Computing Language") != std::u16string_view::npos)
            return i;
    return -1;
}

// An engine on the PoCL device, freed with the holder.
struct TEngine {
    // Without a PoCL platform the device keeps its default record, with a null Instance, which the
    // tests check for.
    TEngine(int32_t compareType, int32_t rotateSearch = PM_FALSE, int32_t cores = 0) {
        const int32_t platform = PoclPlatformIndex();
        if (platform >= 0)
            Device = Pictomatch_OpenCLInit(platform, 0, compareType, rotateSearch, cores);
    }
    // Free is called even when Init failed. The refusal test shows Free answers PM_FALSE on such a
    // record.
    ~TEngine() { Pictomatch_OpenCLFree(&Device); }
    // Copying is deleted because two holders would free the same device.
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;
    // These are the values of the record a failed Init returns.
    TPMOCLDevice Device{nullptr, -1, -1};
};

// Copies the matches out before Pictomatch_FreeResult, so the outcome owns its data after the
// engine's result is gone. Code is the call's answer and Success comes from the result.
TSearchOutcome RunOnDevice(const TPMOCLDevice& device, const TPMProcessParameters& p) {
    TPMResult result{};
    TSearchOutcome outcome;
    outcome.Code = Pictomatch_OpenCLPerformSearch(&device, &p, &result, nullptr);
    outcome.Success = result.Success != 0;
    if (result.Matches != nullptr)
        outcome.Matches.assign(result.Matches, result.Matches + result.MatchCount);
    Pictomatch_FreeResult(&result);
    return outcome;
}

// Code is asserted first because a different code makes the match lists meaningless. The lists are
// then compared by size and position by position, since the order must agree too.
void ExpectSameMatches(const TSearchOutcome& device, const TSearchOutcome& cpu, const std::string& what) {
    ASSERT_EQ(device.Code, cpu.Code) << what;
    EXPECT_EQ(device.Success, cpu.Success) << what;
    ASSERT_EQ(device.Matches.size(), cpu.Matches.size()) << what;
    for (size_t i = 0; i < cpu.Matches.size(); ++i) {
        const TPMResultMatches& a = device.Matches[i];
        const TPMResultMatches& b = cpu.Matches[i];
        EXPECT_TRUE(SameMatch(a, b)) << what << " match " << i << ": device (" << a.Position.X << ","
                                     << a.Position.Y << ") d" << a.Difference << ", CPU (" << b.Position.X
                                     << "," << b.Position.Y << ") d" << b.Difference;
    }
}

class OpenCLEngine : public ::testing::Test {
protected:
    // Each engine test fails at once without PoCL, instead of failing later with a less clear
    // message.
    void SetUp() override { ASSERT_GE(PoclPlatformIndex(), 0) << PoclMissing; }
};

// Indices of -1 and 1000 are outside the platform and device lists and give null.
TEST_F(OpenCLEngine, NamesThePlatformAndItsDevice) {
    const int32_t platform = PoclPlatformIndex();
    const char16_t* device = Pictomatch_OpenCLGetPlatformDevice(platform, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(std::u16string_view(device).empty());
    EXPECT_EQ(Pictomatch_OpenCLGetPlatform(-1), nullptr);
    EXPECT_EQ(Pictomatch_OpenCLGetPlatformDevice(platform, -1), nullptr);
    EXPECT_EQ(Pictomatch_OpenCLGetPlatformDevice(platform, 1000), nullptr);
    EXPECT_EQ(Pictomatch_OpenCLGetPlatformDevice(-1, 0), nullptr);
}

// Two compare rules the engine does not take and two device indices that do not exist all give the
// failed record. A search on it answers PM_ERROR_OPENCL_NOT_INITIALIZED, and Free on it answers
// PM_FALSE. A good Init then sets both indices, and Free clears the record and answers PM_TRUE
// once only.
TEST_F(OpenCLEngine, RefusesUnknownRulesAndDevicesAndFreesOnce) {
    const int32_t platform = PoclPlatformIndex();
    for (const auto& [device, rule] : {std::pair{0, PM_COMPARE_ARGB},
                                       {0, PM_COMPARE_AHSL_RELATIVE_ALPHA},
                                       std::pair{-1, PM_COMPARE_EXACT},
                                       {1000, PM_COMPARE_EXACT}}) {
        TPMOCLDevice record = Pictomatch_OpenCLInit(platform, device, rule, PM_FALSE, 0);
        EXPECT_TRUE(record.Instance == nullptr && record.PlatformIndex == -1 && record.DeviceIndex == -1)
            << "device " << device << " rule " << rule;
        TPMResult result{};
        const TPMProcessParameters p = ExactParameters();
        EXPECT_EQ(Pictomatch_OpenCLPerformSearch(&record, &p, &result, nullptr),
                  PM_ERROR_OPENCL_NOT_INITIALIZED);
        EXPECT_EQ(Pictomatch_OpenCLFree(&record), PM_FALSE);
    }
    TPMOCLDevice record = Pictomatch_OpenCLInit(platform, 0, PM_COMPARE_EXACT, PM_FALSE, 0);
    // OpenCLLastInitFailure supplies the reason when Init fails.
    ASSERT_NE(record.Instance, nullptr) << OpenCLLastInitFailure();
    EXPECT_EQ(record.PlatformIndex, platform);
    EXPECT_EQ(record.DeviceIndex, 0);
    EXPECT_EQ(Pictomatch_OpenCLFree(&record), PM_TRUE);
    EXPECT_TRUE(record.Instance == nullptr && record.PlatformIndex == -1 && record.DeviceIndex == -1);
    EXPECT_EQ(Pictomatch_OpenCLFree(&record), PM_FALSE);
}

// The kernel uses an identifier it never declares, so the build must fail, and the failure text
// must carry the build log, which names that identifier.
TEST_F(OpenCLEngine, AFailedKernelBuildReportsTheBuildLog) {
    TPMOCLDevice record =
        OpenCLInitWithKernel(PoclPlatformIndex(), 0, PM_COMPARE_EXACT, PM_FALSE, 0,
                             "__kernel void broken(__global int* o) { o[0] = undeclared_name; }", "broken");
    EXPECT_EQ(record.Instance, nullptr);
    const std::string failure = OpenCLLastInitFailure();
    EXPECT_NE(failure.find("failed to build"), std::string::npos) << failure;
    EXPECT_NE(failure.find("undeclared_name"), std::string::npos) << failure;
}

TEST_F(OpenCLEngine, AnswersWhichPictureIsMissing) {
    TEngine engine(PM_COMPARE_EXACT);
    TEngine turning(PM_COMPARE_EXACT, PM_TRUE);
    TTestObject in(NoisePicture(20, 10, 1));
    TTestObject patch(
        Crop(in.Object.ImageObject ? ImageObjectOf(in.Object)->Bitmap : TBitmap32(), 3, 2, 4, 4));
    // At 21 pixels it is one wider than the 20-wide search-in picture, so the search answers
    // PM_ERROR_SIZE, although the height of 3 would fit.
    TTestObject tooWide(NoisePicture(21, 3, 2));
    const TPMProcessParameters p = ExactParameters();

    // A fresh engine takes an all-zero record without name for the picture already set: nothing uploaded.
    EXPECT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
    EXPECT_EQ(RunOnDevice(engine.Device, p).Code, PM_ERROR_OPENCL_NO_SEARCH_IN);

    GiveID(in);
    GiveID(patch);
    GiveID(tooWide);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
    // Only the search-in picture is set at this point.
    EXPECT_EQ(RunOnDevice(engine.Device, p).Code, PM_ERROR_OPENCL_NO_SEARCH_FOR);
    // Setting a search-for picture that is too large still answers PM_OK: the size is only checked
    // when searching.
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &tooWide.Object), PM_OK);
    const TSearchOutcome wide = RunOnDevice(engine.Device, p);
    EXPECT_EQ(wide.Code, PM_ERROR_SIZE);
    EXPECT_TRUE(wide.Matches.empty());

    // An engine made for turning never uploads the search-for picture, so a plain search has none.
    ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&turning.Device, &in.Object), PM_OK);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&turning.Device, &patch.Object), PM_OK);
    EXPECT_EQ(RunOnDevice(turning.Device, p).Code, PM_ERROR_OPENCL_NO_SEARCH_FOR);
}

TEST_F(OpenCLEngine, TheSamePictureIsNotUploadedAgain) {
    TEngine engine(PM_COMPARE_EXACT);
    const TBitmap32 picture = NoisePicture(30, 20, 7);
    TTestObject in(picture);
    // Two 3x3 cuts from different places of the noise picture. The test expects each one to match
    // only where it was cut.
    TTestObject first(Crop(picture, 5, 6, 3, 3));
    TTestObject second(Crop(picture, 20, 11, 3, 3));
    GiveID(in);
    GiveID(first);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &first.Object), PM_OK);
    const TPMProcessParameters p = ExactParameters();
    // True only for PM_OK with exactly one match, at the given place.
    auto onlyMatchAt = [&](int32_t x, int32_t y) {
        const TSearchOutcome o = RunOnDevice(engine.Device, p);
        return o.Code == PM_OK && o.Matches.size() == 1 && o.Matches[0].Position.X == x &&
               o.Matches[0].Position.Y == y;
    };
    EXPECT_TRUE(onlyMatchAt(5, 6));
    // Another record with the same ID and no name stands for the picture already there.
    second.Object.ID = first.Object.ID;
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &second.Object), PM_OK);
    EXPECT_TRUE(onlyMatchAt(5, 6));
    // GiveID sets only Data1, so the ID is cleared first to drop the other fields copied from the
    // first record.
    second.Object.ID = TGUID{};
    GiveID(second);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &second.Object), PM_OK);
    // A new ID makes the engine upload the second cut, whose match lies at (20,11).
    EXPECT_TRUE(onlyMatchAt(20, 11));
}

TEST_F(OpenCLEngine, SearchOfTheOtherRuleIsRefused) {
    TEngine engine(PM_COMPARE_EXACT);
    TTestObject in(NoisePicture(8, 8, 3));
    TTestObject forPicture(Crop(ImageObjectOf(in.Object)->Bitmap, 1, 1, 2, 2));
    GiveID(in);
    GiveID(forPicture);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &forPicture.Object), PM_OK);
    TPMProcessParameters p = ExactParameters();
    // The engine was built for PM_COMPARE_EXACT, so a search with the relative-alpha rule is
    // refused with no matches.
    p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    const TSearchOutcome o = RunOnDevice(engine.Device, p);
    EXPECT_EQ(o.Code, PM_ERROR_UNEXPECTED);
    EXPECT_TRUE(o.Matches.empty());
}

// Pictures of few colours and alphas, so that tolerances decide and matches are many.
TBitmap32 RandomPicture(std::mt19937& random, int32_t w, int32_t h, bool transparency) {
    // Few colours that lie close together make the tolerances decide between match and no match.
    static constexpr uint32_t Colors[] = {0x000000u, 0xFFFFFFu, 0x102030u, 0x112233u, 0x804020u};
    static constexpr uint32_t Alphas[] = {0xFFu, 0x00u, 0x80u, 0xFAu};
    TBitmap32 b;
    b.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Alpha comes from four values only when transparency is asked for; otherwise every
            // pixel is opaque.
            const uint32_t alpha = transparency ? Alphas[random() % 4] : 0xFFu;
            // Alpha goes in the top byte and the colour in the low 24 bits.
            b.ScanLine(y)[x] = (alpha << 24) | Colors[random() % 5];
        }
    return b;
}

// 2 rules x 6 core counts x 12 trials = 144 comparisons of the device against the CPU search, with
// the same parameters each time.
TEST_F(OpenCLEngine, FindsWhatTheCpuSearchFinds) {
    std::mt19937 random(20261216);
    // Zero, odd counts and a count far beyond any picture's positions exercise the clamping of the
    // work split.
    const int32_t cores[] = {0, 1, 3, 7, 64, 100000000};
    size_t matchesSeen = 0;
    for (const int32_t rule : {PM_COMPARE_EXACT, PM_COMPARE_ARGB_RELATIVE_ALPHA})
        for (const int32_t core : cores) {
            TEngine engine(rule, PM_FALSE, core);
            ASSERT_NE(engine.Device.Instance, nullptr) << OpenCLLastInitFailure();
            for (int trial = 0; trial < 12; ++trial) {
                const int32_t inW = 1 + static_cast<int32_t>(random() % 40);
                const int32_t inH = 1 + static_cast<int32_t>(random() % 30);
                // Trial 0 makes the search-for picture as large as the search-in picture: a single
                // placement. Other trials take up to 6 pixels, never more than the search-in size.
                const int32_t forW = trial == 0 ? inW : 1 + static_cast<int32_t>(random() % std::min(inW, 6));
                const int32_t forH = trial == 0 ? inH : 1 + static_cast<int32_t>(random() % std::min(inH, 6));
                // Transparent search-for pixels matter only under the relative-alpha rule, so they
                // appear only there, in about half the trials.
                const bool transparency = rule == PM_COMPARE_ARGB_RELATIVE_ALPHA && random() % 2 == 0;
                TBitmap32 inPicture = RandomPicture(random, inW, inH, false);
                TBitmap32 forPicture = RandomPicture(random, forW, forH, transparency);
                // forW <= inW keeps the modulus at 1 or more. The paste puts an exact copy
                // somewhere, so each trial has at least one true placement.
                Paste(inPicture, forPicture, static_cast<int32_t>(random() % (inW - forW + 1)),
                      static_cast<int32_t>(random() % (inH - forH + 1)));
                TTestObject in(inPicture);
                TTestObject searchFor(forPicture);
                GiveID(in);
                GiveID(searchFor);

                TPMProcessParameters p = ExactParameters();
                p.CompareType = rule;
                // A cap this high keeps the maximum from cutting either list, so the lists can be
                // compared whole.
                p.MultipleMatchesMax = 1 << 30;
                p.DifferenceTolerance = static_cast<int32_t>(random() % 4);
                p.ARGBATolerance = static_cast<int32_t>(random() % 3) * 8;
                p.ARGBRTolerance = static_cast<int32_t>(random() % 3) * 8;
                p.ARGBGTolerance = static_cast<int32_t>(random() % 3) * 8;
                p.ARGBBTolerance = static_cast<int32_t>(random() % 3) * 8;
                // Filter thresholds of 0 to 2 also bring the near-match filter into the
                // comparison.
                p.MultipleMatchesFilterTresholdX = static_cast<int32_t>(random() % 3);
                p.MultipleMatchesFilterTresholdY = static_cast<int32_t>(random() % 3);

                ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
                ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &searchFor.Object), PM_OK);
                const std::string what = "rule " + std::to_string(rule) + " cores " + std::to_string(core) +
                                         " trial " + std::to_string(trial) + " in " + std::to_string(inW) +
                                         "x" + std::to_string(inH) + " for " + std::to_string(forW) + "x" +
                                         std::to_string(forH) + " tolerance " +
                                         std::to_string(p.DifferenceTolerance);
                const TSearchOutcome cpu = RunSearch(inPicture, forPicture, p);
                matchesSeen += cpu.Matches.size();
                ExpectSameMatches(RunOnDevice(engine.Device, p), cpu, what);
            }
        }
    // The table is only a check when many of its cases match.
    EXPECT_GT(matchesSeen, 500u);
}

// What the device finds with the turns made in advance: each turn searched by the CPU pass, in the order of
// the angles. Away from right angles these turns are not the CPU search's own (the picture is rescaled to
// its size and turned by nearest neighbour, where the CPU search turns it with its own resampler).
TSearchOutcome SearchTurnsMadeInAdvance(const TBitmap32& in, const TBitmap32& patch,
                                        const TPMProcessParameters& p) {
    TPMProcessParameters build = p;
    // Equal minimum and maximum sizes make BuildVariantPictures produce the turns at the patch's
    // own size only.
    build.MinimalStretchSize = build.MaximalStretchSize = {patch.Width(), patch.Height()};
    TRotatedStrechedPictures turns;
    TSearchOutcome outcome;
    // Any build answer other than vbBuilt reports PM_ERROR_PROCESSING.
    outcome.Code =
        BuildVariantPictures(patch, build, turns, nullptr) == vbBuilt ? PM_OK : PM_ERROR_PROCESSING;
    TPMMatchList found;
    // The angle advances for every turn, searched or skipped, so each match is labelled with its
    // own turn's angle.
    float angle = p.RotateSearchStartDegrees;
    for (const auto& turn : turns) {
        // Turns that are missing or larger than the search-in picture are skipped.
        if (turn != nullptr && turn->Width() <= in.Width() && turn->Height() <= in.Height()) {
            TPMResultHolder pass;
            SearchPass(in, *turn, p, pass.Result, nullptr, {0, 0}, in.Height(), nullptr, angle, false);
            if (pass.Result.Success != 0)
                AppendMatches(found, pass.Result);
        }
        angle = angle + p.RotateSearchStepDegrees;
    }
    TPMResultHolder result;
    // The matches of all turns are filtered once together, as the device result is, rather than
    // turn by turn.
    AssignResult(result.Result, found);
    FilterNearMatches(result.Result, p.MultipleMatchesFilterTresholdX, p.MultipleMatchesFilterTresholdY);
    outcome.Success = result.Result.Success != 0;
    if (result.Result.Matches != nullptr)
        outcome.Matches.assign(result.Result.Matches, result.Result.Matches + result.Result.MatchCount);
    return outcome;
}

bool FoundAt(const TSearchOutcome& outcome, float degrees) {
    // Exact float comparison works here because the angles are sums of steps of 90 or 45 starting
    // at 0.
    return std::any_of(outcome.Matches.begin(), outcome.Matches.end(),
                       [&](const TPMResultMatches& m) { return m.Angle == degrees; });
}

TEST_F(OpenCLEngine, TurnedAndStretchedSearchesFindWhatTheCpuSearchFinds) {
    struct TCase {
        const char* Name;
        bool Turn, Stretch;
        float Step;
        TPMDimensions Min, Max;
        int32_t Tolerance;
    };
    // The "far beyond" cases stretch to sizes no search-in picture of 30x24 can hold, so only a
    // few sizes are actually searched.
    const TCase cases[] = {
        {"quarter turns", true, false, 90.0f, {}, {}, 0},
        {"eighth turns with transparent corners", true, false, 45.0f, {}, {}, 2},
        {"stretched 6x4 to 7x6 (the turn range unused)", false, true, 90.0f, {6, 4}, {7, 6}, 3},
        {"stretched and turned", true, true, 90.0f, {5, 4}, {6, 5}, 1},
        {"stretched beyond the search-in picture", false, true, 0.0f, {6, 4}, {40, 4}, 0},
        // Ranges whose every size would take far more than a family made in advance may hold; the sizes
        // that fit are few.
        {"stretched far beyond the search-in picture", false, true, 0.0f, {6, 4}, {100000, 5}, 0},
        {"stretched and turned far beyond", true, true, 90.0f, {5, 3}, {6, 100000}, 0},
    };
    // Three combinations are run: plain engine, turning engine, and plain engine with variants
    // made in advance. A turning engine with variants made in advance is not among them.
    for (const auto& [rotateEngine, prebuild] :
         {std::pair{PM_FALSE, PM_FALSE}, std::pair{PM_TRUE, PM_FALSE}, std::pair{PM_FALSE, PM_TRUE}}) {
        TEngine engine(PM_COMPARE_ARGB_RELATIVE_ALPHA, rotateEngine);
        ASSERT_NE(engine.Device.Instance, nullptr) << OpenCLLastInitFailure();
        // The seed is reset for each engine, so all three combinations see the same pictures.
        std::mt19937 random(7);
        for (const TCase& c : cases) {
            TBitmap32 inPicture = RandomPicture(random, 30, 24, false);
            const TBitmap32 patch = RandomPicture(random, 6, 4, false);
            // The patch sits untouched at (3,5) and turned a quarter at (20,10).
            Paste(inPicture, patch, 3, 5);
            TBitmap32 turned;
            RotatePicture(patch, turned, 90.0f);
            Paste(inPicture, turned, 20, 10);
            // At 45 degrees: the patch as the CPU search turns it (with a picture object's cubic resampler)
            // and as the turns made in advance have it (nearest neighbour).
            TBitmap32 cubic(TResamplerKind::rkCubicKernel);
            // A picture object with the cubic resampler turns the patch the way the CPU search
            // does.
            cubic.Assign(patch);
            RotatePicture(cubic, turned, 45.0f);
            // Both 45-degree versions are placed, at (10,15) and (1,15), so each way of turning
            // has an exact copy to find.
            Paste(inPicture, turned, 10, 15);
            RotatePicture(patch, turned, 45.0f);
            Paste(inPicture, turned, 1, 15);
            TTestObject in(inPicture);
            TTestObject searchFor(patch);
            GiveID(in);
            GiveID(searchFor);
            TPMProcessParameters p = ExactParameters();
            p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
            p.MultipleMatchesMax = 1 << 30;
            p.DifferenceTolerance = c.Tolerance;
            p.RotateSearch = c.Turn ? PM_TRUE : PM_FALSE;
            p.RotateSearchStartDegrees = 0.0f;
            p.RotateSearchEndDegrees = 360.0f;
            p.RotateSearchStepDegrees = c.Step;
            p.StretchCompare = c.Stretch ? PM_TRUE : PM_FALSE;
            p.MinimalStretchSize = c.Min;
            p.MaximalStretchSize = c.Max;
            // In these tests this flag decides whether the variants are made in advance, as the
            // what text names it.
            p.MultiThreadedProcessing = prebuild;
            ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
            ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &searchFor.Object), PM_OK);
            const TSearchOutcome device = RunOnDevice(engine.Device, p);
            const TSearchOutcome cpu = RunSearch(inPicture, patch, p);
            const std::string what = std::string(c.Name) + (rotateEngine ? " (turning engine)" : "") +
                                     (prebuild ? " (variants made in advance)" : "");
            if (rotateEngine && c.Stretch && !c.Turn) {
                // A stretched search needs an uploaded search-for picture, which a turning engine never has.
                EXPECT_EQ(device.Code, PM_ERROR_OPENCL_NO_SEARCH_FOR) << what;
                continue;
            }
            EXPECT_FALSE(cpu.Matches.empty()) << what;
            // Turns made in advance are the CPU search's at right angles only (README, OpenCL).
            const bool turnsMadeInAdvance = prebuild && c.Turn && !c.Stretch;
            // Only turns made in advance without stretching are compared with the
            // nearest-neighbour reference. Every other case is held to the CPU search.
            const TSearchOutcome expected =
                turnsMadeInAdvance ? SearchTurnsMadeInAdvance(inPicture, patch, p) : cpu;
            // At a 45-degree step both references must find a 45-degree match, so the comparison
            // covers a turn away from right angles.
            if (c.Step == 45.0f) {
                EXPECT_TRUE(FoundAt(expected, 45.0f)) << what << ": the fixture has a match at 45 degrees";
                EXPECT_TRUE(FoundAt(cpu, 45.0f)) << what << ": the fixture has a match at 45 degrees";
            }
            ExpectSameMatches(device, expected, what);
            // The variants' pixels are gone after the search, so a plain search has no search-for picture.
            TPMProcessParameters plain = p;
            plain.RotateSearch = plain.StretchCompare = PM_FALSE;
            EXPECT_EQ(RunOnDevice(engine.Device, plain).Code, PM_ERROR_OPENCL_NO_SEARCH_FOR) << what;
        }
    }
}

TEST_F(OpenCLEngine, TurnedAndStretchedSearchesStopAtTheMatchMaximumAndReportProgress) {
    TEngine engine(PM_COMPARE_ARGB_RELATIVE_ALPHA);
    // One solid colour makes every placement of every turn match.
    TTestObject in(SolidPicture(12, 12, 0xFF336699u));
    TTestObject searchFor(SolidPicture(4, 2, 0xFF336699u));
    GiveID(in);
    GiveID(searchFor);
    TPMProcessParameters p = ExactParameters();
    p.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    p.RotateSearch = PM_TRUE;
    p.RotateSearchEndDegrees = 360.0f;
    p.RotateSearchStepDegrees = 90.0f;
    // A cap of 1 stops the search after its first variant, so only angle 0 appears.
    p.MultipleMatchesMax = 1;
    ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &in.Object), PM_OK);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &searchFor.Object), PM_OK);
    TSearchOutcome o = RunOnDevice(engine.Device, p);
    EXPECT_EQ(o.Code, PM_OK);
    ASSERT_FALSE(o.Matches.empty());
    for (const TPMResultMatches& m : o.Matches)
        EXPECT_EQ(m.Angle, 0.0f) << "only the first variant is searched";

    p.MultipleMatchesMax = 1 << 30;
    TProgressLog log;
    // With AbortAt set to 1 the search stops after its first progress report: one value, 0, is
    // logged, the call still answers PM_OK, and only angle-0 matches come back.
    log.AbortAt = 1;
    p.StatusCallback = TProgressLog::Callback;
    TPMResult result{};
    EXPECT_EQ(Pictomatch_OpenCLPerformSearch(&engine.Device, &p, &result, &log), PM_OK);
    ASSERT_EQ(log.Values.size(), 1u);
    EXPECT_EQ(log.Values[0], 0.0);
    for (int32_t k = 0; k < result.MatchCount; ++k)
        EXPECT_EQ(result.Matches[k].Angle, 0.0f);
    Pictomatch_FreeResult(&result);

    // A stretched search counts the variant just searched, so its last report is 100.
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &searchFor.Object), PM_OK);
    p.RotateSearch = PM_FALSE;
    p.StretchCompare = PM_TRUE;
    // Heights 2, 3 and 4 make three variants, so the reports are 100/3, 200/3 and 100.
    p.MinimalStretchSize = {4, 2};
    p.MaximalStretchSize = {4, 4};
    TProgressLog stretched;
    EXPECT_EQ(Pictomatch_OpenCLPerformSearch(&engine.Device, &p, &result, &stretched), PM_OK);
    Pictomatch_FreeResult(&result);
    ASSERT_EQ(stretched.Values.size(), 3u);
    EXPECT_NEAR(stretched.Values[0], 100.0 / 3, 1e-9);
    EXPECT_NEAR(stretched.Values[1], 200.0 / 3, 1e-9);
    EXPECT_EQ(stretched.Values[2], 100.0);

    // Sizes at the end of the range larger than any placement are passed over, yet count as searched: the
    // last report is still 100, and it comes once. The same with the variants made in advance.
    for (const int32_t turn : {PM_FALSE, PM_TRUE})
        for (const int32_t inAdvance : {PM_FALSE, PM_TRUE}) {
            ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &searchFor.Object), PM_OK);
            p.RotateSearch = turn;
            p.MultiThreadedProcessing = inAdvance;
            // Heights 2 to 60 on a 12-high picture: heights 13 to 60 cannot be placed, yet they
            // must still count towards the progress reports.
            p.MaximalStretchSize = {4, 60};
            TProgressLog beyond;
            EXPECT_EQ(Pictomatch_OpenCLPerformSearch(&engine.Device, &p, &result, &beyond), PM_OK);
            Pictomatch_FreeResult(&result);
            ASSERT_FALSE(beyond.Values.empty());
            EXPECT_EQ(beyond.Values.back(), 100.0) << "turned " << turn << ", made in advance " << inAdvance;
            // 100 comes exactly once, and the reports never go down.
            EXPECT_EQ(std::count(beyond.Values.begin(), beyond.Values.end(), 100.0), 1);
            EXPECT_TRUE(std::is_sorted(beyond.Values.begin(), beyond.Values.end()));
        }
}

// The case where lines outnumber cores gives JobPerColumn 1. Core counts of 0 and -5 give the same
// split as 1920 for 500 lines. The last three cases show JobPerColumn never exceeding Positions,
// so no more work items are launched than there are positions.
TEST(OpenCLWorkSplit, CutsLinesIntoPiecesForTheCoreCount) {
    struct TCase {
        int32_t Lines, Positions, Cores, JobPerColumn, ColumnsToProcess;
    };
    for (const TCase& c :
         {TCase{500, 1000, 1920, 3, 334}, TCase{3000, 1000, 1920, 1, 1001}, TCase{1920, 1000, 1920, 1, 1000},
          TCase{500, 1000, 0, 3, 334}, TCase{500, 1000, -5, 3, 334}, TCase{1, 1, 1, 1, 1},
          // A core count beyond the positions launches no more work items than there are positions.
          TCase{1, 1, 100000000, 1, 1}, TCase{2, 1000, 100000000, 1000, 2}, TCase{2, 1000, 2000, 1000, 2}}) {
        const TOCLWorkSplit split = OpenCLWorkSplit(c.Lines, c.Positions, c.Cores);
        EXPECT_EQ(split.JobPerColumn, c.JobPerColumn) << c.Lines << " lines, " << c.Cores << " cores";
        EXPECT_EQ(split.ColumnsToProcess, c.ColumnsToProcess) << c.Lines << " lines, " << c.Cores << " cores";
    }
}

// Runs only as pictomatch_opencl_no_platform, whose OCL_ICD_VENDORS names an empty folder.
TEST(OpenCLNoPlatform, AnswersAsWithoutOpenCL) {
    // The OpenCL ICD loader looks for vendor files in the folder this variable names. An empty
    // folder leaves it with no platform at all.
    const char* vendors = std::getenv("OCL_ICD_VENDORS");
    ASSERT_NE(vendors, nullptr)
        << "run it as the ctest pictomatch_opencl_no_platform, which sets OCL_ICD_VENDORS";
    ASSERT_TRUE(std::filesystem::is_empty(vendors)) << vendors;
    EXPECT_EQ(Pictomatch_OpenCLGetPlatform(0), nullptr);
    EXPECT_EQ(Pictomatch_OpenCLGetPlatformDevice(0, 0), nullptr);
    // Init without a platform returns the failed record, and both setters refuse it with
    // PM_ERROR_OPENCL_NOT_INITIALIZED.
    TPMOCLDevice record = Pictomatch_OpenCLInit(0, 0, PM_COMPARE_EXACT, PM_FALSE, 0);
    EXPECT_TRUE(record.Instance == nullptr && record.PlatformIndex == -1 && record.DeviceIndex == -1);
    TTestObject in(NoisePicture(4, 4, 1));
    EXPECT_EQ(Pictomatch_OpenCLSetSearchIn(&record, &in.Object), PM_ERROR_OPENCL_NOT_INITIALIZED);
    EXPECT_EQ(Pictomatch_OpenCLSetSearchFor(&record, &in.Object), PM_ERROR_OPENCL_NOT_INITIALIZED);
    EXPECT_EQ(Pictomatch_OpenCLFree(&record), PM_FALSE);
}

} // namespace

namespace {

// Runs only as pictomatch_opencl_small_device, whose PoCL device allows buffers of 256 MiB at most.
TEST(OpenCLSmallDevice, RefusesPicturesLargerThanTheDeviceAllows) {
    // POCL_MEMORY_LIMIT is the setting that shrinks the PoCL device, so its absence means the test
    // was started outside that ctest.
    ASSERT_NE(std::getenv("POCL_MEMORY_LIMIT"), nullptr)
        << "run it as the ctest pictomatch_opencl_small_device, which sets POCL_MEMORY_LIMIT";
    ASSERT_GE(PoclPlatformIndex(), 0) << PoclMissing;
    TEngine engine(PM_COMPARE_EXACT);
    ASSERT_NE(engine.Device.Instance, nullptr) << OpenCLLastInitFailure();
    // 8200 x 8200 pixels x 4 bytes = 268 960 000 bytes, just over the 268 435 456 of 256 MiB.
    TTestObject huge(SolidPicture(8200, 8200, 0xFF000000u)); // 269 MB
    TTestObject small(SolidPicture(4, 4, 0xFF000000u));
    GiveID(huge);
    GiveID(small);
    // The upload is refused, and since no search-in picture was set before, the search below
    // answers PM_ERROR_OPENCL_NO_SEARCH_IN.
    EXPECT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &huge.Object), PM_ERROR_OPENCL_SET_SEARCH_IN);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &small.Object), PM_OK);
    const TPMProcessParameters p = ExactParameters();
    EXPECT_EQ(RunOnDevice(engine.Device, p).Code, PM_ERROR_OPENCL_NO_SEARCH_IN);
    EXPECT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &huge.Object), PM_ERROR_OPENCL_SET_SEARCH_FOR);
    // The engine goes on with pictures the device takes.
    ASSERT_EQ(Pictomatch_OpenCLSetSearchIn(&engine.Device, &small.Object), PM_OK);
    ASSERT_EQ(Pictomatch_OpenCLSetSearchFor(&engine.Device, &small.Object), PM_OK);
    const TSearchOutcome o = RunOnDevice(engine.Device, p);
    EXPECT_EQ(o.Code, PM_OK);
    EXPECT_EQ(o.Matches.size(), 1u);
}

} // namespace

/*
 * Runs the picture search on an OpenCL device: an engine made by OpenCLInit holds one device's
 * command queue and one built kernel for a single comparison rule, plus read-only device buffers
 * over the search-in and search-for pictures. The caller sets both pictures (bound as kernel
 * arguments 0 and 1), then calls OpenCLPerformSearch, which either makes one launch over every
 * position or hands turned and stretched variants to the CPU search's variant driver, one launch
 * per variant. Each launch writes one difference per position, read back and turned into matches
 * in column order. Init failures are kept per thread for OpenCLLastInitFailure.
 */
#include "library/opencl/PMOpenCL.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "library/objects/ImageObject.h"
#include "library/opencl/KernelSources.h"
#include "library/opencl/OCLPlatforms.h"
#include "library/opencl/OpenCLApi.h"
#include "library/parallel/ParallelSplit.h"
#include "library/search/PMResult.h"
#include "library/search/ProbeChoice.h"
#include "library/variants/CreateRotatedStrechedPictures.h"
#include "library/variants/VariantFamily.h"
#include "library/variants/VariantSearch.h"
#include "library/variants/VariantShapes.h"
#include "platform/TextCodec.h"

namespace {

// Used whenever the caller passes a core count below 1, both at init and in OpenCLWorkSplit.
constexpr int32_t DefaultComputeCoreCount = 1920;

// One engine, owned through the opaque Instance pointer of a TPMOCLDevice. The declaration order
// matters for destruction: the kernel goes before its program, and every OpenCL object goes before
// Platforms, whose contexts they live in.
struct TPMOCL {
    // Declared first so it goes last: every object below lives in one of its contexts.
    TOCLPlatforms Platforms;
    // Points into Platforms, so it is valid exactly as long as the engine is.
    const TOCLDevice* CLDevice = nullptr;
    int32_t ComputeCoreCount = DefaultComputeCoreCount;
    TCLObject<cl_command_queue> CommandQueue;
    TCLObject<cl_program> SimpleProgram;
    TCLObject<cl_kernel> Kernel;
    // Fixed at init; it chooses which kernel was built and therefore the argument layout RunKernel
    // binds.
    int32_t CompareType = PM_COMPARE_EXACT;
    // When set, OpenCLSetSearchFor binds no search-for buffer, since every variant binds its own
    // at search time.
    bool RotateSearch = false;
    // Both buffers are made with CL_MEM_USE_HOST_PTR, so the pictures they view must outlive them.
    TCLObject<cl_mem> SearchInBuffer;
    TCLObject<cl_mem> SearchForBuffer;
    // The pictures behind the buffers, from which each search chooses the pixels its kernel tests first.
    const TBitmap32* SearchInPicture = nullptr;
    const TBitmap32* SearchForPicture = nullptr;
    // Sizes of the pictures last set; a failed set leaves the picture's size here but no buffer.
    int32_t SearchInWidth = 0, SearchForWidth = 0, SearchInHeight = 0, SearchForHeight = 0;
    // A copy of the caller's object, kept even in rotate mode, from which VariantSearch reaches
    // the search-for bitmap.
    TPMObject PMObjectSearchFor{};
    // ID and file name of each picture last set successfully; cleared on failure so that
    // AlreadySet never skips a retry.
    TGUID PMObjectSearchInID{}, PMObjectSearchForID{};
    std::u16string PMObjectSearchInFileName, PMObjectSearchForFileName;

    explicit TPMOCL(const TOpenCLApi& api) : Platforms(api) {}
};

// Per thread, so concurrent inits on different threads do not overwrite each other's reason.
thread_local std::string LastInitFailure;

// A record whose Instance is null yields null, which every entry point checks first.
TPMOCL* EngineOf(const TPMOCLDevice& device) {
    return static_cast<TPMOCL*>(device.Instance);
}

bool SameID(const TGUID& a, const TGUID& b) {
    // A bytewise comparison of the whole structure.
    return std::memcmp(&a, &b, sizeof(TGUID)) == 0;
}

// The picture is taken to be the one already set when the IDs agree and the names do not disagree.
bool AlreadySet(const TPMObject& object, const TGUID& id, const std::u16string& fileName) {
    if (!SameID(object.ID, id))
        return false;
    // An empty name on either side counts as agreement, so only two non-empty, different names can
    // override matching IDs.
    if (fileName.empty() || object.FileName == nullptr || object.FileName[0] == u'\0')
        return true;
    return fileName == object.FileName;
}

std::u16string NameOf(const TPMObject& object) {
    // A null FileName becomes an empty string, which AlreadySet treats as "no name".
    return object.FileName != nullptr ? std::u16string(object.FileName) : std::u16string();
}

const TBitmap32* PictureOf(const TPMObject& object) {
    // Null when the object carries no image object, which the setters report as a set failure.
    const TPMImageObject* holder = ImageObjectOf(object);
    return holder != nullptr ? &holder->Bitmap : nullptr;
}

// A read-only view of a picture's own pixels; null when there is no picture or the device refuses it.
TCLObject<cl_mem> PictureBuffer(const TOpenCLApi& api, const TPMOCL& engine, const TBitmap32& picture) {
    // Four bytes per pixel; a picture of zero width or height gives size 0 and an empty handle,
    // which callers treat as a refusal.
    const size_t size = static_cast<size_t>(picture.Width()) * static_cast<size_t>(picture.Height()) * 4;
    if (size == 0)
        return {};
    cl_int status = CL_SUCCESS;
    // The device uses the picture's own memory rather than a copy, so no pixels are copied here
    // but the bitmap must stay alive and unchanged while the buffer exists.
    cl_mem buffer = api.CreateBuffer(engine.CLDevice->Context.Get(), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR,
                                     size, const_cast<uint32_t*>(picture.Bits()), &status);
    // On failure the handle is dropped so the returned object tests false and releases nothing.
    if (status != CL_SUCCESS)
        buffer = nullptr;
    return TCLObject<cl_mem>(buffer, api.ReleaseMemObject);
}

std::string BuildLog(const TOpenCLApi& api, cl_program program, cl_device_id device) {
    // Two calls: the first asks only for the log's size, the second fills a string of exactly that
    // size.
    size_t size = 0;
    if (api.GetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS)
        return {};
    std::string log(size, '\0');
    if (api.GetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) !=
        CL_SUCCESS)
        return {};
    // The reported size includes the terminating NUL, and logs often end in newlines; both are
    // trimmed so the log appends cleanly to a message.
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
        log.pop_back();
    return log;
}

// Empty on success, else why the kernel could not be made.
std::string BuildKernel(const TOpenCLApi& api, TPMOCL& engine, const char* source, const char* kernelName) {
    // The result is the text stored in LastInitFailure, so every failure path must return a
    // non-empty string.
    if (source == nullptr)
        return "the library carries no kernel source for this rule";
    cl_int status = CL_SUCCESS;
    // Assigning replaces any earlier program, releasing it.
    engine.SimpleProgram = TCLObject<cl_program>(
        api.CreateProgramWithSource(engine.CLDevice->Context.Get(), 1, &source, nullptr, &status),
        api.ReleaseProgram);
    if (status != CL_SUCCESS || !engine.SimpleProgram)
        return "cannot create the program (" + std::to_string(status) + ")";
    // Built for this engine's single device only, with no options.
    status = api.BuildProgram(engine.SimpleProgram.Get(), 1, &engine.CLDevice->ID, nullptr, nullptr, nullptr);
    if (status != CL_SUCCESS)
        return "kernel " + std::string(kernelName) + " failed to build (" + std::to_string(status) + "):\n" +
               BuildLog(api, engine.SimpleProgram.Get(), engine.CLDevice->ID);
    // The kernel is looked up by name in the built program; a wrong name surfaces here, not at
    // build time.
    engine.Kernel = TCLObject<cl_kernel>(api.CreateKernel(engine.SimpleProgram.Get(), kernelName, &status),
                                         api.ReleaseKernel);
    if (status != CL_SUCCESS || !engine.Kernel)
        return "no kernel " + std::string(kernelName) + " in the program (" + std::to_string(status) + ")";
    return {};
}

template <typename T>
bool SetArgument(const TOpenCLApi& api, cl_kernel kernel, cl_uint index, const T& value) {
    // The kernel receives sizeof(T) bytes, so T must match the kernel parameter's type exactly,
    // which is why the tolerances are cast to cl_uchar before binding.
    return api.SetKernelArg(kernel, index, sizeof(T), &value) == CL_SUCCESS;
}

// The search-for pixels the kernel tests first: for each its offset from a position in the search-in
// picture and its index in the search-for picture.
std::vector<cl_int> ProbeIndices(const TPMOCL& engine, const TBitmap32* searchFor,
                                 const TPMProcessParameters& parameters, int32_t lines) {
    std::vector<cl_int> pairs;
    // An empty list means the kernel tests no pixels first; ProbesServe decides whether probing is
    // used for these parameters.
    if (engine.SearchInPicture == nullptr || searchFor == nullptr || !ProbesServe(parameters))
        return pairs;
    // Probes are chosen over the rows 0 to lines - 1, the rows where a placement can start.
    const TPMProbeSet probes = ChooseProbes(*engine.SearchInPicture, *searchFor, parameters, 0, lines - 1);
    const int64_t inWidth = engine.SearchInWidth;
    for (const int64_t offset : probes.Offset) {
        pairs.push_back(static_cast<cl_int>(offset));
        // The offset is row * inWidth + column in search-in terms and is re-expressed in
        // search-for terms: with inWidth 100, search-for width 10 and offset 205, row 2 and column
        // 5 give index 2 * 10 + 5 = 25.
        pairs.push_back(static_cast<cl_int>(offset / inWidth * searchFor->Width() + offset % inWidth));
    }
    return pairs;
}

// One launch over every position of a forW x forH picture (already bound as argument 1); its matches, at
// the given angle, go to matches in column order.
int32_t RunKernel(const TOpenCLApi& api, TPMOCL& engine, const TPMProcessParameters& parameters,
                  const TBitmap32* searchFor, int32_t forW, int32_t forH, float angle,
                  std::vector<TPMResultMatches>& matches) {
    // Number of placements vertically and horizontally: a 100x80 search-in and a 10x8 search-for
    // give 73 lines of 91 positions.
    const int32_t lines = engine.SearchInHeight - forH + 1;
    const int32_t positions = engine.SearchInWidth - forW + 1;
    // A search-for larger than the search-in in either direction leaves no placement.
    if (lines < 1 || positions < 1)
        return PM_ERROR_SIZE;
    const size_t count = static_cast<size_t>(lines) * static_cast<size_t>(positions);
    cl_int status = CL_SUCCESS;
    // One int32 per placement, laid out row by row; the kernel writes a negative value where a
    // placement does not match.
    TCLObject<cl_mem> output(api.CreateBuffer(engine.CLDevice->Context.Get(), CL_MEM_WRITE_ONLY,
                                              count * sizeof(int32_t), nullptr, &status),
                             api.ReleaseMemObject);
    if (status != CL_SUCCESS || !output)
        return PM_ERROR_PROCESSING;
    // For example 100 lines of 500 positions on 1920 cores give 19 items per line, each scanning
    // 27 positions.
    const TOCLWorkSplit split = OpenCLWorkSplit(lines, positions, engine.ComputeCoreCount);
    cl_kernel kernel = engine.Kernel.Get();
    const cl_mem outputHandle = output.Get();
    // Argument layout shared by both kernels: 0 search-in, 1 search-for (both bound elsewhere), 2
    // output, 3 and 4 search-in size, 5 and 6 search-for size, 7 difference tolerance.
    bool bound =
        SetArgument(api, kernel, 2, outputHandle) && SetArgument(api, kernel, 3, engine.SearchInWidth) &&
        SetArgument(api, kernel, 4, engine.SearchInHeight) && SetArgument(api, kernel, 5, forW) &&
        SetArgument(api, kernel, 6, forH) && SetArgument(api, kernel, 7, parameters.DifferenceTolerance);
    cl_uint next = 8;
    // Only the relative-alpha kernel takes the four per-channel tolerances, which push the
    // remaining arguments from index 8 to 12.
    if (engine.CompareType == PM_COMPARE_ARGB_RELATIVE_ALPHA) {
        bound = bound && SetArgument(api, kernel, 8, static_cast<cl_uchar>(parameters.ARGBATolerance)) &&
                SetArgument(api, kernel, 9, static_cast<cl_uchar>(parameters.ARGBRTolerance)) &&
                SetArgument(api, kernel, 10, static_cast<cl_uchar>(parameters.ARGBGTolerance)) &&
                SetArgument(api, kernel, 11, static_cast<cl_uchar>(parameters.ARGBBTolerance));
        next = 12;
    }
    std::vector<cl_int> probes = ProbeIndices(engine, searchFor, parameters, lines);
    // Counted before the padding below, so the kernel never reads the two padding entries.
    const auto probeCount = static_cast<cl_int>(probes.size() / 2);
    probes.insert(probes.end(), {0, 0}); // a buffer is never empty
    // CL_MEM_COPY_HOST_PTR copies the probe list, so the local vector may die after this call.
    TCLObject<cl_mem> probeBuffer(api.CreateBuffer(engine.CLDevice->Context.Get(),
                                                   CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                                   probes.size() * sizeof(cl_int), probes.data(), &status),
                                  api.ReleaseMemObject);
    if (status != CL_SUCCESS || !probeBuffer)
        return PM_ERROR_PROCESSING;
    const cl_mem probeHandle = probeBuffer.Get();
    // The last four arguments follow the optional tolerances: the split, then the probe buffer and
    // the number of probe pairs.
    bound = bound && SetArgument(api, kernel, next, split.ColumnsToProcess) &&
            SetArgument(api, kernel, next + 1, split.JobPerColumn) &&
            SetArgument(api, kernel, next + 2, probeHandle) && SetArgument(api, kernel, next + 3, probeCount);
    // Any single failed bind fails the whole launch, since the chain stops at the first false.
    if (!bound)
        return PM_ERROR_UNEXPECTED;
    // One dimension of lines * JobPerColumn items; 100 lines at 19 items per line make 1900 items.
    const size_t global = static_cast<size_t>(lines) * static_cast<size_t>(split.JobPerColumn);
    cl_command_queue queue = engine.CommandQueue.Get();
    if (api.EnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr) !=
            CL_SUCCESS ||
        api.Finish(queue) != CL_SUCCESS)
        return PM_ERROR_UNEXPECTED;
    std::vector<int32_t> values(count);
    // A blocking read, so values is filled when the call returns.
    if (api.EnqueueReadBuffer(queue, outputHandle, CL_TRUE, 0, count * sizeof(int32_t), values.data(), 0,
                              nullptr, nullptr) != CL_SUCCESS ||
        api.Finish(queue) != CL_SUCCESS)
        return PM_ERROR_UNEXPECTED;
    // Device memory is released before the potentially long list is built.
    output.Reset();

    const int32_t tolerance = parameters.DifferenceTolerance;
    // Column by column, top to bottom within a column: the CPU search's order, so that a caller gets
    // the same list from either side.
    for (int32_t x = 0; x < positions; ++x)
        for (int32_t y = 0; y < lines; ++y) {
            // Row-major index into the output: placement (x, y) sits at y * positions + x.
            const int32_t v = values[static_cast<size_t>(y) * static_cast<size_t>(positions) + x];
            if (v < 0)
                continue;
            TPMResultMatches m{};
            m.Position = {x, y};
            m.Dimensions = {forW, forH};
            m.Angle = angle;
            m.Difference = v;
            // The share of the tolerance left unused: tolerance 50 and difference 10 give 80; a
            // tolerance of 0 allows only difference 0, reported as 100.
            m.MatchPercentage =
                tolerance == 0 ? 100.0f
                               : static_cast<float>(static_cast<double>(tolerance - v) / tolerance * 100.0);
            matches.push_back(m);
        }
    return PM_OK;
}

int32_t PlainSearch(const TOpenCLApi& api, TPMOCL& engine, const TPMProcessParameters& parameters,
                    TPMResult& result) {
    // Cleared first so every early return leaves an empty result.
    result = TPMResult{};
    if (engine.SearchInHeight < engine.SearchForHeight || engine.SearchInWidth < engine.SearchForWidth)
        return PM_ERROR_SIZE;
    // The engine holds the one kernel of its rule, whose arguments follow that rule's layout.
    if (parameters.CompareType != engine.CompareType)
        return PM_ERROR_UNEXPECTED;
    std::vector<TPMResultMatches> matches;
    const int32_t code = RunKernel(api, engine, parameters, engine.SearchForPicture, engine.SearchForWidth,
                                   engine.SearchForHeight, 0.0f, matches);
    // No matches returns PM_OK with Success left false and no block allocated.
    if (code != PM_OK || matches.empty())
        return code;
    // The matches are handed over in a block from AllocateMatches so that the caller's result owns
    // them, not this vector.
    TPMResultMatches* block = AllocateMatches(matches.size());
    if (block == nullptr)
        return PM_ERROR_PROCESSING;
    std::memcpy(block, matches.data(), matches.size() * sizeof(TPMResultMatches));
    result.Success = PM_TRUE;
    result.MatchCount = static_cast<int32_t>(matches.size());
    result.Matches = block;
    return PM_OK;
}

// Each variant goes to the device as the search-for picture of one launch; its matches join the search's.
class TPMOCLVariantPass final : public TPMVariantPass {
public:
    TPMOCLVariantPass(const TOpenCLApi& api, TPMOCL& engine, const TPMProcessParameters& parameters)
        : FApi(api), FEngine(engine), FParameters(parameters) {}
    void Search(const TBitmap32& variant, float degrees, TPMMatchList& found, TPMVariantReporter&) override {
        // Variants larger than the search-in have no placement and are skipped without counting as
        // a failure.
        if (variant.Empty() || variant.Width() > FEngine.SearchInWidth ||
            variant.Height() > FEngine.SearchInHeight)
            return;
        // Replacing the buffer releases the previous variant's one; the new buffer views this
        // variant's pixels, which stay alive through RunKernel because the launch is finished
        // before it returns.
        FEngine.SearchForBuffer = PictureBuffer(FApi, FEngine, variant);
        const cl_mem handle = FEngine.SearchForBuffer.Get();
        if (!FEngine.SearchForBuffer || !SetArgument(FApi, FEngine.Kernel.Get(), 1, handle)) {
            Failed = true;
            return;
        }
        std::vector<TPMResultMatches> matches;
        if (RunKernel(FApi, FEngine, FParameters, &variant, variant.Width(), variant.Height(), degrees,
                      matches) != PM_OK)
            Failed = true;
        found.insert(found.end(), matches.begin(), matches.end());
    }
    // Read by VariantSearch, which turns failure into an error only when no variant found
    // anything.
    bool Failed = false;

private:
    const TOpenCLApi& FApi;
    TPMOCL& FEngine;
    const TPMProcessParameters& FParameters;
};

// The caller's callback and clock; a search that stretches counts the variant just searched as done, so
// its last report is 100, while a turned search reports the angles before the current one (first 0).
class TPMOCLReporter final : public TPMVariantReporter {
public:
    // Stretch searches count the variant under way as done; turn-only searches count only those
    // before it.
    TPMOCLReporter(const TPMProcessParameters& parameters, void* user, TPMClock::time_point started)
        : FCaller(parameters, user, started), FCountsCurrent(parameters.StretchCompare != 0) {}
    // No worker pool is offered to the driver, and the driver's own pass reports are turned off.
    TPMSearchWorker* Worker() override { return nullptr; }
    void* Tag() override { return FCaller.Tag(); }
    bool PassReports() const override { return false; }
    // Tells the driver to stop once the match maximum is reached.
    bool EndsAtMatchMaximum() const override { return true; }
    bool Report(double done, double total) override {
        // With stretching, done 4 of total 5 is reported as 5 of 5, which also marks the report as
        // whole.
        const double counted = FCountsCurrent ? done + 1 : done;
        FWhole = counted >= total;
        return FCaller.Report(counted, total);
    }
    // Only the caller's clock can end the search early here; there is no separate stop request.
    bool Stopped() override { return false; }
    bool TimeUp() override { return FCaller.TimeUp(); }
    // After a stretched search that was not stopped: the sizes passed over at the end of the range (larger
    // than every placement) count as searched, so the last report is 100 as going through them gives.
    void Finish() {
        // Sends the final 100 only when the last report fell short of it.
        if (FCountsCurrent && !FWhole)
            FCaller.Report(1, 1);
    }

private:
    TPMCallerReporter FCaller;
    bool FCountsCurrent;
    bool FWhole = false; // the last report was 100
};

// The turned, stretched, and turned-and-stretched searches, through the variant driver of the CPU search.
int32_t VariantSearch(const TOpenCLApi& api, TPMOCL& engine, const TPMProcessParameters& parameters,
                      TPMResult& result, void* user) {
    result = TPMResult{};
    // Taken before any preparation so that the time limit covers variant building as well.
    const TPMClock::time_point started = TPMClock::now();
    // The variants are bound in the relative-alpha layout, which only that kernel takes.
    if (engine.CompareType != PM_COMPARE_ARGB_RELATIVE_ALPHA || parameters.CompareType != engine.CompareType)
        return PM_ERROR_UNEXPECTED;
    const TPMImageObject* holder = ImageObjectOf(engine.PMObjectSearchFor);
    // Both pictures must have been set; the search-for comes from the object copy, not from a
    // buffer.
    if (holder == nullptr || engine.SearchInPicture == nullptr)
        return PM_ERROR_OPENCL_NO_SEARCH_FOR;
    const TBitmap32& searchIn = *engine.SearchInPicture;
    const TBitmap32& searchFor = holder->Bitmap;
    TPMOCLVariantPass pass(api, engine, parameters);
    TPMOCLReporter reporter(parameters, user, started);
    TPMMatchList found;
    TPMVariantRun run;
    TPMProcessParameters variants = parameters;
    std::unique_ptr<TPMStretchCopy> copy;
    if (parameters.StretchCompare != 0) {
        // The stretch copy of the search-for is made once and passed to the driver for every size.
        copy = PrepareStretchCopy(searchFor);
        if (copy == nullptr)
            return PM_ERROR_PROCESSING;
        // Without turning, the only angle is 0 whatever the turn range says.
        if (parameters.RotateSearch == 0)
            variants.RotateSearchStartDegrees = variants.RotateSearchEndDegrees = 0.0f;
        // When no run is produced the search ends with no matches and PM_OK.
        if (!StretchedAndTurnedRun(variants, searchIn, 0, 1, run))
            return PM_OK;
    } else {
        // Without stretching, the run covers one size, the search-for's own, at every angle of the
        // family.
        run.Family = VariantFamilyOf(parameters, searchFor.Width(), searchFor.Height());
        run.LowW = run.HighW = searchFor.Width();
        run.LowH = run.HighH = searchFor.Height();
        run.AngleCount = run.Family.AngleCount;
    }
    // A multi-threaded search makes the variants on the worker pool before the first launch: those of the
    // sizes the search goes through that fit in the search-in picture, the very ones made one at a time
    // otherwise.
    std::vector<std::unique_ptr<TBitmap32>> prebuilt;
    // The prebuilt variants are limited to the run's size range, so they are the same set the
    // driver would make one by one.
    if (parameters.MultiThreadedProcessing != 0) {
        TPMProcessParameters build = variants;
        build.MinimalStretchSize = {static_cast<int32_t>(run.LowW), static_cast<int32_t>(run.LowH)};
        build.MaximalStretchSize = {static_cast<int32_t>(run.HighW), static_cast<int32_t>(run.HighH)};
        if (BuildVariantPictures(searchFor, build, prebuilt, user, MaxVariantFamilyBytes, &searchIn) !=
            vbBuilt)
            return PM_ERROR_PROCESSING;
    }
    // The prebuilt list is passed only when it was filled, otherwise the driver makes each variant
    // itself.
    const TPMVariantRunOutcome outcome =
        SearchVariantRun(searchIn, searchFor, copy != nullptr ? copy->Dib : nullptr, variants, run, pass,
                         reporter, found, parameters.MultiThreadedProcessing != 0 ? &prebuilt : nullptr);
    // A stopped search keeps its last real report rather than jumping to 100.
    if (!outcome.Stopped)
        reporter.Finish();
    // The buffer refers to the last variant's pixels, gone now: the search-for picture counts as not set.
    engine.SearchForBuffer.Reset();
    engine.SearchForPicture = nullptr;
    engine.PMObjectSearchForID = TGUID{};
    engine.PMObjectSearchForFileName.clear();
    AssignResult(result, found);
    // Launch failures count only when nothing was found; partial results win.
    return pass.Failed && found.empty() ? PM_ERROR_UNEXPECTED : PM_OK;
}

TPMOCLDevice InitEngine(int32_t platformIndex, int32_t deviceIndex, int32_t compareType, int32_t rotateSearch,
                        int32_t computeCoreCount, const char* source, const char* kernelName) {
    // The failure record: null instance and indices of -1, the same state OpenCLFree leaves.
    TPMOCLDevice record{nullptr, -1, -1};
    // Cleared first so that a success leaves it empty.
    LastInitFailure.clear();
    const TOpenCLApi* api = OpenCLApi();
    if (api == nullptr) {
        LastInitFailure = "OpenCL is not available (libOpenCL.so.1 cannot be loaded)";
        return record;
    }
    // Only these two rules have an argument layout in RunKernel, even for a caller-supplied
    // kernel.
    if (compareType != PM_COMPARE_EXACT && compareType != PM_COMPARE_ARGB_RELATIVE_ALPHA) {
        LastInitFailure = "no OpenCL kernel for comparison rule " + std::to_string(compareType);
        return record;
    }
    // Held in a unique_ptr so that every early return below frees the engine and whatever OpenCL
    // objects it already holds.
    auto engine = std::make_unique<TPMOCL>(*api);
    // The device pointer stays valid because the engine owns the platform list it points into.
    engine->CLDevice = engine->Platforms.Device(platformIndex, deviceIndex);
    if (engine->CLDevice == nullptr || !engine->CLDevice->Context) {
        LastInitFailure = "no OpenCL device " + std::to_string(deviceIndex) + " on platform " +
                          std::to_string(platformIndex);
        return record;
    }
    cl_int status = CL_SUCCESS;
    // An in-order queue with no properties, on the device's own context.
    engine->CommandQueue = TCLObject<cl_command_queue>(
        api->CreateCommandQueue(engine->CLDevice->Context.Get(), engine->CLDevice->ID, 0, &status),
        api->ReleaseCommandQueue);
    if (status != CL_SUCCESS || !engine->CommandQueue) {
        LastInitFailure = "cannot create a command queue (" + std::to_string(status) + ")";
        return record;
    }
    engine->CompareType = compareType;
    engine->RotateSearch = rotateSearch != 0;
    // Kept for OpenCLWorkSplit at every launch.
    engine->ComputeCoreCount = computeCoreCount >= 1 ? computeCoreCount : DefaultComputeCoreCount;
    // A search on an engine without a kernel would report the device's uninitialised output as matches.
    LastInitFailure = BuildKernel(*api, *engine, source, kernelName);
    if (!LastInitFailure.empty())
        return record;
    // Ownership passes to the record; OpenCLFree takes it back.
    record.Instance = engine.release();
    record.PlatformIndex = platformIndex;
    record.DeviceIndex = deviceIndex;
    return record;
}

} // namespace

TOCLWorkSplit OpenCLWorkSplit(int32_t lines, int32_t positionsPerLine, int32_t computeCoreCount) {
    // A core count below 1 falls back to the default.
    int64_t n = computeCoreCount >= 1 ? computeCoreCount : DefaultComputeCoreCount;
    // More work items than positions cannot share out any more work, only launch idle items.
    n = std::min(n, int64_t{lines} * positionsPerLine);
    // Rounds n up to a multiple of itself above lines: 3000 lines on 1920 cores give (1 + 1) *
    // 1920 = 3840.
    if (n < lines)
        n = (lines / n + 1) * n;
    // When the core count is at most the number of lines, each line gets one item scanning the
    // whole line.
    TOCLWorkSplit split{1, positionsPerLine};
    if (lines < n) {
        // Truncated, so lines * JobPerColumn never exceeds n; 2 lines of 3 positions give n = 6
        // and 3 items per line.
        split.JobPerColumn = static_cast<int32_t>(static_cast<double>(n) / lines);
        // The added 1 covers the remainder of the division: 500 positions over 19 items give 26 +
        // 1 = 27, and 19 * 27 = 513 covers all 500 positions.
        split.ColumnsToProcess =
            static_cast<int32_t>(static_cast<double>(positionsPerLine) / split.JobPerColumn) + 1;
    }
    return split;
}

const char16_t* OpenCLGetPlatform(int32_t index) {
    // The returned pointer stays valid until the next call of this function, which overwrites the
    // string.
    static std::u16string name;
    const TOpenCLApi* api = OpenCLApi();
    if (api == nullptr)
        return nullptr;
    // Platforms are enumerated afresh on each call, independent of any engine.
    const TOCLPlatforms platforms(*api);
    const TOCLPlatform* platform = platforms.Platform(index);
    if (platform == nullptr)
        return nullptr;
    name = Utf8ToUtf16(platform->Name);
    return name.c_str();
}

const char16_t* OpenCLGetPlatformDevice(int32_t platformIndex, int32_t deviceIndex) {
    // As with OpenCLGetPlatform, the returned pointer lasts until the next call.
    static std::u16string name;
    const TOpenCLApi* api = OpenCLApi();
    if (api == nullptr)
        return nullptr;
    const TOCLPlatforms platforms(*api);
    const TOCLDevice* device = platforms.Device(platformIndex, deviceIndex);
    if (device == nullptr)
        return nullptr;
    name = Utf8ToUtf16(device->Name);
    return name.c_str();
}

TPMOCLDevice OpenCLInit(int32_t platformIndex, int32_t deviceIndex, int32_t compareType, int32_t rotateSearch,
                        int32_t computeCoreCount) {
    // Any rule other than exact gets the relative-alpha kernel; InitEngine then rejects rules that
    // are neither.
    const bool exact = compareType == PM_COMPARE_EXACT;
    return InitEngine(platformIndex, deviceIndex, compareType, rotateSearch, computeCoreCount,
                      KernelSource("CL", exact ? "EXACT" : "ARGBA"),
                      exact ? "pmlexactsearchkernel" : "pmlrelativealphasearchkernel");
}

TPMOCLDevice OpenCLInitWithKernel(int32_t platformIndex, int32_t deviceIndex, int32_t compareType,
                                  int32_t rotateSearch, int32_t computeCoreCount, const char* source,
                                  const char* kernelName) {
    // The caller's kernel must take the same arguments, in the same order, as the library's kernel
    // for that rule.
    return InitEngine(platformIndex, deviceIndex, compareType, rotateSearch, computeCoreCount, source,
                      kernelName);
}

std::string OpenCLLastInitFailure() {
    return LastInitFailure;
}

int32_t OpenCLFree(TPMOCLDevice& device) {
    if (device.Instance == nullptr)
        return PM_FALSE;
    // Destroying the engine releases its kernel, program, buffers, queue and platforms in
    // declaration order.
    std::unique_ptr<TPMOCL> engine(EngineOf(device));
    engine.reset();
    device.Instance = nullptr;
    device.PlatformIndex = -1;
    device.DeviceIndex = -1;
    return PM_TRUE;
}

int32_t OpenCLSetSearchIn(const TPMOCLDevice& device, const TPMObject& searchIn) {
    TPMOCL* engine = EngineOf(device);
    if (engine == nullptr)
        return PM_ERROR_OPENCL_NOT_INITIALIZED;
    // Nothing is rebuilt when the same picture is set again.
    if (AlreadySet(searchIn, engine->PMObjectSearchInID, engine->PMObjectSearchInFileName))
        return PM_OK;
    const TOpenCLApi& api = *OpenCLApi();
    const TBitmap32* picture = PictureOf(searchIn);
    engine->SearchInBuffer.Reset();
    engine->SearchInPicture = nullptr;
    // Sizes are recorded even when no buffer results, but without a buffer OpenCLPerformSearch
    // refuses to search.
    engine->SearchInWidth = picture != nullptr ? picture->Width() : 0;
    engine->SearchInHeight = picture != nullptr ? picture->Height() : 0;
    // Nothing is remembered for a picture the device refused, so setting it again tries again.
    engine->PMObjectSearchInID = TGUID{};
    engine->PMObjectSearchInFileName.clear();
    if (picture == nullptr)
        return PM_ERROR_OPENCL_SET_SEARCH_IN;
    engine->SearchInBuffer = PictureBuffer(api, *engine, *picture);
    const cl_mem handle = engine->SearchInBuffer.Get();
    // Binding to argument 0 here means RunKernel never rebinds the search-in.
    if (!engine->SearchInBuffer || !SetArgument(api, engine->Kernel.Get(), 0, handle)) {
        engine->SearchInBuffer.Reset();
        return PM_ERROR_OPENCL_SET_SEARCH_IN;
    }
    // Remembered only after the device accepted and bound it.
    engine->SearchInPicture = picture;
    engine->PMObjectSearchInID = searchIn.ID;
    engine->PMObjectSearchInFileName = NameOf(searchIn);
    return PM_OK;
}

int32_t OpenCLSetSearchFor(const TPMOCLDevice& device, const TPMObject& searchFor) {
    TPMOCL* engine = EngineOf(device);
    if (engine == nullptr)
        return PM_ERROR_OPENCL_NOT_INITIALIZED;
    if (AlreadySet(searchFor, engine->PMObjectSearchForID, engine->PMObjectSearchForFileName))
        return PM_OK;
    const TOpenCLApi& api = *OpenCLApi();
    const TBitmap32* picture = PictureOf(searchFor);
    // Copied before any check, so rotate searches have the object even though no buffer is made
    // for it.
    engine->PMObjectSearchFor = searchFor;
    engine->SearchForBuffer.Reset();
    engine->SearchForPicture = nullptr;
    engine->SearchForWidth = picture != nullptr ? picture->Width() : 0;
    engine->SearchForHeight = picture != nullptr ? picture->Height() : 0;
    engine->PMObjectSearchForID = TGUID{};
    engine->PMObjectSearchForFileName.clear();
    // In rotate mode the variants bind argument 1 themselves, so only the plain search needs a
    // buffer now.
    if (!engine->RotateSearch) {
        if (picture == nullptr)
            return PM_ERROR_OPENCL_SET_SEARCH_FOR;
        engine->SearchForBuffer = PictureBuffer(api, *engine, *picture);
        const cl_mem handle = engine->SearchForBuffer.Get();
        if (!engine->SearchForBuffer || !SetArgument(api, engine->Kernel.Get(), 1, handle)) {
            engine->SearchForBuffer.Reset();
            return PM_ERROR_OPENCL_SET_SEARCH_FOR;
        }
    }
    // In rotate mode a null picture still counts as set; VariantSearch then reports the missing
    // search-for.
    engine->SearchForPicture = picture;
    engine->PMObjectSearchForID = searchFor.ID;
    engine->PMObjectSearchForFileName = NameOf(searchFor);
    return PM_OK;
}

int32_t OpenCLPerformSearch(const TPMOCLDevice& device, const TPMProcessParameters& parameters,
                            TPMResult& result, void* user) {
    TPMOCL* engine = EngineOf(device);
    if (engine == nullptr)
        return PM_ERROR_OPENCL_NOT_INITIALIZED;
    if (!engine->SearchInBuffer)
        return PM_ERROR_OPENCL_NO_SEARCH_IN;
    // Rotate searches need the search-for object, plain searches its bound buffer.
    if (parameters.RotateSearch != 0 && engine->PMObjectSearchFor.ImageObject == nullptr)
        return PM_ERROR_OPENCL_NO_SEARCH_FOR;
    if (parameters.RotateSearch == 0 && !engine->SearchForBuffer)
        return PM_ERROR_OPENCL_NO_SEARCH_FOR;
    // Any turning or stretching goes through the variant driver; only the plain case launches
    // once.
    const int32_t code = parameters.RotateSearch != 0 || parameters.StretchCompare != 0
                             ? VariantSearch(*OpenCLApi(), *engine, parameters, result, user)
                             : PlainSearch(*OpenCLApi(), *engine, parameters, result);
    // Near-duplicate matches are filtered whatever the code returned, including on an empty
    // result.
    FilterNearMatches(result, parameters.MultipleMatchesFilterTresholdX,
                      parameters.MultipleMatchesFilterTresholdY);
    return code;
}

/*
 * Makes every stretched and turned variant of a search-for picture ahead of a search, on a pool of
 * workers. BuildVariantPictures sizes the family first and refuses it when it passes the byte or
 * count limit. It then gives the output one slot per variant and queues one TWork per wanted
 * variant, carrying the slot that its size and angle step give. Each worker runs MakeVariant,
 * which rescales the shared FreeImage copy and turns the result into a fresh picture for that
 * slot. The build returns only after WaitFor, so the array is complete when the caller reads it.
 */
#include "library/variants/CreateRotatedStrechedPictures.h"

#include <algorithm>

#include "common/FreeImageLoader.h"
#include "library/objects/ImageObject.h"
#include "library/parallel/ParallelSplit.h"
#include "library/variants/VariantShapes.h"
#include "platform/ProcessorInfo.h"

TCreateRotatedStrechedPictures::TCreateRotatedStrechedPictures(const TPMProcessParameters& parameters,
                                                               FIBITMAP* picture,
                                                               TRotatedStrechedPictures& output, void* user,
                                                               int32_t workers)
    : FParameters(parameters), FSearchForPicture(picture), FRotatedStrechedPictures(output), FUser(user) {
    // The caller fixes the pool size; each queued job reaches MakeVariant through this callback.
    MultiThread2.ThreadCount = tcManual;
    MultiThread2.ThreadCountManual = workers;
    MultiThread2.ThreadWorkerCallback = [this](TMultiThreadThread&, TMultiThreadObject*&,
                                               TMultiThreadObjectPtr& job,
                                               TMultiThreadObjectPtr&) { MakeVariant(job); };
}

void TCreateRotatedStrechedPictures::MakeVariant(TMultiThreadObjectPtr& job) {
    // A job that is not a TWork leaves its slot as it was.
    const auto* work = dynamic_cast<const TWork*>(job.get());
    if (work == nullptr)
        return;
    // The same two operations as a search that makes its variants one at a time.
    TBitmap32 stretched(TResamplerKind::rkNearest);
    auto turned = std::make_unique<TBitmap32>(TResamplerKind::rkNearest);
    // Stretch first, then turn the stretched picture; only the turned picture is stored.
    RescaleDibToPicture(FSearchForPicture, stretched, work->ResizeWidth, work->ResizeHeight,
                        FParameters.StretchResampler);
    RotatePicture(stretched, *turned, work->Degrees);
    // Each job writes only its own slot; the owner reads the array once every job is done.
    FRotatedStrechedPictures[static_cast<size_t>(work->Index)] = std::move(turned);
}

int32_t VariantBuildWorkerCount(int32_t multiThreadCount, uint64_t variants) {
    // For example, with 8 logical processors, MultiThreadCount 0 and 3 variants, count starts at 8
    // and the variant count cuts it to 3. With no variants it still ends at 1.
    const int64_t processors = GetLogicalProcessorCount();
    int64_t count = multiThreadCount <= 0 ? processors : multiThreadCount;
    count = std::min(count, processors * MaxWorkersPerProcessor);
    // A worker with no variant to make would only be started and stopped.
    count = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(count), variants));
    return static_cast<int32_t>(std::max<int64_t>(count, 1));
}

int32_t BuildVariantPictures(const TBitmap32& searchFor, const TPMProcessParameters& parameters,
                             TRotatedStrechedPictures& output, void* user, uint64_t byteLimit,
                             const TBitmap32* fitIn) {
    output.clear();
    const TPMVariantFamily family = VariantFamilyOfRanges(parameters);
    TPMVariantWanted wanted;
    // Without fitIn the predicate stays empty, and every variant is wanted.
    if (fitIn != nullptr)
        wanted = [fitIn](int64_t w, int64_t h, float degrees) { return TurnFits(w, h, degrees, *fitIn); };
    const TPMVariantFamilySize size = MeasureVariantFamily(family, byteLimit, MaxVariantFamilyCount, wanted);
    if (!size.WithinLimits)
        return vbTooLarge;
    const auto picture = PrepareStretchCopy(searchFor);
    if (picture == nullptr)
        return vbNoPicture;
    try {
        // Every slot of the family exists, made or not, so each variant stays at the index IndexOf
        // gives it.
        output.resize(static_cast<size_t>(size.Count));
        // When no variant is wanted, the slots stay null and the build still counts as done.
        if (size.Made == 0)
            return vbBuilt;
        TCreateRotatedStrechedPictures builder(
            parameters, picture->Dib, output, user,
            VariantBuildWorkerCount(parameters.MultiThreadCount, size.Made));
        for (int64_t w = family.MinW; w <= family.MaxW; ++w)
            for (int64_t h = family.MinH; h <= family.MaxH; ++h) {
                // The angle advances by repeated float addition exactly as in
                // MeasureVariantFamily. Wanted therefore sees the same angles in both places, and
                // the jobs queued here match size.Made.
                float angle = family.AngleAt(0);
                for (int32_t k = 0; k < family.AngleCount; ++k) {
                    if (!wanted || wanted(w, h, angle)) {
                        auto work = std::make_unique<TWork>();
                        work->ResizeWidth = static_cast<int32_t>(w);
                        work->ResizeHeight = static_cast<int32_t>(h);
                        work->Degrees = angle;
                        work->Index = static_cast<int64_t>(family.IndexOf(w, h, k));
                        builder.AddWork(std::move(work));
                    }
                    angle = angle + family.StepDegrees;
                }
            }
        // Start, then WaitFor: the builder, and its pool with it, is destroyed only after every
        // job has written its slot.
        builder.Start();
        builder.WaitFor();
    } catch (...) {
        // Nothing half-built is left behind.
        output.clear();
        throw;
    }
    return vbBuilt;
}

int32_t BuildVariantPictures(const TPMObject& searchFor, const TPMProcessParameters& parameters,
                             TRotatedStrechedPictures& output, void* user, uint64_t byteLimit,
                             const TBitmap32* fitIn) {
    output.clear();
    // Without an image object there is nothing to copy; output was emptied above, so no earlier
    // variants remain.
    if (searchFor.ImageObject == nullptr)
        return vbNoPicture;
    return BuildVariantPictures(ImageObjectOf(searchFor)->Bitmap, parameters, output, user, byteLimit, fitIn);
}

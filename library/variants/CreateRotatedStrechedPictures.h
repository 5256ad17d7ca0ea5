// The whole family of stretched and turned variants of a search-for picture, made in advance on the
// worker pool: one job per variant, each written into its own slot of the caller's array.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/Bitmap32.h"
#include "library/parallel/MultiThread2.h"
#include "library/variants/VariantFamily.h"
#include "pictomatch/PictomatchDefs.h"

struct FIBITMAP;

// One variant to make: the size to rescale to, the angle to turn by, and the slot of the result.
struct TWork final : TMultiThreadObject {
    int32_t ResizeWidth = 0;
    int32_t ResizeHeight = 0;
    float Degrees = 0.0f;
    int64_t Index = 0;
};

// The variants in the family's order; a slot is null where making the variant failed, and an empty
// picture where its size could not be made. The caller owns the array and the pictures.
using TRotatedStrechedPictures = std::vector<std::unique_ptr<TBitmap32>>;

// What BuildVariantPictures answers.
enum TVariantBuildStatus : int32_t {
    vbBuilt = 1,     // every slot was gone through
    vbNoPicture = 2, // the search-for picture could not be made into a FreeImage picture: no variants
    vbTooLarge = 3,  // the family would pass the limits (VariantFamily.h): refused, nothing made
};

class TCreateRotatedStrechedPictures {
public:
    // picture: the FreeImage copy of the search-for picture, read by every worker; output: sized to the
    // family already; workers: how many the pool starts (VariantBuildWorkerCount).
    TCreateRotatedStrechedPictures(const TPMProcessParameters& parameters, FIBITMAP* picture,
                                   TRotatedStrechedPictures& output, void* user, int32_t workers);
    TCreateRotatedStrechedPictures(const TCreateRotatedStrechedPictures&) = delete;
    TCreateRotatedStrechedPictures& operator=(const TCreateRotatedStrechedPictures&) = delete;

    void AddWork(std::unique_ptr<TWork> work) { MultiThread2.AddWork(std::move(work)); }
    void Start() { MultiThread2.Start(); }
    // Blocks until every variant is made.
    void WaitFor() { MultiThread2.WaitUntilWorkFinished(); }

private:
    void MakeVariant(TMultiThreadObjectPtr& job);

    TPMProcessParameters FParameters;
    FIBITMAP* FSearchForPicture;
    TRotatedStrechedPictures& FRotatedStrechedPictures;
    void* FUser;
    // Last, so that its workers end before anything they use goes.
    TMultiThread2 MultiThread2;
};

// The workers a build starts: MultiThreadCount (one per logical processor when it is 0 or less), but no
// more than MaxWorkersPerProcessor per logical processor and no more than the variants to make; at least 1.
int32_t VariantBuildWorkerCount(int32_t multiThreadCount, uint64_t variants);

// Makes every variant of the parameters' ranges (VariantFamilyOfRanges) on VariantBuildWorkerCount
// workers. With fitIn, only the variants whose turn has a position in fitIn are made (see TurnFits); the
// others keep an empty slot, as a search passes them over anyway. The family is sized first
// (MeasureVariantFamily): one past byteLimit or MaxVariantFamilyCount is refused with vbTooLarge before
// anything is made. output is emptied first and stays empty unless the answer is vbBuilt.
int32_t BuildVariantPictures(const TBitmap32& searchFor, const TPMProcessParameters& parameters,
                             TRotatedStrechedPictures& output, void* user,
                             uint64_t byteLimit = MaxVariantFamilyBytes, const TBitmap32* fitIn = nullptr);
int32_t BuildVariantPictures(const TPMObject& searchFor, const TPMProcessParameters& parameters,
                             TRotatedStrechedPictures& output, void* user,
                             uint64_t byteLimit = MaxVariantFamilyBytes, const TBitmap32* fitIn = nullptr);

// The closest match: where a picture that a search did not find comes nearest, how far off it is there,
// and which setting would find it. It reaches the library through four of its exports only and holds no
// Qt, so the program (through its run-time binding) and pmfind (linked) share it.
#pragma once

#include "pictomatch/PictomatchDefs.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The exports it calls, typed as the library declares them.
struct TClosestMatchLibrary {
    decltype(&Pictomatch_CreateObjectFromBitmapHandle) CreateObjectFromBitmapHandle = nullptr;
    decltype(&Pictomatch_FreeObject) FreeObject = nullptr;
    decltype(&Pictomatch_Compare) Compare = nullptr;
    decltype(&Pictomatch_FreeResult) FreeResult = nullptr;
};

// 32-bit ARGB pixels, rows top to bottom without gaps; the caller keeps them alive during the call.
struct TClosestMatchPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    const uint32_t* Pixels = nullptr;
};

struct TClosestMatchRequest {
    // The search that found nothing: rule, channel tolerances, difference tolerance, match maximum,
    // near-match filter and threads. Turned and stretched searches are not served.
    TPMProcessParameters Parameters{};
    double TimeLimit = 0;                     // seconds for everything; 0: none
    const std::atomic<bool>* Abort = nullptr; // set from anywhere to end the search early
    std::function<void(int)> Progress;        // 0..100, on the calling thread
    int32_t ToleranceLimit = -1;              // other places are counted only for a tolerance needed
    int32_t ChannelToleranceLimit = -1;       // up to these (a slider's end); -1: always
    // Picture objects the caller holds of exactly these pixels, saving their creation; null: made here.
    const TPMObject* SearchInObject = nullptr;
    const TPMObject* SearchForObject = nullptr;
};

enum TClosestMatchStatus {
    cmsFound,       // the closest place
    cmsBestSoFar,   // the time limit or the abort came first: the closest place seen, maybe not the closest
    cmsNone,        // the time limit or the abort came before any place was seen
    cmsTooLarge,    // the search-for picture does not fit into the search-in picture
    cmsUnsupported, // turned or stretched search, or an unknown rule
    cmsFailed,      // the library refused a picture or a search (LibraryCode)
};

// What the pixels say about one place.
struct TClosestMatchPlace {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Pixels = 0;     // of the search-for picture
    int32_t Compared = 0;   // that the rule compares (the relative-alpha rules skip transparent ones)
    int32_t Difference = 0; // differing pixels at the request's settings
    int32_t LargestChannelDifference = 0; // among the differing pixels, 0..255
    int32_t ToleranceNeeded = 0;          // smallest difference tolerance that finds it
    // Smallest channel tolerance that finds it at the request's difference tolerance, every channel
    // raised to it; -1 for the rules without channel tolerances (exact and the AHSL rules).
    int32_t ChannelToleranceNeeded = -1;
    std::vector<TPoint> DifferingPixels; // in the search-for picture, row by row
};

struct TClosestMatch {
    TClosestMatchStatus Status = cmsFailed;
    int32_t LibraryCode = PM_OK; // the code of the refused call, with cmsFailed
    TClosestMatchPlace Place;    // cmsFound and cmsBestSoFar
    int32_t Ties = 0;            // other places known to be exactly as close
    // Every place differs in more pixels than this (a pass with it as tolerance found nothing); -1 when
    // no pass was finished. With cmsBestSoFar the closest place lies between the two.
    int32_t RuledOut = -1;
    bool TimedOut = false;
    bool Aborted = false;
    // How many places other than this one the search would report with the tolerance needed (and the
    // request's channel tolerances), and with the channel tolerance needed (and the request's difference
    // tolerance); -1 when not counted (beyond its limit, out of time, or no channel tolerance).
    int32_t OtherMatchesAtTolerance = -1;
    int32_t OtherMatchesAtChannelTolerance = -1;
    // The counts stopped at the request's match maximum: there may be more.
    bool OtherAtToleranceCut = false;
    bool OtherAtChannelToleranceCut = false;
    // The search with that setting reports this place (or one as close beside it, within the near-match
    // filter): false when the match maximum ends it before it gets there.
    bool FoundAtTolerance = true;
    bool FoundAtChannelTolerance = true;
};

// Finds the places with the fewest differing pixels: library searches with rising difference tolerances
// (0, then doubling) until one finds something, each with the match maximum raised and the near-match
// filter off. When the cheap passes find nothing, a sample of the search-for pixels picks a candidate
// from every position first. For the rules TDifferenceCounter serves, a sweep then counts every place,
// each no further than the best known, which proves the closest; for the others the candidate's
// difference bounds the passes that are left. The candidate is the answer kept when the time limit comes
// first.
TClosestMatch FindClosestMatch(const TClosestMatchLibrary& library, const TClosestMatchPicture& searchIn,
                               const TClosestMatchPicture& searchFor, const TClosestMatchRequest& request);

// The pixels' account of the place (x, y) under the parameters' rule and tolerances; the place must lie
// inside the search-in picture.
TClosestMatchPlace MeasureClosestMatchPlace(const TClosestMatchPicture& searchIn,
                                            const TClosestMatchPicture& searchFor,
                                            const TPMProcessParameters& parameters, int32_t x, int32_t y);

// pmfind: finds one picture inside another through libpictomatch.so and prints the matches.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/ClosestMatch.h"
#include "common/Bitmap32.h"
#include "common/FreeImageLoader.h"
#include "common/PictomatchOwners.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/PictureRefusal.h"
#include "platform/TextCodec.h"
#include "tools/pmfind/PMFindOptions.h"

namespace {

// Why the library refused a file: its loader's own steps tell which ("damaged or truncated PNG picture").
std::string LoadProblem(int32_t code, const std::string& name) {
    // Turns a failed Pictomatch_CreateObject code into the text printed after the file name. For a
    // load error it calls LoadFreeImage and then asks PictureFileRefusal why the file is refused.
    // An empty answer falls back to the generic list of causes.
    switch (code) {
    case PM_ERROR_LOAD: {
        LoadFreeImage();
        const std::string why = PictureRefusalText(PictureFileRefusal(name));
        return "cannot be read (" +
               (why.empty() ? std::string("missing, damaged or of an unknown format") : why) + ")";
    }
    case PM_ERROR_PROCESSING:
        return "could not be prepared";
    default:
        return "could not be loaded";
    }
}

// These are the Pictomatch_Compare codes that main reports with exit code 2; any code not listed
// gets the catch-all text.
const char* SearchProblem(int32_t code) {
    switch (code) {
    case PM_ERROR_SIZE:
        return "the search-for picture is larger than the search-in picture";
    case PM_ERROR_NO_IMAGE:
        return "a picture is missing";
    case PM_ERROR_PROCESSING:
        return "the search on worker threads failed";
    default:
        return "the search failed unexpectedly (for example an empty stretch range or no FreeImage for "
               "stretching)";
    }
}

// How alike the picture is where it matched: the share of its pixels that agree, never shown as 100 while
// one differs. (The library's own percentage is the share of the tolerance left unused.)
double Alike(const TPMResultMatches& m) {
    // Computed in double so that a large width times height cannot overflow int32_t. Example: 1
    // differing pixel of 10000 gives 9999/10000*1000 = 999.9, which rounds to 1000, i.e. 100.0,
    // and is capped to 99.9. 1 of 100 gives 99.0, and a zero-sized match gives 0.
    const double pixels = static_cast<double>(m.Dimensions.Width) * m.Dimensions.Height;
    if (pixels <= 0)
        return 0;
    const double alike = std::round((pixels - m.Difference) / pixels * 1000) / 10;
    return m.Difference > 0 ? std::min(alike, 99.9) : alike;
}

// Whether the match maximum ended a pass: the near-match filter runs after it, so a filtered list may
// be shorter than the maximum that cut it; the same search without the filter tells.
bool StoppedAtMaximum(const TPMObject& searchIn, const TPMObject& searchFor, const TPMProcessParameters& p,
                      const TPMResult& result) {
    // Values below 1 count as 1. If the filtered count already reaches the maximum, the pass was
    // cut. With no matches, or with filtering off, the count is already the raw count, so no
    // second search is needed.
    const int32_t maximum = std::max(p.MultipleMatchesMax, 1);
    if (result.MatchCount >= maximum)
        return true;
    if (result.MatchCount == 0 ||
        (p.MultipleMatchesFilterTresholdX == 0 && p.MultipleMatchesFilterTresholdY == 0))
        return false;
    // Repeats the whole comparison with filtering off. For example, with maximum 250 a raw pass
    // that hits 250 matches may be merged down to 40, and only this run shows that it was cut. A
    // failed rerun counts as not cut.
    TPMProcessParameters unfiltered = p;
    unfiltered.MultipleMatchesFilterTresholdX = 0;
    unfiltered.MultipleMatchesFilterTresholdY = 0;
    TPMResultOwner raw(&Pictomatch_FreeResult);
    return Pictomatch_Compare(&searchIn, &searchFor, &unfiltered, raw.Get(), nullptr) == PM_OK &&
           raw->MatchCount >= maximum;
}

// The pixels of a picture file as the library reads them: the same loader, the same fallback without
// FreeImage.
bool ReadPixels(const std::string& name, TBitmap32& picture) {
    // A file that reads but yields an empty bitmap counts as unreadable.
    return ReadPictureFile(name, picture) && !picture.Empty();
}

std::string Count(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A negative value prints as JSON null; the text output reports such values as out of time or as
// no channel tolerance.
std::string JsonCount(int32_t n) {
    return n < 0 ? "null" : std::to_string(n);
}

// Repeats one channel tolerance for all four --argb fields: 12 gives "12,12,12,12".
std::string Uniform(int32_t u) {
    const std::string v = std::to_string(u);
    return v + "," + v + "," + v + "," + v;
}

// ", and 2 other places", with what limits the count.
std::string OthersText(int32_t others, bool cut, bool found, int32_t maximum) {
    // A negative count means time ran out before the other places were counted. Example:
    // OthersText(2, true, true, 250) gives ", and 2 other places or more". With found false, it
    // adds that the match maximum 250 ends the search before it reaches this place.
    if (others < 0)
        return " (other places not counted: out of time)";
    std::string text =
        others == 0 ? ", and no other place"
                    : ", and " + Count(others, "other place", "other places") + (cut ? " or more" : "");
    if (!found)
        text +=
            "; but the match maximum " + std::to_string(maximum) + " ends the search before it gets there";
    return text;
}

void PrintClosest(const TClosestMatch& c, const TPMProcessParameters& p) {
    const TClosestMatchPlace& place = c.Place;
    // Only cmsFound and cmsBestSoFar carry a place; every other status prints one line and
    // returns.
    switch (c.Status) {
    case cmsFound:
    case cmsBestSoFar:
        break;
    case cmsNone:
        std::printf("no closest place: the time limit came before any place was seen\n");
        return;
    case cmsTooLarge:
        std::printf("no closest place: the search-for picture does not fit\n");
        return;
    case cmsUnsupported:
        std::printf("no closest place for this rule\n");
        return;
    case cmsFailed:
        std::printf("no closest place: the library refused the search (code %d)\n", c.LibraryCode);
        return;
    }
    std::printf("%s at %d,%d: difference %d of %d pixels (%d compared, largest channel difference %d); the "
                "search allows %d\n",
                c.Status == cmsFound ? "closest place" : "closest place seen before the time limit", place.X,
                place.Y, place.Difference, place.Pixels, place.Compared, place.LargestChannelDifference,
                p.DifferenceTolerance);
    // Example: 3 ties print "3 other places are as close".
    if (c.Ties > 0)
        std::printf("%s as close\n", c.Ties == 1 ? "1 other place is"
                                                 : (std::to_string(c.Ties) + " other places are").c_str());
    // Printed only when the search stopped at the time limit, so the place shown is the best seen
    // so far.
    if (c.Status == cmsBestSoFar)
        std::printf("every place differs in more than %d pixels; one between may be closer\n", c.RuledOut);
    // Uses the same clamp to at least 1 as StoppedAtMaximum, so both report the same maximum.
    const int32_t maximum = std::max(p.MultipleMatchesMax, 1);
    std::printf(
        "--tolerance %d would find it%s\n", place.ToleranceNeeded,
        OthersText(c.OtherMatchesAtTolerance, c.OtherAtToleranceCut, c.FoundAtTolerance, maximum).c_str());
    // A negative needed channel tolerance means the rule has no channel tolerances, so no --argb
    // suggestion is printed.
    if (place.ChannelToleranceNeeded < 0)
        std::printf("no channel tolerance applies to this rule\n");
    else
        std::printf("--argb %s would find it%s\n", Uniform(place.ChannelToleranceNeeded).c_str(),
                    OthersText(c.OtherMatchesAtChannelTolerance, c.OtherAtChannelToleranceCut,
                               c.FoundAtChannelTolerance, maximum)
                        .c_str());
}

// Statuses without a place serialise as null. Negative counts and tolerances become null through
// JsonCount.
std::string ClosestJson(const TClosestMatch& c) {
    if (c.Status != cmsFound && c.Status != cmsBestSoFar)
        return "null";
    const TClosestMatchPlace& p = c.Place;
    return "{\"x\": " + std::to_string(p.X) + ", \"y\": " + std::to_string(p.Y) +
           ", \"difference\": " + std::to_string(p.Difference) + ", \"pixels\": " + std::to_string(p.Pixels) +
           ", \"compared\": " + std::to_string(p.Compared) +
           ", \"largest_channel_difference\": " + std::to_string(p.LargestChannelDifference) +
           ", \"tolerance_needed\": " + std::to_string(p.ToleranceNeeded) +
           ", \"channel_tolerance_needed\": " + JsonCount(p.ChannelToleranceNeeded) +
           ", \"other_matches_at_tolerance\": " + JsonCount(c.OtherMatchesAtTolerance) +
           ", \"other_matches_at_channel_tolerance\": " + JsonCount(c.OtherMatchesAtChannelTolerance) +
           ", \"ties\": " + std::to_string(c.Ties) +
           ", \"best_so_far\": " + (c.Status == cmsBestSoFar ? "true" : "false") + "}";
}

} // namespace

int main(int argc, char** argv) {
    TPMFindOptions options;
    try {
        // Passes every argument except the program name. A parse failure goes to standard error
        // with exit code 2, before any picture is opened.
        options = ParsePMFindOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "pmfind: " << e.what() << "\nTry 'pmfind --help'.\n";
        return 2;
    }
    // Help wins over version when both are given.
    if (options.Help) {
        std::cout << PMFindUsage();
        return 0;
    }
    if (options.Version) {
        std::cout << "pmfind (Glintwatch) " GW_VERSION "\n";
        return 0;
    }

    TPMCreateObjectParameters create{};
    TPMObjectOwner searchIn(&Pictomatch_FreeObject);
    TPMObjectOwner searchFor(&Pictomatch_FreeObject);
    const std::pair<const std::string*, TPMObjectOwner*> pictures[] = {{&options.SearchIn, &searchIn},
                                                                       {&options.SearchFor, &searchFor}};
    // Both pictures go through the same loop. The first one that fails ends the run with its name,
    // the reason and exit code 2, so the search-for picture is not opened when the search-in
    // picture fails.
    for (const auto& [name, guard] : pictures) {
        const int32_t code = Pictomatch_CreateObject(FileNameToUtf16(*name).c_str(), guard->Get(), &create);
        if (code != PM_OK) {
            std::cerr << "pmfind: " << *name << ": " << LoadProblem(code, *name) << "\n";
            return 2;
        }
    }

    const TPMProcessParameters& parameters = options.Parameters;
    TPMResultOwner owner(&Pictomatch_FreeResult);
    const int32_t code =
        Pictomatch_Compare(searchIn.Get(), searchFor.Get(), &parameters, owner.Get(), nullptr);
    const TPMResult& result = *owner;
    // Any code other than PM_OK ends the run with exit code 2 before any match is read.
    if (code != PM_OK) {
        std::cerr << "pmfind: " << SearchProblem(code) << "\n";
        return 2;
    }
    // Worked out whether or not a closest search follows; it may run the comparison a second time.
    const bool cut = StoppedAtMaximum(*searchIn, *searchFor, parameters, result);
    const std::string cutText = "stopped at the match maximum " +
                                std::to_string(parameters.MultipleMatchesMax) + "; --max N for more";

    TClosestMatch closest;
    // The closest search runs only with --closest and only when nothing matched. The pictures are
    // read again as bitmaps, because FindClosestMatch is given their pixels as well as the library
    // objects.
    if (options.Closest && result.MatchCount == 0) {
        LoadFreeImage();
        TBitmap32 inPixels;
        TBitmap32 forPixels;
        if (!ReadPixels(options.SearchIn, inPixels) || !ReadPixels(options.SearchFor, forPixels)) {
            std::cerr << "pmfind: the pictures could not be read again for the closest place\n";
            return 2;
        }
        TClosestMatchRequest request;
        request.Parameters = parameters;
        // The closest search shares the --time limit, as the usage text says.
        request.TimeLimit = parameters.MaxProcessingTime;
        request.SearchInObject = searchIn.Get();
        request.SearchForObject = searchFor.Get();
        // The library functions are handed over as a table for FindClosestMatch to call.
        const TClosestMatchLibrary library{&Pictomatch_CreateObjectFromBitmapHandle, &Pictomatch_FreeObject,
                                           &Pictomatch_Compare, &Pictomatch_FreeResult};
        closest = FindClosestMatch(library, {inPixels.Width(), inPixels.Height(), inPixels.Bits()},
                                   {forPixels.Width(), forPixels.Height(), forPixels.Bits()}, request);
    }

    std::string list;
    // Each match becomes one text line or one JSON object. Every JSON object after the first
    // starts with a comma, so the list joins without a trailing comma.
    for (int32_t k = 0; k < result.MatchCount; ++k) {
        const TPMResultMatches& m = result.Matches[k];
        char line[512];
        if (options.Json)
            std::snprintf(line, sizeof line,
                          "%s\n  {\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d, \"angle\": %g, "
                          "\"difference\": %d, \"percentage\": %g, \"pixels\": %d, \"alike\": %g}",
                          k == 0 ? "" : ",", m.Position.X, m.Position.Y, m.Dimensions.Width,
                          m.Dimensions.Height, static_cast<double>(m.Angle), m.Difference,
                          static_cast<double>(m.MatchPercentage), m.Dimensions.Width * m.Dimensions.Height,
                          Alike(m));
        else
            std::snprintf(
                line, sizeof line,
                "match at %d,%d size %dx%d angle %g difference %d of %d pixels, %.1f%% alike (match "
                "percentage %.1f%%, relative to the tolerance)\n",
                m.Position.X, m.Position.Y, m.Dimensions.Width, m.Dimensions.Height,
                static_cast<double>(m.Angle), m.Difference, m.Dimensions.Width * m.Dimensions.Height,
                Alike(m), static_cast<double>(m.MatchPercentage));
        list += line;
    }
    if (options.Json) {
        // An empty result gives "[]"; otherwise the closing bracket goes on its own line.
        list = "[" + list + (result.MatchCount > 0 ? "\n" : "") + "]";
        // With --closest, the JSON output is one object that also holds the cut flag. Without it,
        // the cut notice goes to standard error so that standard output stays a plain JSON array.
        if (options.Closest) {
            std::printf("{\"matches\": %s,\n \"stopped_at_match_maximum\": %s,\n \"closest\": %s}\n",
                        list.c_str(), cut ? "true" : "false", ClosestJson(closest).c_str());
        } else {
            std::printf("%s\n", list.c_str());
            if (cut)
                std::cerr << "pmfind: " << cutText << "\n";
        }
    } else {
        std::printf("%s", list.c_str());
        if (cut)
            std::printf("%s\n", cutText.c_str());
        // The closest place is printed as text only after "no match". In JSON it appears in the
        // "closest" field instead.
        if (result.MatchCount == 0) {
            std::printf("no match\n");
            if (options.Closest)
                PrintClosest(closest, parameters);
        }
    }
    // Exit code 0 when at least one match was found and 1 when none was; the error paths above
    // returned 2.
    return result.MatchCount > 0 ? 0 : 1;
}

// pmfind: finds one picture inside another through libpictomatch.so and prints the matches.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/PictomatchDefs.h"
#include "common/PictomatchOwners.h"
#include "platform/TextCodec.h"
#include "tools/pmfind/PMFindOptions.h"

namespace {

const char* LoadProblem(int32_t code) {
    switch (code) {
    case PM_ERROR_LOAD:
        return "cannot be read (missing, damaged or of an unknown format)";
    case PM_ERROR_PROCESSING:
        return "could not be prepared";
    default:
        return "could not be loaded";
    }
}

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

// Frees a picture object however its creation ended.
} // namespace

int main(int argc, char** argv) {
    TPMFindOptions options;
    try {
        options = ParsePMFindOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "pmfind: " << e.what() << "\nTry 'pmfind --help'.\n";
        return 2;
    }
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
    for (const auto& [name, guard] : pictures) {
        const int32_t code = Pictomatch_CreateObject(FileNameToUtf16(*name).c_str(), guard->Get(), &create);
        if (code != PM_OK) {
            std::cerr << "pmfind: " << *name << ": " << LoadProblem(code) << "\n";
            return 2;
        }
    }

    TPMResultOwner owner(&Pictomatch_FreeResult);
    const int32_t code =
        Pictomatch_Compare(searchIn.Get(), searchFor.Get(), &options.Parameters, owner.Get(), nullptr);
    const TPMResult& result = *owner;
    if (code != PM_OK) {
        std::cerr << "pmfind: " << SearchProblem(code) << "\n";
        return 2;
    }
    if (options.Json) {
        std::printf("[");
        for (int32_t k = 0; k < result.MatchCount; ++k) {
            const TPMResultMatches& m = result.Matches[k];
            std::printf("%s\n  {\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d, \"angle\": %g, "
                        "\"difference\": %d, \"percentage\": %g}",
                        k == 0 ? "" : ",", m.Position.X, m.Position.Y, m.Dimensions.Width,
                        m.Dimensions.Height, static_cast<double>(m.Angle), m.Difference,
                        static_cast<double>(m.MatchPercentage));
        }
        std::printf("%s]\n", result.MatchCount > 0 ? "\n" : "");
    } else {
        for (int32_t k = 0; k < result.MatchCount; ++k) {
            const TPMResultMatches& m = result.Matches[k];
            std::printf("match at %d,%d size %dx%d angle %g difference %d (%.1f%%)\n", m.Position.X,
                        m.Position.Y, m.Dimensions.Width, m.Dimensions.Height, static_cast<double>(m.Angle),
                        m.Difference, static_cast<double>(m.MatchPercentage));
        }
        if (result.MatchCount == 0)
            std::printf("no match\n");
    }
    return result.MatchCount > 0 ? 0 : 1;
}

// pmfind: finds one picture inside another through libpictomatch.so and prints the matches.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/PictomatchDefs.h"
#include "tools/pmfind/PMFindOptions.h"

namespace {

std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + static_cast<size_t>(k) < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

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
struct TObjectGuard {
    TPMObject Object{};
    ~TObjectGuard() { Pictomatch_FreeObject(&Object); }
};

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

    TPMCreateObjectParameters create{};
    TObjectGuard searchIn;
    TObjectGuard searchFor;
    const std::pair<const std::string*, TObjectGuard*> pictures[] = {{&options.SearchIn, &searchIn},
                                                                     {&options.SearchFor, &searchFor}};
    for (const auto& [name, guard] : pictures) {
        const int32_t code = Pictomatch_CreateObject(ToUtf16(*name).c_str(), &guard->Object, &create);
        if (code != PM_OK) {
            std::cerr << "pmfind: " << *name << ": " << LoadProblem(code) << "\n";
            return 2;
        }
    }

    TPMResult result{};
    const int32_t code =
        Pictomatch_Compare(&searchIn.Object, &searchFor.Object, &options.Parameters, &result, nullptr);
    if (code != PM_OK) {
        Pictomatch_FreeResult(&result);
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
    const bool found = result.MatchCount > 0;
    Pictomatch_FreeResult(&result);
    return found ? 0 : 1;
}
